// The scratch-folder runner of the shell (see shell_run.h).
#include "shell_run.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_program.h"
#include "runtime_dir.h"

// The test process's own environment, a list ended by a null pointer. Run copies from it and then
// adds the settings of the shell it starts.
extern char** environ;

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// A run that has not ended by then is stuck: it is killed and fails.
constexpr auto kRunLimit = std::chrono::seconds(90);

// A file that is missing or can't be opened reads as an empty string, so a run that wrote no log
// simply yields no events.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns each %XX into the byte with that hex value: "a%20b" becomes "a b". A '%' with fewer than
// two characters after it is kept as it stands.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Empty parts are dropped, so doubled separators or a trailing newline add nothing: "a  b" split
// at spaces gives "a" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream s(text);
  std::string part;
  while (std::getline(s, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Reads "event module key=value ...". The line is split before anything is unescaped, so an
// escaped space (%20) stays inside its value instead of starting a new word.
Event ParseLine(const std::string& line) {
  Event e;
  std::vector<std::string> words = Split(line, ' ');
  if (!words.empty()) e.event = Unescape(words[0]);
  if (words.size() > 1) e.module = Unescape(words[1]);
  for (size_t i = 2; i < words.size(); ++i) {
    // Only the first '=' separates, so a value may contain more of them. Words without one are
    // skipped, and a repeated key keeps its last value.
    size_t eq = words[i].find('=');
    if (eq == std::string::npos) continue;
    e.fields[words[i].substr(0, eq)] = Unescape(words[i].substr(eq + 1));
  }
  return e;
}

// The program itself must be a file of the scratch folder (the platform
// finds modules next to the program's real path); everything else may
// point back into the build.
void PlaceProgram(const fs::path& from, const fs::path& to) {
  std::error_code failed;
  // The error_code form reports failure instead of throwing, for example when the two folders are
  // on different file systems; a real copy is made then.
  fs::create_hard_link(from, to, failed);
  if (failed) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

const std::vector<std::string> kAllModules = {"MAINMENU", "GENMNGR", "PLAYMNGR", "OPTIONS", "ACTION", "VELMORU"};

}  // namespace

std::string Event::Get(const std::string& key) const {
  auto it = fields.find(key);
  return it != fields.end() ? it->second : std::string("<none>");
}

// A missing field gives -999999; a field that is present must start with a number, because
// std::stoll throws otherwise.
long long Event::Number(const std::string& key) const {
  auto it = fields.find(key);
  return it != fields.end() ? std::stoll(it->second) : -999999;
}

std::string Event::Describe(const std::vector<std::string>& keys) const {
  std::string text = event + " " + module;
  for (const std::string& key : keys) text += " " + key + "=" + Get(key);
  return text;
}

// Returns copies in log order, without the events of "process" and without marks.
std::vector<Event> Outcome::ModuleEvents() const {
  std::vector<Event> out;
  for (const Event& e : events)
    if (e.module != "process" && e.event != "mark") out.push_back(e);
  return out;
}

// The pointer refers into this Outcome's events, so it must not outlive the Outcome or a change to
// that list.
const Event* Outcome::Find(const std::string& event, const std::string& module) const {
  for (const Event& e : events)
    if (e.event == event && (module.empty() || e.module == module)) return &e;
  return nullptr;
}

std::vector<const Event*> Outcome::All(const std::string& event, const std::string& module) const {
  std::vector<const Event*> out;
  for (const Event& e : events)
    if (e.event == event && (module.empty() || e.module == module)) out.push_back(&e);
  return out;
}

ShellRun::ShellRun() : modules_(kAllModules), cdDrives_({"cd1"}) {}

ShellRun& ShellRun::Without(const std::string& module) {
  std::erase(modules_, module);
  return *this;
}

// Takes effect only for a module that is still in the list when Run links the modules; a second
// call for the same module replaces the folder.
ShellRun& ShellRun::Variant(const std::string& module, const std::string& folder) {
  variants_[module] = folder;
  return *this;
}

ShellRun& ShellRun::Script(const std::string& script) {
  script_ = script;
  return *this;
}

ShellRun& ShellRun::Env(const std::string& assignment) {
  env_.push_back(assignment);
  return *this;
}

ShellRun& ShellRun::CdDrives(const std::vector<std::string>& folders) {
  cdDrives_ = folders;
  return *this;
}

ShellRun& ShellRun::File(const std::string& relative, const std::string& content) {
  folder_.Write(relative, content);
  return *this;
}

// Meant for one call per ShellRun, since creating a link that already exists throws. If the
// program can't be started, the outcome keeps exit code -1 and has no events.
Outcome ShellRun::Run() {
  Outcome outcome;
  const fs::path root = folder_.path();
  const fs::path program = root / "prog";
  const fs::path bin = velmor::test::RuntimeDir();
  const fs::path fixtures = VELMOR_FIXTURE_DIR;
  fs::create_directories(program);
  fs::create_directories(root / "run");
  PlaceProgram(bin / "shell", program / "shell");
  fs::create_symlink(bin / "libplatform.so", program / "libplatform.so");
  fs::create_symlink(fixtures / "shell_observer.so", program / "shell_observer.so");
  for (const std::string& module : modules_) {
    auto variant = variants_.find(module);
    // With the variant "noentry", OPTIONS.so is linked from the noentry subfolder but keeps its
    // plain name next to the program.
    fs::path from = variant != variants_.end() ? fixtures / variant->second : fixtures;
    fs::create_symlink(from / (module + ".so"), program / (module + ".so"));
  }
  std::string cdrom;
  for (const std::string& drive : cdDrives_) {
    fs::create_directories(root / drive);
    // Joins the folders with ':' in list order; an empty list leaves the value empty.
    cdrom += (cdrom.empty() ? "" : ":") + (root / drive).string();
  }

  const std::string log = (root / "log.txt").string();
  const std::string err = (root / "stderr.txt").string();
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // The run's own settings replace the test process's.
    if (entry.rfind("VELMOR_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0) continue;
    environment.push_back(entry);
  }
  environment.push_back("VELMOR_BACKEND=headless");
  environment.push_back("VELMOR_CDROM=" + cdrom);
  environment.push_back("VELMOR_DRIVE_C=" + (root / "c").string());
  environment.push_back("VELMOR_FIXTURE_LOG=" + log);
  environment.push_back("VELMOR_FIXTURE_SCRIPT=" + script_);
  environment.push_back("LD_PRELOAD=" + (program / "shell_observer.so").string());
  // The sound device plays only what a fixture renders, so what it plays at
  // a given moment does not depend on the machine's speed.
  environment.push_back("VELMOR_OBSERVE_AUDIO_HOLD=1");
  // Under AddressSanitizer the preloaded observer comes before its runtime.
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  // Added after the inherited entries were filtered, so a test's own VELMOR_ settings reach the
  // shell.
  for (const std::string& e : env_) environment.push_back(e);
  const pid_t pid = velmor::test::StartProgram((program / "shell").string(), environment, (root / "run").string(), err);
  if (pid <= 0) return outcome;
  // The log and stderr are read only after this wait, when the shell has ended or was killed at
  // the limit.
  outcome.exitCode = velmor::test::WaitProgram(pid, kRunLimit);
  for (const std::string& line : Split(ReadAll(log), '\n')) outcome.events.push_back(ParseLine(line));
  outcome.errors = ReadAll(err);
  return outcome;
}

// Pairs events and expected lines by position and shows the actual values of the keys each line
// names. If "entry GENMNGR type=3" is expected and the event has type 4, the result is "entry
// GENMNGR type=4". Events beyond the expected lines are still listed, with no fields, so extra
// ones make the comparison fail.
std::vector<std::string> DescribeLike(const std::vector<Event>& events, const std::vector<std::string>& expected) {
  std::vector<std::string> out;
  for (size_t i = 0; i < events.size(); ++i) {
    std::vector<std::string> keys;
    if (i < expected.size()) {
      std::vector<std::string> words = Split(expected[i], ' ');
      for (size_t w = 2; w < words.size(); ++w) keys.push_back(words[w].substr(0, words[w].find('=')));
    }
    out.push_back(events[i].Describe(keys));
  }
  return out;
}

}  // namespace shelltest
