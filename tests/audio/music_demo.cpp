// Plays one of the shell's menu tunes through the music stream on the
// process's audio device, written against the documented DirectSound API:
//
//   music_demo [tune] [seconds] [pause]
//
// tune: tz98bump2.wav, tz98bump3.wav (the default) or tz98bump6.wav, found
// by the shell's data file locator like the shell's cues
// ("..\data\music\<tune>", then the CD-ROM drives);
// seconds of playing (20 by default); pause between repetitions in seconds
// (0 by default; the shell's cues use 60). Exits with 0 after playing, 1
// when there is no sound device, 2 when the tune does not play.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/data_locator.h"
#include "core/module_context.h"
#include "dsound.h"
#include "music_stream.h"
#include "windows.h"

int main(int argc, char** argv) {
  std::string tune = argc > 1 ? argv[1] : "tz98bump3.wav";
  long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20;
  long pause = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
  if (seconds < 0 || seconds > 86400 || pause < 0 || pause > 3600) {
    std::fprintf(stderr, "usage: %s [tune] [seconds] [pause]\n", argv[0]);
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
    ModuleContext context;  // the CD-ROM drives; no window framework, so no prompt
    MusicStream stream;
    stream.SetSound(&sound);
    stream.SetLocator(&LocateGameFile, &context);
    std::string name = "..\\data\\music\\" + tune;
    if (stream.Play(name.c_str(), static_cast<int32_t>(pause)) != 1) {
      std::fprintf(stderr, "music_demo: %s does not play (set VELMOR_CDROM to the disc folder)\n", tune.c_str());
      result = 2;
    } else {
      Sleep(static_cast<DWORD>(seconds * 1000));
      stream.Stop();
    }
  }
  sound->Release();
  return result;
}
