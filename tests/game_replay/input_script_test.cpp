// Input scripts as text: what each command stands for, the key names both
// ways, and the faults a script is refused for (with the line that has it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/input_script.h"
#include "windows.h"

namespace {

using velmor::backend::KeyByName;
using velmor::backend::KeyName;
using velmor::backend::kScriptStepMs;
using velmor::backend::ParseInputScript;
using velmor::backend::ScriptCommand;

// The commands as short text, for comparing whole sequences.
std::string Describe(const std::vector<ScriptCommand>& commands) {
  // An empty command list leaves this empty, which is what the script of only comments and blank
  // lines is expected to give.
  std::string out;
  for (const ScriptCommand& c : commands) {
    if (!out.empty()) out += "; ";
    switch (c.kind) {
      case ScriptCommand::kSleep: out += "sleep " + std::to_string(c.a); break;
      case ScriptCommand::kUntilDebug: out += "debug[" + c.text + "]"; break;
      case ScriptCommand::kUntilTitle: out += "title[" + c.text + "]"; break;
      case ScriptCommand::kMove: out += "move " + std::to_string(c.a) + "," + std::to_string(c.b); break;
      // Here v is a press and ^ a release. Any code other than VK_RBUTTON prints as L, so "up
      // right" becomes "R^" and a bare "down" becomes "Lv".
      case ScriptCommand::kButton: out += std::string(c.a == VK_RBUTTON ? "R" : "L") + (c.down ? "v" : "^"); break;
      // The key is printed by its name, not as it was written, so "key-down a" and "key-down 65"
      // both come out as "Av".
      case ScriptCommand::kKey: out += KeyName(c.a) + (c.down ? "v" : "^"); break;
      case ScriptCommand::kShot: out += "shot " + c.text; break;
      case ScriptCommand::kFocus: out += c.down ? "focus on" : "focus off"; break;
      case ScriptCommand::kClose: out += "close"; break;
    }
  }
  return out;
}

// Folds both outcomes into one string, so that a row needs one expected value whether its script
// is accepted or refused.
std::string Parsed(const std::string& text) {
  std::vector<ScriptCommand> commands;
  std::string error;
  if (!ParseInputScript(text, &commands, &error)) return "error: " + error;
  return Describe(commands);
}

// Built from the parser's own constant, so the expected texts follow when the step length changes.
const std::string kStep = "sleep " + std::to_string(kScriptStepMs);

TEST(InputScript, CommandsAndWhatTheyStandFor) {
  struct Case {
    const char* script;
    std::string events;
  };
  // The rows for type show where the pauses go. A capital presses SHIFT a step before its key and
  // lets it go a step after the key is up, and a step follows even the last character. A text in
  // quotes keeps its outer spaces, while an unquoted one loses those at its end.
  const Case cases[] = {
      {"# only a comment\n\n   \n", ""},
      {"sleep 250", "sleep 250"},
      {"until-debug MAINMENU: menu  ", "debug[MAINMENU: menu]"},
      {"until-title \"  Velmor 98 \"", "title[  Velmor 98 ]"},
      {"move 0 0\nmove 639 479", "move 0,0; move 639,479"},
      {"down\nup right", "Lv; R^"},
      {"click 10 20 right", "move 10,20; Rv; " + kStep + "; R^"},
      {"key-down a\nkey-up 0x41\nkey-down 65", "Av; A^; Av"},
      {"key return", "RETURNv; " + kStep + "; RETURN^"},
      {"hold LEFT 1500", "LEFTv; sleep 1500; LEFT^"},
      {"type aB", "Av; " + kStep + "; A^; " + kStep + "; SHIFTv; " + kStep + "; Bv; " + kStep + "; B^; " + kStep +
                      "; SHIFT^; " + kStep},
      {"type !", "SHIFTv; " + kStep + "; 1v; " + kStep + "; 1^; " + kStep + "; SHIFT^; " + kStep},
      {"shot 01-title.png\nfocus off\nfocus on\nclose", "shot 01-title.png; focus off; focus on; close"},
      {"sleep 1\r\nclose\r\n", "sleep 1; close"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.script), c.events) << c.script;
}

TEST(InputScript, FaultsAreRefusedWithTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Several rows sit just past an edge: x 640 and y 480 are refused, while the table above accepts
  // 639 and 479. The rows with two lines prove that the count moves on past a good line. In the
  // last row the space after \x01 also ends the hex escape, which would otherwise take in a
  // following hex digit.
  const Case cases[] = {
      {"jump 1", "line 1: unknown command 'jump'"},
      {"sleep 1\nsleep -5", "line 2: sleep <ms>"},
      {"sleep 600001", "line 1: sleep <ms>"},
      {"sleep 12abc", "line 1: sleep <ms>"},
      {"move 640 0", "line 1: a position is x 0 to 639 and y 0 to 479"},
      {"click 5 480", "line 1: a position"},
      {"down middle", "line 1: a mouse button is left or right"},
      {"key NOSUCHKEY", "line 1: no key is called NOSUCHKEY"},
      {"key 0x1FF", "line 1: no key is called 0x1FF"},
      {"hold A", "line 1: hold <key> <ms>"},
      {"type caf\xe9", "line 1: no key types"},
      {"until-debug", "line 1: until-debug needs a text"},
      {"shot ../escape.png", "line 1: shot <name>.png"},
      {"shot frame.bmp", "line 1: shot <name>.png"},
      {"focus maybe", "line 1: focus on|off"},
      {"close now", "line 1: close takes nothing"},
      {"sleep 1\nkey\x01 A", "line 2: a control character"},
  };
  for (const Case& c : cases) {
    std::string got = Parsed(c.script);
    EXPECT_EQ(got.rfind(std::string("error: ") + c.error, 0), 0u) << c.script << " gave " << got;
  }
  // Sizes are checked before anything is read into events.
  EXPECT_EQ(Parsed(std::string(600, 'x')), "error: line 1: longer than 512 bytes");
  // One byte over the limit. Newlines keep each line empty, so the limit on line length cannot be
  // what refuses the text, and the fault names no line because it concerns the whole script.
  EXPECT_EQ(Parsed(std::string((4u << 20) + 1, '\n')), "error: larger than 4 MiB");
  std::string many;
  for (int i = 0; i < 70000; ++i) many += "key A\n";  // three events each
  EXPECT_EQ(Parsed(many).rfind("error: line 66667: more than 200000 events", 0), 0u);
}

TEST(InputScript, KeyNamesBothWays) {
  struct Case {
    const char* name;
    int vk;
  };
  // 0 stands for no such key. A single digit names the key with that digit, so "7" is '7' and not
  // code 7, while longer numbers are key codes: "146" and "0x92" are the same key. 255 lies just
  // past the last code accepted here.
  const Case cases[] = {{"A", 'A'},         {"z", 'Z'},           {"7", '7'},          {"F1", VK_F1},
                        {"f12", VK_F12},    {"RETURN", VK_RETURN}, {"enter", VK_RETURN}, {"ESC", VK_ESCAPE},
                        {"SPACE", VK_SPACE}, {"LEFT", VK_LEFT},    {"NUMPAD3", VK_NUMPAD0 + 3},
                        {"0x92", 0x92},     {"146", 0x92},        {"F13", 0},          {"F0", 0},
                        {"", 0},            {"0", '0'},           {"255", 0}};
  for (const Case& c : cases) EXPECT_EQ(KeyByName(c.name), c.vk) << c.name;
  // Every key a recording can write reads back as itself.
  for (int vk = 1; vk <= 254; ++vk) EXPECT_EQ(KeyByName(KeyName(vk)), vk) << vk << " " << KeyName(vk);
}

}  // namespace
