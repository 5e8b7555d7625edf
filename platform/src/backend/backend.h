// The host backends: where the visible picture goes, where input comes from,
// how system message boxes are shown. One backend per folder, registered in
// one table of {name, create}; the choice is made once per process.
#pragma once

#include "windows.h"

namespace velmor::backend {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  // Host events to input, the picture to the host. Called from message
  // retrieval and after flips; a backend ignores calls from threads it
  // cannot serve.
  virtual void Pump() = 0;
  // True when host events arrive only through Pump, so that waiting for
  // messages must wake up now and then to call it.
  virtual bool NeedsPolling() const = 0;
  virtual int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
  virtual void SetScreenSaverAllowed(bool allowed) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
};

struct Entry {
  const char* name;
  Backend* (*create)();  // null when the backend cannot start here
};

// The backend of this process, chosen at first use: VELMOR_BACKEND names
// one; without it, "sdl" when a display is available and SDL's video starts,
// else "headless".
Backend& Current();

Backend* CreateHeadless();
Backend* CreateSdl();

// The answer a message box of this type gives without a person: its default
// button.
int DefaultMessageBoxAnswer(UINT type);

}  // namespace velmor::backend
