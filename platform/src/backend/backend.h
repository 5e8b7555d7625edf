// The host backends: where the visible picture goes, where input comes from,
// how system message boxes are shown. One backend per folder, registered in
// one table of {name, create}; the choice is made once per process.
//
// A backend knows nothing of windows or surfaces. What it needs from the
// areas above it, they register with it: the picture to present
// (backend/display.h) and where host input goes (backend/input.h). A backend
// calls those interfaces holding none of its own locks, and never calls the
// Win32 API.
#pragma once

#include <atomic>
#include <mutex>

#include "windows.h"

namespace velmor::backend {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  // The registered display source has a new picture. Cheap and non-blocking:
  // called from any thread, under the DirectDraw lock.
  virtual void FrameReady() = 0;
  // The host window the display shows in, opened now if it is not open yet:
  // false when it cannot open (the reason is on stderr). A backend without
  // windows has nothing to open. Blocking: called holding no area lock.
  virtual bool OpenWindow() { return true; }
  virtual int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
  virtual void SetCursorVisible(bool visible) = 0;

  // The screen saver is held off while the system setting forbids it
  // (SPI_SETSCREENSAVEACTIVE) or while a program shows an exclusive display.
  void SetScreenSaverAllowed(bool allowed);
  void SetExclusiveDisplay(bool exclusive);
  bool ScreenSaverHeldOff() const;

 protected:
  // Carries out the screen-saver decision on the host (any thread).
  virtual void ApplyScreenSaver(bool heldOff) = 0;

 private:
  void UpdateScreenSaver();
  std::mutex screenSaverLock_;  // below every area lock
  std::atomic<bool> allowed_{true}, exclusive_{false}, heldOff_{false};
};

class AudioDevice;  // backend/audio.h

struct Entry {
  const char* name;
  Backend* (*create)();  // null when the backend cannot start here
  AudioDevice* (*audio)();  // the backend's audio device
};

// The backend of this process, chosen at first use: VELMOR_BACKEND names
// one; without it, "sdl" when a display is available and SDL's video starts,
// else "headless". Creating it takes no area lock.
Backend& Current();

Backend* CreateHeadless();
Backend* CreateSdl();

// The answer a message box of this type gives without a person: its default
// button.
int DefaultMessageBoxAnswer(UINT type);

}  // namespace velmor::backend
