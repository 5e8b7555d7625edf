// Reads the platform settings the README lists, as programs read them: the
// backend (and, on SDL, its window settings), the clock, the debugger output,
// the drive map and the font; with "sound", the sound device and its capture;
// with "dplay", DirectPlay's faults and session enumeration; with "host",
// hosting a session. Prints the backend that started; the warnings about
// unusable values go to stderr.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <dplay.h>
#include <stdio.h>
#include <string.h>

#include <chrono>

#include "velmor_platform.h"

namespace {

bool Asked(int argc, char** argv, const char* what) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], what) == 0) return true;
  return false;
}

// The sound device, and its first mix (when the capture file is opened):
// a playing buffer's cursor moves once the device has mixed.
int Sound() {
  LPDIRECTSOUND sound = NULL;
  if (FAILED(DirectSoundCreate(NULL, &sound, NULL))) {
    printf("no sound\n");
    return 0;
  }
  sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL);
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwBufferBytes = 44100;
  desc.lpwfxFormat = &format;
  LPDIRECTSOUNDBUFFER buffer = NULL;
  int result = 0;
  if (FAILED(sound->CreateSoundBuffer(&desc, &buffer, NULL)) || FAILED(buffer->Play(0, 0, DSBPLAY_LOOPING))) {
    result = 4;
  } else {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    DWORD play = 0, write = 0;
    while (SUCCEEDED(buffer->GetCurrentPosition(&play, &write)) && play == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        result = 5;  // the device never mixed
        break;
      }
      Sleep(1);
    }
  }
  if (buffer != NULL) buffer->Release();
  sound->Release();
  return result;
}

BOOL CALLBACK Session(LPCDPSESSIONDESC2, LPDWORD, DWORD, LPVOID) { return FALSE; }

// DirectPlay reads its faults when made, the hosts and the port to ask when
// enumerating, the address to bind when hosting.
int Play(bool host) {
  LPDIRECTPLAY play = NULL;
  GUID provider = DPSPGUID_TCPIP;
  if (FAILED(DirectPlayCreate(&provider, &play, NULL))) return 6;
  IDirectPlay3A* play3 = NULL;
  if (FAILED(play->QueryInterface(IID_IDirectPlay3A, reinterpret_cast<LPVOID*>(&play3)))) return 7;
  DPSESSIONDESC2 desc = {};
  desc.dwSize = sizeof desc;
  desc.guidApplication = GUID{0x5e77ab1e, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
  play3->EnumSessions(&desc, 1, Session, NULL, DPENUMSESSIONS_AVAILABLE);
  if (host) {
    desc.dwMaxPlayers = 2;
    if (SUCCEEDED(play3->Open(&desc, DPOPEN_CREATE))) play3->Close();
  }
  play3->Release();
  play->Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  printf("backend %s\n", PlatformBackendName());
  fflush(stdout);
  timeGetTime();
  OutputDebugStringA("setting probe\n");
  char drives[256];
  GetLogicalDriveStringsA(sizeof drives, drives);
  HDC dc = CreateCompatibleDC(NULL);
  SIZE size;
  GetTextExtentPoint32A(dc, "probe", 5, &size);
  DeleteDC(dc);
  if (Asked(argc, argv, "sound")) {
    if (int failed = Sound()) return failed;
  }
  if (Asked(argc, argv, "dplay")) return Play(Asked(argc, argv, "host"));
  return 0;
}
