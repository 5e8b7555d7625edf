// Command-line parsing and the help text of the render client.
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace renderclient {

namespace {

// A whole decimal number from lo to hi, nothing before or after it.
bool ParseInt(const std::string& s, int lo, int hi, int* out) {
  // strtoll would skip leading spaces, so the character test comes first and refuses " 5" and "5 "
  // alike. A sign passes it: "+5" is accepted as 5, and "1-2" gets as far as the end check below.
  if (s.empty() || s.find_first_not_of("0123456789-+") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // errno catches numbers too long for a long long, end == s.c_str() a lone sign with no digits,
  // and *end trailing characters such as the "-2" of "1-2". The range is tested on the wide value,
  // before the cast to int could cut it. On failure *out keeps its old value.
  if (errno != 0 || end == s.c_str() || *end != '\0' || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

std::string Range(int lo, int hi) { return std::to_string(lo) + " to " + std::to_string(hi); }

}  // namespace

// Goes through the arguments once, from left to right, and stops at the first bad one or at a help
// request. Options before that point are already stored in *o, so after kBad it may be partly
// filled. A repeated option overwrites its earlier value.
Parsed ParseOptions(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Parsed::kHelp;
    // Checked before a value is fetched, so a mistyped last option is reported as unknown and not
    // as lacking a value. The final else below takes whatever has no branch of its own as --save,
    // so a new name needs both an entry here and a branch.
    const bool known = a == "--driver" || a == "--out" || a == "--frames" || a == "--mode" || a == "--size" ||
                       a == "--save";
    if (!known) {
      *why = a.rfind("-", 0) == 0 ? a + ": unknown option" : a + ": unexpected argument (options start with --)";
      return Parsed::kBad;
    }
    // Each option that gets here takes exactly one value, the next argument.
    if (i + 1 >= argc) {
      *why = a + ": needs a value";
      return Parsed::kBad;
    }
    // The value is taken as it stands, even when it begins with a dash: "--out --help" sets the
    // folder to "--help" and shows no help.
    const std::string v = argv[++i];
    // Builds "--mode 2: not 0 or 1" from the option, the value and the reason. An empty value is
    // left out together with its space.
    auto bad = [&](const std::string& what) {
      *why = a + (v.empty() ? "" : " " + v) + ": " + what;
      return Parsed::kBad;
    };
    if (a == "--driver") {
      if (v.empty()) return bad("needs the name of a driver library");
      o->driver = v;
    } else if (a == "--out") {
      if (v.empty()) return bad("needs a folder");
      o->out = v;
    } else if (a == "--frames") {
      if (!ParseInt(v, 1, kMaxFrames, &o->frames)) return bad("not a whole number from " + Range(1, kMaxFrames));
      // Lets the caller tell an explicit "--frames 120" from the default of 120.
      o->framesGiven = true;
    } else if (a == "--mode") {
      if (!ParseInt(v, 0, 1, &o->mode)) return bad("not 0 or 1");
      o->modeGiven = true;
    } else if (a == "--size") {
      // "640x480" splits at index 3 into "640" and "480". "640x480x2" fails because the second
      // part still contains an x, and "x480" because the first part is empty.
      const size_t x = v.find('x');
      // Parsed into locals, so that a good width followed by a bad height leaves the stored size
      // alone.
      int w = 0, h = 0;
      if (x == std::string::npos || !ParseInt(v.substr(0, x), kMinSize, kMaxWidth, &w) ||
          !ParseInt(v.substr(x + 1), kMinSize, kMaxHeight, &h))
        return bad("not WIDTHxHEIGHT with a width from " + Range(kMinSize, kMaxWidth) + " and a height from " +
                   Range(kMinSize, kMaxHeight));
      o->width = w;
      o->height = h;
    } else {  // --save
      // The set sorts the numbers and merges duplicates: "30,0,30" becomes 0 and 30.
      std::set<int> frames;
      size_t pos = 0;
      for (;;) {
        // min turns npos, when no comma is left, into the end of the string. For "0,30" the items
        // end at 1 and 4, and 4 is the size, so the loop stops. A trailing comma leads to one
        // more, empty item, which ParseInt refuses.
        const size_t comma = std::min(v.find(',', pos), v.size());
        const std::string item = v.substr(pos, comma - pos);
        int f = 0;
        // Frames count from 0, so the last possible one is kMaxFrames - 1. The number is not
        // compared with --frames, which may still follow.
        if (!ParseInt(item, 0, kMaxFrames - 1, &f))
          return bad("\"" + item + "\" is not a frame number from " + Range(0, kMaxFrames - 1));
        frames.insert(f);
        if (comma == v.size()) break;
        pos = comma + 1;
      }
      o->save = frames;
      o->saveGiven = true;
    }
  }
  return Parsed::kRun;
}

// The arguments after the text fill its %d fields strictly in order, so a field added or moved
// needs the same change in the list. The defaults 120, soft and mode 1 are written out in the text
// and have to be kept in step with Options by hand.
void PrintHelp(std::FILE* to) {
  std::fprintf(to,
               "usage: renderclient [--driver NAME] [--out DIR] [--frames N] [--mode 0|1] [--size WxH]\n"
               "                    [--save A,B,...]\n"
               "\n"
               "Loads a render driver by its name, binds its 41 RDV_ exports and draws an animated scene\n"
               "through it: opaque, colour-keyed and translucent textures, affine and perspective, flat\n"
               "fills, outlines and lines; in scene mode 1 also a status bar and a background. The software\n"
               "drivers draw 8-bit frames through the palette, the Direct3D drivers 16-bit (5-6-5) frames\n"
               "on the platform's Direct3D device, the textures converted through the same palette.\n"
               "\n"
               "With the SDL backend (there is a display) the frames are shown in a window of the %d x %d\n"
               "display until the window is closed or Escape is pressed, or for N frames with --frames.\n"
               "With the headless backend N frames (default 120) are drawn off screen. If the window cannot\n"
               "be opened the program says why and ends with exit code 1.\n"
               "\n"
               "Options:\n"
               "  --driver NAME   the driver library, found next to the program: soft (default), exec3d\n"
               "                  (Direct3D execute buffers), prim3d (Direct3D DrawPrimitive, the same\n"
               "                  frames as exec3d), or their checked builds softchk, exec3dchk and\n"
               "                  prim3dchk, which stop on a fault with an assertion report\n"
               "  --out DIR       write the chosen frames as DIR/frame_NNNN.png (paletted PNG, or RGB for\n"
               "                  16-bit frames); frame files of an earlier run in DIR are removed first,\n"
               "                  nothing else is touched\n"
               "  --frames N      frames to draw, %d to %d\n"
               "  --mode 0|1      scene mode: 0 draws back to front, 1 front to back with span coverage\n"
               "                  (default 1; 0 for the Direct3D drivers, which draw only scene mode 0)\n"
               "  --size WxH      frame size, width %d to %d, height %d to %d (default %dx%d); the window\n"
               "                  shows at most %dx%d, centred, so larger frames need the headless backend\n"
               "  --save A,B,...  frame numbers to write, 0 to %d (default: every 30th and the last)\n"
               "  -h, --help      this text\n"
               "\n"
               "Keys (in the window):\n"
               "  Escape          closes the window and ends the run\n"
               "\n"
               "Settings (environment variables; the README has the whole table):\n"
               "  VELMOR_BACKEND     headless or sdl; without it sdl when a display is there\n"
               "  VELMOR_FULLSCREEN  1 shows the window full screen\n"
               "  VELMOR_TIME_SCALE  runs the platform clock faster, and with it the frame pacing\n"
               "  VELMOR_DEBUG       1 copies debugger output to stderr\n"
               "A value that cannot be used is named in a warning on stderr, with what is used instead.\n"
               "\n"
               "Exit codes: 0 done, 1 a failure (driver, display or files), 2 a bad option.\n",
               kDisplayWidth, kDisplayHeight, 1, kMaxFrames, kMinSize, kMaxWidth, kMinSize, kMaxHeight,
               kDisplayWidth, kDisplayHeight, kDisplayWidth, kDisplayHeight, kMaxFrames - 1);
}

}  // namespace renderclient
