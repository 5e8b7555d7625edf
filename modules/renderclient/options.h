// The render client's command line: its options, their limits, the help
// text, and what is wrong with a bad argument.
#pragma once

#include <cstdio>
#include <set>
#include <string>

namespace renderclient {

// Limits of the options.
inline constexpr int kMaxFrames = 1000000;
inline constexpr int kMinSize = 16;
inline constexpr int kMaxWidth = 4096;
inline constexpr int kMaxHeight = 768;  // the rows the software driver's edge buffers hold
// The window shows the platform's one display mode.
inline constexpr int kDisplayWidth = 640;
inline constexpr int kDisplayHeight = 480;

struct Options {
  std::string driver = "soft";
  std::string out;  // empty: no frames written
  int frames = 120;
  bool framesGiven = false;
  int mode = 1;  // the Direct3D drivers draw scene mode 0 only: 0 for them unless --mode says otherwise
  bool modeGiven = false;
  int width = kDisplayWidth, height = kDisplayHeight;
  bool saveGiven = false;
  std::set<int> save;
};

enum class Parsed { kRun, kHelp, kBad };

// Reads argv into *options. kBad leaves in *why the argument and what is
// wrong with it, e.g. "--mode 2: not 0 or 1".
Parsed ParseOptions(int argc, char** argv, Options* options, std::string* why);

// The help text: options, keys, the settings the program reads, limits and
// exit codes.
void PrintHelp(std::FILE* to);

}  // namespace renderclient
