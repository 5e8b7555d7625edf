// The table of backends and the one choice per process.
#include "backend/backend.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>

#include "backend/audio.h"
#include "backend/input_replay.h"
#include "common/setting_warning.h"
#include "common/settings.h"
#include "common/testing_export.h"
#include "velmor_platform.h"

namespace velmor::backend {

namespace {

// Picks one host backend for the process and answers questions that depend on it. Current makes
// the choice on its first call and keeps it, and CurrentAudioDevice then looks up the chosen
// backend's name in this same table, so picture and sound come from one entry. The screen-saver
// setters on Backend merge two independent flags into a single decision. DefaultMessageBoxAnswer
// stands apart and uses only its argument.
const Entry kBackends[] = {
    {"sdl", CreateSdl, SdlAudioDevice},
    {"headless", CreateHeadless, HeadlessAudioDevice},
};

// Null covers both an unknown name and a backend that could not start; Current calls Known to word
// the warning.
Backend* Create(const std::string& name) {
  for (const Entry& e : kBackends) {
    if (name == e.name && e.create != nullptr) return e.create();
  }
  return nullptr;
}

bool Known(const std::string& name) {
  for (const Entry& e : kBackends)
    if (name == e.name) return true;
  return false;
}

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as no display.
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

Backend& Current() {
  static Backend* chosen = [] {
    std::string wanted = Setting("BACKEND");
    Backend* b = nullptr;
    if (!wanted.empty()) {
      b = Create(wanted);
      if (b == nullptr)
        WarnSetting("BACKEND", wanted, Known(wanted) ? "that backend cannot start here" : "not a backend (headless or sdl)",
                    "using headless");
    } else if (DisplayAvailable()) {
      b = Create("sdl");
    }
    // Whatever could not start, the headless backend always can.
    if (b == nullptr) b = CreateHeadless();
    return b;
  }();
  // Scripted input starts with the first program that uses the display.
  StartInputReplay();
  // The replay starts outside the initializer above: a call back into Current while that static is
  // still being initialised would deadlock or be undefined.
  return *chosen;
}

void Backend::SetScreenSaverAllowed(bool allowed) {
  allowed_ = allowed;
  UpdateScreenSaver();
}

void Backend::SetExclusiveDisplay(bool exclusive) {
  exclusive_ = exclusive;
  UpdateScreenSaver();
}

bool Backend::ScreenSaverHeldOff() const { return heldOff_.load(); }

void Backend::UpdateScreenSaver() {
  // One decision at a time, so the host hears the changes in their order.
  std::lock_guard<std::mutex> hold(screenSaverLock_);
  bool off = !allowed_.load() || exclusive_.load();
  // The host is told only of a change: with the saver already disallowed, going exclusive leaves
  // the decision true and calls nothing. ApplyScreenSaver runs under the lock, so it must not call
  // either setter.
  if (heldOff_.exchange(off) != off) ApplyScreenSaver(off);
}

AudioDevice* CurrentAudioDevice() {
  static AudioDevice* device = [] {
    const std::string text = Setting("AUDIO");
    std::string setting = text;
    for (char& c : setting) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Returns before Current is called, so switching audio off does not itself choose a backend.
    if (setting == "off") return static_cast<AudioDevice*>(nullptr);
    if (!setting.empty() && setting != "on") WarnSetting("AUDIO", text, "not on or off", "using the backend's device");
    const std::string name = Current().Name();
    for (const Entry& e : kBackends) {
      if (name == e.name) return e.audio != nullptr ? e.audio() : nullptr;
    }
    return static_cast<AudioDevice*>(nullptr);
  }();
  return device;
}

int DefaultMessageBoxAnswer(UINT type) {
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},              // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},      // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},    // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},         // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},             // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL},   // MB_RETRYCANCEL
  };
  UINT kind = type & MB_TYPEMASK;
  if (kind > MB_RETRYCANCEL) kind = MB_OK;
  // The default-button bits select the column: MB_YESNOCANCEL | MB_DEFBUTTON2 gives row 3, column
  // 1, IDNO. Rows with fewer buttons repeat their last one, and a fourth-button default falls back
  // to the first.
  UINT which = (type & MB_DEFMASK) >> 8;
  if (which > 2) which = 0;
  return kButtons[kind][which];
}

}  // namespace velmor::backend

namespace velmor::testing {
VELMOR_TESTING_API const char* BackendName() { return velmor::backend::Current().Name(); }
VELMOR_TESTING_API bool ScreenSaverHeldOff() { return velmor::backend::Current().ScreenSaverHeldOff(); }
}  // namespace velmor::testing

VELMOR_API const char* PlatformBackendName(void) { return velmor::backend::Current().Name(); }
