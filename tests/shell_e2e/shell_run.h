// Runs the built shell as a user starts it (no arguments, headless) in a
// scratch folder of its own: the program, the platform library and the
// chosen fixture modules side by side, a current folder, CD-ROM folders and
// a drive C. The fixtures and the preloaded observer write one log; a run
// returns its exit code, the logged events and what went to stderr.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace shelltest {

struct Event {
  std::string event;   // load, entry, destroy, exit, unload, mark, start, box, end
  std::string module;  // the fixture's name, or "process"
  std::map<std::string, std::string> fields;

  bool Has(const std::string& key) const { return fields.count(key) != 0; }
  std::string Get(const std::string& key) const;
  long long Number(const std::string& key) const;
  // "entry GENMNGR type=3": the event, the module and the named fields.
  std::string Describe(const std::vector<std::string>& keys) const;
};

struct Outcome {
  int exitCode = -1;  // -1 when the shell had to be killed
  std::vector<Event> events;
  std::string errors;  // stderr

  // The events of the state modules (load, entry, destroy, exit, unload).
  std::vector<Event> ModuleEvents() const;
  // The first event of that kind (and module, when given); nullptr if none.
  const Event* Find(const std::string& event, const std::string& module = "") const;
  std::vector<const Event*> All(const std::string& event, const std::string& module = "") const;
};

class ShellRun {
 public:
  ShellRun();

  // The fixture modules next to the program: all six by default.
  ShellRun& Without(const std::string& module);
  // Uses the variant of a module from a fixture subfolder ("noentry").
  ShellRun& Variant(const std::string& module, const std::string& folder);
  ShellRun& Script(const std::string& script);
  ShellRun& Env(const std::string& assignment);
  // The CD-ROM drives D:, E:, ...: folders below the scratch folder. One
  // drive ("cd1") by default; none when the list is empty.
  ShellRun& CdDrives(const std::vector<std::string>& folders);
  // Writes a file below the scratch folder (a disc or the current folder's
  // parent, "cd2/velmor98/data/...").
  ShellRun& File(const std::string& relative, const std::string& content);
  std::string Path(const std::string& relative) const { return folder_.path() + "/" + relative; }

  Outcome Run();

 private:
  velmor::test::TempFolder folder_;
  std::vector<std::string> modules_;
  std::map<std::string, std::string> variants_;
  std::string script_;
  std::vector<std::string> env_;
  std::vector<std::string> cdDrives_;
};

// The module events of a run described with the keys each expected line
// names, for a comparison of whole sequences: expected lines look like
// "entry GENMNGR type=3 own=0" or just "unload MAINMENU".
std::vector<std::string> DescribeLike(const std::vector<Event>& events, const std::vector<std::string>& expected);

}  // namespace shelltest
