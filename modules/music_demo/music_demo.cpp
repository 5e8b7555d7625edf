// Plays one of the shell's menu tunes in a loop through the music stream on
// the process's audio device, written against the documented DirectSound
// API; a program a person runs to hear the music (the README offers it).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data_locator.h"
#include "core/module_context.h"
#include "dsound.h"
#include "music_stream.h"
#include "windows.h"

namespace {

// Turns up to three positional arguments into a tune, a playing time and a pause, then loops the
// tune on the default sound device. The reason for a bad argument is kept in one string, which
// main reports before it touches any sound. MusicStream is given the DirectSound pointer's address
// and LocateGameFile to find the tune with. Main sleeps for the playing time, stops the stream and
// releases the device last.
constexpr long kMaxSeconds = 86400;
constexpr long kMaxPause = 3600;

const char kHelp[] =
    "Usage: music_demo [--help] [TUNE [SECONDS [PAUSE]]]\n"
    "\n"
    "Plays one of the shell's menu tunes in a loop through the music stream.\n"
    "  TUNE     tz98bump2.wav, tz98bump3.wav (the default) or tz98bump6.wav, found as the\n"
    "           shell finds its cues: ..\\data\\music\\TUNE, then each CD-ROM drive\n"
    "  SECONDS  how long to play, 0 to 86400 (default 20; platform time)\n"
    "  PAUSE    seconds of silence between repetitions, 0 to 3600 (default 0; the\n"
    "           shell's cues use 60)\n"
    "\n"
    "Settings: VELMOR_CDROM (the disc folder, such as build/release/disc), VELMOR_BACKEND,\n"
    "VELMOR_AUDIO, VELMOR_AUDIO_CAPTURE (a WAV file of what was played), SDL_AUDIODRIVER,\n"
    "VELMOR_TIME_SCALE (see the README).\n"
    "\n"
    "Exit codes: 0 played, 1 no sound device, 2 a bad argument, 3 the tune does not play.\n";

// A whole number from 0 to max; false with the reason otherwise.
bool ParseCount(const char* what, const char* text, long max, long* out, std::string* why) {
  char* stop = nullptr;
  errno = 0;
  const long value = std::strtol(text, &stop, 10);
  // An empty text also leaves stop at the terminator, so it needs its own test. "12x" fails
  // because stop rests on the x, and a number too large for a long fails through errno, which
  // strtol sets but never clears.
  if (*text == '\0' || *stop != '\0' || errno != 0 || value < 0 || value > max) {
    *why = std::string(what) + " \"" + text + "\": not a whole number from 0 to " + std::to_string(max);
    return false;
  }
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tune = "tz98bump3.wav";
  long seconds = 20, pause = 0;
  std::string why;
  int positional = 0;
  for (int i = 1; i < argc && why.empty(); ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // A minus before a digit is let through, so "-5" for SECONDS gets the range message from
    // ParseCount and not the unknown option one.
    if (arg[0] == '-' && arg[1] != '\0' && !std::isdigit(static_cast<unsigned char>(arg[1]))) {
      why = std::string("unknown option '") + arg + "' (it takes none but --help)";
    } else if (positional == 0) {
      tune = arg;
      if (tune.empty() || tune.find_first_of("/\\") != std::string::npos)
        why = "TUNE \"" + tune + "\": a file name in the music folder, such as tz98bump3.wav";
    } else if (positional == 1) {
      // The return value can be ignored because a failure fills why, which ends the loop.
      ParseCount("SECONDS", arg, kMaxSeconds, &seconds, &why);
    } else if (positional == 2) {
      ParseCount("PAUSE", arg, kMaxPause, &pause, &why);
    } else {
      why = std::string("'") + arg + "': one argument too many (TUNE, SECONDS and PAUSE at most)";
    }
    ++positional;
  }
  if (!why.empty()) {
    std::fprintf(stderr, "music_demo: %s\n(music_demo --help says more)\n", why.c_str());
    return 2;
  }
  LPDIRECTSOUND sound = nullptr;
  HRESULT hr = DirectSoundCreate(nullptr, &sound, nullptr);
  if (FAILED(hr)) {
    std::fprintf(stderr, "music_demo: no sound device (DirectSoundCreate 0x%08X)\n", static_cast<unsigned>(hr));
    return 1;
  }
  sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL);
  int result = 0;
  {
    // The inner block destroys the stream, then the context, before sound is released below; the
    // stream was given the address of that pointer.
    ModuleContext context;  // the CD-ROM drives; no window framework, so no prompt
    MusicStream stream;
    stream.SetSound(&sound);
    stream.SetLocator(&LocateGameFile, &context);
    std::string name = "..\\data\\music\\" + tune;
    if (stream.Play(name.c_str(), static_cast<int32_t>(pause)) != 1) {
      std::fprintf(stderr, "music_demo: %s does not play (set VELMOR_CDROM to the disc folder)\n", tune.c_str());
      result = 3;
    } else {
      // At the limit of 86400 seconds this is 86,400,000 ms, which fits both a 32-bit long and a
      // DWORD. With 0 seconds Stop follows at once.
      Sleep(static_cast<DWORD>(seconds * 1000));
      stream.Stop();
    }
  }
  sound->Release();
  return result;
}
