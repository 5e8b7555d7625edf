// The input script parser and the key names (see input_script.h).
#include "backend/input_script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "windows.h"

namespace velmor::backend {

namespace {

// Turns the text of an input script into a flat list of commands, and key names into virtual-key
// codes and back. ParseInputScript cuts the text into lines and gives each to a new Parser, which
// checks the verb and its words and appends to one list shared by the whole script. Compound verbs
// such as click, hold and type are expanded there into presses and sleeps, so the replay meets
// just the basic kinds. The first bad line ends the parse, and the caller then gets an empty list
// and a message.
struct NamedKey {
  const char* name;
  int vk;
};

// Several names for some keys; KeyName writes the first.
const NamedKey kKeys[] = {
    {"BACK", VK_BACK},       {"BACKSPACE", VK_BACK}, {"TAB", VK_TAB},          {"RETURN", VK_RETURN},
    {"ENTER", VK_RETURN},    {"SHIFT", VK_SHIFT},    {"CONTROL", VK_CONTROL},  {"CTRL", VK_CONTROL},
    {"MENU", VK_MENU},       {"ALT", VK_MENU},       {"PAUSE", VK_PAUSE},      {"CAPITAL", VK_CAPITAL},
    {"ESCAPE", VK_ESCAPE},   {"ESC", VK_ESCAPE},     {"SPACE", VK_SPACE},      {"PRIOR", VK_PRIOR},
    {"PAGEUP", VK_PRIOR},    {"NEXT", VK_NEXT},      {"PAGEDOWN", VK_NEXT},    {"END", VK_END},
    {"HOME", VK_HOME},       {"LEFT", VK_LEFT},      {"UP", VK_UP},            {"RIGHT", VK_RIGHT},
    {"DOWN", VK_DOWN},       {"INSERT", VK_INSERT},  {"DELETE", VK_DELETE},    {"MULTIPLY", VK_MULTIPLY},
    {"ADD", VK_ADD},         {"SUBTRACT", VK_SUBTRACT}, {"DECIMAL", VK_DECIMAL}, {"DIVIDE", VK_DIVIDE},
    {"LSHIFT", VK_LSHIFT},   {"RSHIFT", VK_RSHIFT},  {"LCONTROL", VK_LCONTROL}, {"RCONTROL", VK_RCONTROL},
    {"LMENU", VK_LMENU},     {"RMENU", VK_RMENU},    {"SEMICOLON", VK_OEM_1},  {"EQUALS", VK_OEM_PLUS},
    {"COMMA", VK_OEM_COMMA}, {"MINUS", VK_OEM_MINUS}, {"PERIOD", VK_OEM_PERIOD}, {"SLASH", VK_OEM_2},
    {"GRAVE", VK_OEM_3},     {"LBRACKET", VK_OEM_4}, {"BACKSLASH", VK_OEM_5},  {"RBRACKET", VK_OEM_6},
    {"QUOTE", VK_OEM_7},
};

// The key and shift state that type a character, as the platform's
// TranslateMessage turns them back into it. false for characters no key
// of the layout types.
bool KeyForCharacter(char c, int* vk, bool* shift) {
  *shift = false;
  // Letter keys have the codes of the capital letters, so 'a' gives 0x41 without shift and 'A'
  // gives 0x41 with it.
  if (c >= 'a' && c <= 'z') return *vk = c - 'a' + 'A', true;
  if (c >= 'A' && c <= 'Z') return *vk = c, *shift = true, true;
  if (c >= '0' && c <= '9') return *vk = c, true;
  // The position in this string is the digit on the same key: '%' stands at index 5, so it is the
  // '5' key with shift. Reordering it would type wrong characters.
  const char* shiftedDigits = ")!@#$%^&*(";
  for (int d = 0; d < 10; ++d)
    if (c == shiftedDigits[d]) return *vk = '0' + d, *shift = true, true;
  struct Punctuation {
    char plain, shifted;
    int vk;
  };
  static const Punctuation kPunctuation[] = {
      {';', ':', VK_OEM_1}, {'=', '+', VK_OEM_PLUS}, {',', '<', VK_OEM_COMMA}, {'-', '_', VK_OEM_MINUS},
      {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2}, {'`', '~', VK_OEM_3}, {'[', '{', VK_OEM_4},
      {'\\', '|', VK_OEM_5}, {']', '}', VK_OEM_6}, {'\'', '"', VK_OEM_7},
  };
  for (const Punctuation& p : kPunctuation) {
    if (c == p.plain) return *vk = p.vk, true;
    if (c == p.shifted) return *vk = p.vk, *shift = true, true;
  }
  if (c == ' ') return *vk = VK_SPACE, true;
  return false;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A whole non-negative decimal or 0x-hexadecimal number up to max.
bool Number(const std::string& word, int max, int* out) {
  // Ten characters hold the longest int in hexadecimal, 0x7fffffff.
  if (word.empty() || word.size() > 10) return false;
  const char* begin = word.c_str();
  char* end = nullptr;
  errno = 0;
  // The base is picked here instead of letting strtol guess, so a leading zero does not mean
  // octal: "010" is 10, while "0x10" is 16.
  long v = std::strtol(begin, &end, word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0 ? 16 : 10);
  // The end check refuses trailing characters, as in "12ms". The sign checks are needed besides v
  // < 0, since "-0" and "+5" would otherwise pass.
  if (errno != 0 || end == begin || *end != '\0' || v < 0 || v > max || word[0] == '-' || word[0] == '+') return false;
  *out = static_cast<int>(v);
  return true;
}

// Dropping '\r' as well lets scripts with Windows line ends parse like others.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The text argument: the rest of the line, without surrounding quotes.
std::string TextArgument(const std::string& rest) {
  std::string t = Trim(rest);
  // One pair of quotes is removed, after trimming, so quotes keep outer spaces: "  ok " in quotes
  // stays seven characters less the quotes' own two. The size check keeps a lone quote from
  // counting as both ends.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return t;
}

// The replay joins this name to a folder, so separators are refused and the picture stays directly
// in that folder. The length test must come first, because size() - 4 would wrap around for a
// shorter name; "a.png" is the shortest accepted.
bool ShotName(const std::string& name) {
  if (name.size() < 5 || name.size() > 64 || name.compare(name.size() - 4, 4, ".png") != 0 || name[0] == '.')
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Handles one line. A line that fails midway may already have appended commands, so the list must
// be thrown away after a failure.
class Parser {
 public:
  Parser(std::vector<ScriptCommand>* out, int line) : out_(out), line_(line) {}

  std::string error;

  bool Line(const std::string& raw) {
    std::string text = Trim(raw);
    // Such lines yield no command but still count in the line numbers. A '#' further along is
    // ordinary text, so "type #" types it.
    if (text.empty() || text[0] == '#') return true;
    size_t space = text.find_first_of(" \t");
    const std::string verb = text.substr(0, space);
    // Kept beside the split words because text arguments need their inner spacing unchanged, which
    // splitting would lose.
    const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    std::vector<std::string> words;
    std::istringstream split(rest);
    for (std::string w; split >> w;) words.push_back(w);

    if (verb == "sleep") {
      int ms;
      // The range in the message is written out by hand and has to follow kMaxMilliseconds.
      if (words.size() != 1 || !Number(words[0], ScriptLimits::kMaxMilliseconds, &ms)) return Fail("sleep <ms>: 0 to 600000");
      return Sleep(ms);
    }
    if (verb == "until-debug" || verb == "until-title") {
      std::string t = TextArgument(rest);
      if (t.empty()) return Fail(verb + " needs a text");
      ScriptCommand c = Make(verb == "until-debug" ? ScriptCommand::kUntilDebug : ScriptCommand::kUntilTitle);
      c.text = t;
      return Add(c);
    }
    if (verb == "move") {
      int x, y;
      if (words.size() != 2 || !Position(words[0], words[1], &x, &y)) return false;
      return Move(x, y);
    }
    if (verb == "down" || verb == "up") {
      int vk;
      if (words.size() > 1 || !Button(words.empty() ? "left" : words[0], &vk)) return false;
      return Press(ScriptCommand::kButton, vk, verb == "down");
    }
    if (verb == "click") {
      int x, y, vk;
      // A wrong word count needs its own message; otherwise Position or Button has already set
      // one, which a second Fail would overwrite.
      if (words.size() < 2 || words.size() > 3 || !Position(words[0], words[1], &x, &y) ||
          !Button(words.size() == 3 ? words[2] : "left", &vk))
        return words.size() < 2 || words.size() > 3 ? Fail("click <x> <y> [left|right]") : false;
      // "click 10 20" becomes four commands: move, left down, sleep, left up. The chain stops at
      // the first one that Add refuses.
      return Move(x, y) && Press(ScriptCommand::kButton, vk, true) && Sleep(kScriptStepMs) &&
             Press(ScriptCommand::kButton, vk, false);
    }
    if (verb == "key-down" || verb == "key-up" || verb == "key") {
      int vk;
      if (words.size() != 1) return Fail(verb + " <key>");
      if ((vk = KeyByName(words[0])) == 0) return Fail("no key is called " + words[0]);
      if (verb == "key") return Press(ScriptCommand::kKey, vk, true) && Sleep(kScriptStepMs) && Press(ScriptCommand::kKey, vk, false);
      return Press(ScriptCommand::kKey, vk, verb == "key-down");
    }
    if (verb == "hold") {
      int vk, ms;
      // The count is tested first, so words[0] and words[1] exist when they are read.
      if (words.size() != 2 || (vk = KeyByName(words[0])) == 0 || !Number(words[1], ScriptLimits::kMaxMilliseconds, &ms))
        return Fail("hold <key> <ms>");
      return Press(ScriptCommand::kKey, vk, true) && Sleep(ms) && Press(ScriptCommand::kKey, vk, false);
    }
    if (verb == "type") {
      std::string t = TextArgument(rest);
      if (t.empty()) return Fail("type needs a text");
      for (char c : t) {
        int vk;
        bool shift;
        if (!KeyForCharacter(c, &vk, &shift)) return Fail(std::string("no key types '") + c + "'");
        // Shift is pressed and released around each character that needs it. So "a" makes four
        // commands and "A" eight, which counts towards the limit in Add.
        if (shift && !(Press(ScriptCommand::kKey, VK_SHIFT, true) && Sleep(kScriptStepMs))) return false;
        if (!(Press(ScriptCommand::kKey, vk, true) && Sleep(kScriptStepMs) && Press(ScriptCommand::kKey, vk, false) &&
              Sleep(kScriptStepMs)))
          return false;
        if (shift && !(Press(ScriptCommand::kKey, VK_SHIFT, false) && Sleep(kScriptStepMs))) return false;
      }
      return true;
    }
    if (verb == "shot") {
      if (words.size() != 1 || !ShotName(words[0]))
        return Fail("shot <name>.png: letters, digits, '-', '_' and '.', at most 64 characters");
      ScriptCommand c = Make(ScriptCommand::kShot);
      c.text = words[0];
      return Add(c);
    }
    if (verb == "focus") {
      if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) return Fail("focus on|off");
      ScriptCommand c = Make(ScriptCommand::kFocus);
      c.down = words[0] == "on";
      return Add(c);
    }
    if (verb == "close") {
      if (!words.empty()) return Fail("close takes nothing");
      return Add(Make(ScriptCommand::kClose));
    }
    return Fail("unknown command '" + verb + "'");
  }

 private:
  // The line number travels with the command so that the replay can name the script line when a
  // wait or a shot fails.
  ScriptCommand Make(ScriptCommand::Kind kind) const {
    ScriptCommand c;
    c.kind = kind;
    c.line = line_;
    return c;
  }
  // The result is false in every case, so callers can report and leave in one return.
  bool Fail(const std::string& why) {
    error = "line " + std::to_string(line_) + ": " + why;
    return false;
  }
  bool Add(const ScriptCommand& c) {
    // The list spans all lines, so this limits the expanded commands of the whole script, sleeps
    // included, not its lines.
    if (out_->size() >= ScriptLimits::kMaxCommands) return Fail("more than 200000 events");
    out_->push_back(c);
    return true;
  }
  bool Sleep(int ms) {
    ScriptCommand c = Make(ScriptCommand::kSleep);
    c.a = ms;
    return Add(c);
  }
  bool Move(int x, int y) {
    ScriptCommand c = Make(ScriptCommand::kMove);
    c.a = x;
    c.b = y;
    return Add(c);
  }
  // Serves mouse buttons and keys alike; the virtual-key code goes into a, where the replay reads
  // it for both kinds.
  bool Press(ScriptCommand::Kind kind, int vk, bool down) {
    ScriptCommand c = Make(kind);
    c.a = vk;
    c.down = down;
    return Add(c);
  }
  bool Position(const std::string& xs, const std::string& ys, int* x, int* y) {
    if (!Number(xs, ScriptLimits::kDisplayWidth - 1, x) || !Number(ys, ScriptLimits::kDisplayHeight - 1, y))
      return Fail("a position is x 0 to 639 and y 0 to 479");
    return true;
  }
  bool Button(const std::string& name, int* vk) {
    if (name == "left") return *vk = VK_LBUTTON, true;
    if (name == "right") return *vk = VK_RBUTTON, true;
    return Fail("a mouse button is left or right");
  }

  // Not owned: the list belongs to ParseInputScript and outlives each Parser.
  std::vector<ScriptCommand>* out_;
  int line_;
};

}  // namespace

// On success error is left as it was, so callers should go by the result and not by the message.
bool ParseInputScript(const std::string& text, std::vector<ScriptCommand>* out, std::string* error) {
  out->clear();
  if (text.size() > ScriptLimits::kMaxFileBytes) {
    *error = "larger than 4 MiB";
    return false;
  }
  // Filled apart from *out, so that a failure on a late line does not hand over half a script.
  std::vector<ScriptCommand> commands;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline. A newline at the very end adds no empty line, because
    // the loop stops once at reaches the size.
    if (end == std::string::npos) end = text.size();
    ++number;
    if (end - at > ScriptLimits::kMaxLineBytes) {
      *error = "line " + std::to_string(number) + ": longer than 512 bytes";
      return false;
    }
    std::string line = text.substr(at, end - at);
    // The bytes must be read as unsigned: where char is signed, those from 0x80 up would be
    // negative and be refused as control characters.
    for (unsigned char c : line) {
      if (c == '\0' || (c < 0x20 && c != '\t' && c != '\r')) {
        *error = "line " + std::to_string(number) + ": a control character";
        return false;
      }
    }
    Parser parser(&commands, number);
    if (!parser.Line(line)) {
      *error = parser.error;
      return false;
    }
    at = end + 1;
  }
  *out = std::move(commands);
  return true;
}

// The recorder writes these names into scripts, so whatever is returned here should be readable by
// KeyByName.
std::string KeyName(int vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
  if (vk >= VK_F1 && vk <= VK_F12) return "F" + std::to_string(vk - VK_F1 + 1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return "NUMPAD" + std::to_string(vk - VK_NUMPAD0);
  for (const NamedKey& k : kKeys)
    if (k.vk == vk) return k.name;
  char code[8];
  // The mask keeps the number to two digits, which fits the buffer. KeyByName reads 0x01 to 0xFE
  // back.
  std::snprintf(code, sizeof code, "0x%02X", vk & 0xFF);
  return code;
}

// Case does not matter, and 0 means that no key has this name, which callers test for.
int KeyByName(const std::string& name) {
  if (name.empty() || name.size() > 16) return 0;
  std::string n = Upper(name);
  // Single characters are settled before numbers, so "8" is the digit key, 0x38; the key with code
  // 8 has to be written "0x08" or "08".
  if (n.size() == 1 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= '0' && n[0] <= '9'))) return n[0];
  if (n.size() >= 2 && n[0] == 'F' && std::isdigit(static_cast<unsigned char>(n[1]))) {
    int f;
    // "F5" gives VK_F1 + 4. "F0" and "F13" end here with 0 and are not looked up further.
    if (Number(n.substr(1), 12, &f) && f >= 1) return VK_F1 + f - 1;
    return 0;
  }
  if (n.rfind("NUMPAD", 0) == 0 && n.size() == 7 && std::isdigit(static_cast<unsigned char>(n[6]))) return VK_NUMPAD0 + (n[6] - '0');
  for (const NamedKey& k : kKeys)
    if (n == k.name) return k.vk;
  int code;
  // A plain code from 1 to 254 is the last resort: "0x1B" and "27" both give Escape.
  if (std::isdigit(static_cast<unsigned char>(name[0])) && Number(name, 254, &code) && code >= 1) return code;
  return 0;
}

}  // namespace velmor::backend
