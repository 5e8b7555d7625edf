// Input scripts: timed keyboard and mouse input as text, one command a line,
// replayed with VELMOR_INPUT_REPLAY and written by VELMOR_INPUT_RECORD.
//
//   # a comment; blank lines are ignored
//   sleep <ms>                 let <ms> milliseconds of the platform clock pass
//   until-debug <text>         wait for debugger output containing <text>
//                              (after the output the previous until-debug matched)
//   until-title <text>         wait until the active window's title is <text>
//   move <x> <y>               the pointer to (x, y) of the 640 x 480 display
//   down [left|right]          a mouse button goes down (left when not named)
//   up [left|right]            and up again
//   click <x> <y> [left|right] move, down, up
//   key-down <key>             a key goes down: a name (A, 7, F1, RETURN, ESCAPE,
//   key-up <key>               SPACE, LEFT, SHIFT, ...) or a code (0x41, 65)
//   key <key>                  down and up
//   hold <key> <ms>            down, <ms> milliseconds, up
//   type <text>                the characters, with SHIFT where they need it
//   shot <name>.png            the visible picture as a PNG file
//   focus on|off               the host window gains or loses the focus
//   close                      the host window is closed
//
// Texts run to the end of the line; surrounding double quotes are dropped.
// Scripts are outside input: their size, their lines and every value are
// checked before anything is played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::backend {

struct ScriptCommand {
  enum Kind {
    kSleep,
    kUntilDebug,
    kUntilTitle,
    kMove,
    kButton,  // a = VK_LBUTTON or VK_RBUTTON, down
    kKey,     // a = virtual key, down
    kShot,
    kFocus,   // down: gained
    kClose,
  } kind = kSleep;
  int a = 0, b = 0;       // kSleep: a = ms; kMove: x, y; kButton, kKey: a = the key
  bool down = false;
  std::string text;       // kUntilDebug, kUntilTitle, kShot
  int line = 0;           // where it came from
};

struct ScriptLimits {
  static constexpr size_t kMaxFileBytes = 4u << 20;
  static constexpr size_t kMaxLineBytes = 512;
  static constexpr size_t kMaxCommands = 200000;
  static constexpr int kMaxMilliseconds = 600000;
  static constexpr int kDisplayWidth = 640;
  static constexpr int kDisplayHeight = 480;
};

// Parses a whole script; compound commands (click, key, hold, type) come
// out as their single events with the sleeps between them. On a fault
// returns false with "line N: why" in *error and nothing in *out.
bool ParseInputScript(const std::string& text, std::vector<ScriptCommand>* out, std::string* error);

// The name of a virtual key as scripts write it ("A", "RETURN", "0x92").
std::string KeyName(int vk);
// A key name or code; 0 when it names no key.
int KeyByName(const std::string& name);

// The pause between the events that `key`, `click` and `type` stand for.
inline constexpr int kScriptStepMs = 40;

}  // namespace velmor::backend
