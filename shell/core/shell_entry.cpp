// The start-up sequence, the message loop and the shutdown (see
// shell_entry.h).
#include "core/shell_entry.h"

#include <cstdlib>

#include "core/data_locator.h"
#include "core/main_window.h"
#include "core/module_types.h"
#include "core/shell_objects.h"
#include "dsound.h"
#include "message_loop.h"
#include "net/dpwrap.h"
#include "net/net_services.h"

namespace {

constexpr char kSemaphoreName[] = "VelmorKib98";
constexpr char kNoCdText[] = "Could not detect CD drive.";
constexpr char kNoCdCaption[] = "Velmor '98";
constexpr char kNoSoundText[] = "Unable to initialize Direct Sound.";
constexpr char kNoSoundCaption[] = "VELMOR'98 Error";
// Physical memory of this many megabytes or less is low memory.
constexpr SIZE_T kLowMemoryMegabytes = 16;

HANDLE g_semaphore = nullptr;

void AllowScreenSaver(BOOL allow) {
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, allow, nullptr, SPIF_SENDCHANGE);
}

// The screen saver and the semaphore are given back at the end of a run,
// and also when start-up stops half-way.
void RestoreSystem() {
  AllowScreenSaver(TRUE);
  if (g_semaphore != nullptr) CloseHandle(g_semaphore);
  g_semaphore = nullptr;
}

int AbandonStartUp(int result) {
  RestoreSystem();
  return result;
}

bool SetUpDisplay(HWND window) {
  return g_display.Create(window, 1) && g_display.SetMode(kMainWindowWidth, kMainWindowHeight, 8) &&
         g_display.CreateSurfaces();
}

int32_t ProbeLowMemory() {
  MEMORYSTATUS status = {};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return (status.dwTotalPhys >> 20) <= kLowMemoryMegabytes ? 1 : 0;
}

bool SetUpSound(HWND window) {
  IDirectSound*& sound = g_moduleContext.directSound;
  if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr)) || sound == nullptr) {
    sound = nullptr;
    return false;
  }
  if (FAILED(sound->SetCooperativeLevel(window, DSSCL_NORMAL))) {
    sound->Release();
    sound = nullptr;
    return false;
  }
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Bitmaps and music are found on the disc like every other data file.
  g_bitmapIndex.SetLocator(&LocateGameFile, &g_moduleContext);
  g_musicStream.SetLocator(&LocateGameFile, &g_moduleContext);

  g_moduleHost.SetExclusiveDisplay(1);
  if (g_moduleContext.cdDrives.count == 0) {
    MessageBoxA(nullptr, kNoCdText, kNoCdCaption, MB_OK);
    std::exit(0);
  }
  g_moduleContext.action.MusicEnabled = 0;
  ResetParameterStructures(&g_parameterStructures);

  // These failures end the program without a message; the debug output
  // says why (VELMOR_DEBUG=1).
  if (!CreateMainWindow(g_classRegistry, g_mainWindow, instance, &g_moduleHost)) {
    OutputDebugStringA("WinMain: the main window could not be created.\n");
    return 0;
  }
  HWND window = g_mainWindow.GetWindow();
  // Nothing in the shell waits on it; it only marks that the game runs.
  g_semaphore = CreateSemaphoreA(nullptr, 0, 1, kSemaphoreName);
  AllowScreenSaver(FALSE);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);

  if (!SetUpDisplay(window)) {
    OutputDebugStringA("WinMain: the exclusive 640 x 480 x 8 display could not be set up.\n");
    return AbandonStartUp(0);
  }
  g_moduleContext.instance = instance;
  g_moduleContext.mainWindow = window;
  g_moduleContext.classRegistry = &g_classRegistry;
  g_moduleContext.display = &g_display;
  g_moduleContext.LowMemory = ProbeLowMemory();
  FillNetServiceTable(&g_moduleContext.networkServices);
  DPWrapReset();

  if (!SetUpSound(window)) {
    MessageBoxA(nullptr, kNoSoundText, kNoSoundCaption, MB_OK | MB_ICONERROR);
    return AbandonStartUp(-1);
  }
  g_musicStream.SetSound(&g_moduleContext.directSound);

  // The main menu is entered before the first message is dispatched.
  g_moduleHost.HandleRequest(kTypeMainMenu);

  MSG last;
  RunMessageLoop(&last);

  // A module may end the program with the network still open: the
  // transport's threads would go on using g_dplib and the packet buffers
  // while the program's exit destroys them.
  g_moduleContext.networkServices.CloseProvider();
  RestoreSystem();
  g_musicStream.Stop();
  if (g_moduleContext.directSound != nullptr) g_moduleContext.directSound->Release();
  g_moduleContext.directSound = nullptr;
  return static_cast<int>(last.wParam);
}
