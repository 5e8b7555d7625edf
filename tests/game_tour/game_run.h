// Runs the built shell with the sample game, headless, in a scratch folder:
// the modules and drivers of the build, the build's disc folder as the
// CD-ROM drive, an input script, and what the tests need back (the frames
// the script looks at, what the sound device played, the modules' notes).
#pragma once

#include <string>
#include <vector>

#include "temp_folder.h"

namespace gametest {

struct GameOutcome {
  int exitCode = -1;   // -1 when the shell had to be stopped
  std::string notes;   // stderr: the debugger output (VELMOR_DEBUG=1) and any complaint
};

class GameRun {
 public:
  // script: the text of the input script to play.
  explicit GameRun(std::string script);

  GameRun& Env(const std::string& assignment);
  // Runs the shell from a folder of its own in which the library fileName
  // (a module or driver, "prim3d.so") is the file at replacement instead of
  // the build's; everything else is the build's.
  GameRun& ReplaceLibrary(const std::string& fileName, const std::string& replacement);
  // Starts the shell; Wait collects it. Two runs can play side by side.
  bool Start();
  GameOutcome Wait();
  GameOutcome Run() { return Start() ? Wait() : GameOutcome{}; }

  // What the running shell has written to stderr so far.
  std::string NotesSoFar() const;

  std::string Frames() const { return folder_.path() + "/frames"; }
  std::string Sound() const { return folder_.path() + "/sound.wav"; }

 private:
  velmor::test::TempFolder folder_;
  std::string script_;
  std::vector<std::string> env_;
  std::string replacedName_, replacement_;
  int pid_ = -1;
};

// The tour as the build can play it: without the ACTION module the part
// between "# match begins" and "# match ends" is left out.
std::string TourScript(const std::string& path, bool withMatch);

// The notes in order: true when each of `expected` is found after the one
// before it; *missing names the first that is not.
bool NotesInOrder(const std::string& notes, const std::vector<std::string>& expected, std::string* missing);

// A loopback port that is free now for both TCP and UDP (the DirectPlay
// provider listens on both), from the system; 0 when none was found.
int FreeLoopbackPort();

}  // namespace gametest
