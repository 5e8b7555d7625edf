// The "DPLIB Error" warning box of DPLIB's message thread.
#include "net/dplib_warning.h"

#include <mutex>

#include "mmsystem.h"
#include "winuser.h"

// Raise claims the open flag under the lock and starts a detached thread; that thread shows the
// box through the presenter, then clears the flag and records the closing time that Raise tests
// for the quiet period. All of them reach this state through a shared_ptr, so the thread can
// finish after its DPLIBWarning is gone.
struct DPLIBWarning::State {
  std::mutex lock;
  Presenter presenter = &MessageBoxA;
  bool open = false;
  bool closedOnce = false;
  DWORD closedAt = 0;
};

DPLIBWarning::DPLIBWarning() : itsState(std::make_shared<State>()) {}

void DPLIBWarning::SetPresenter(Presenter presenter) {
  std::lock_guard<std::mutex> hold(itsState->lock);
  itsState->presenter = presenter != nullptr ? presenter : &MessageBoxA;
}

bool DPLIBWarning::IsOpen() const {
  std::lock_guard<std::mutex> hold(itsState->lock);
  return itsState->open;
}

bool DPLIBWarning::Raise() {
  {
    std::lock_guard<std::mutex> hold(itsState->lock);
    if (itsState->open) return false;
    // closedOnce keeps the initial closedAt of 0 from counting as a real closing time. The
    // unsigned difference survives a clock wrap: 0x00000100 - 0xFFFFFF00 is 512 ms, still quiet.
    if (itsState->closedOnce && timeGetTime() - itsState->closedAt < kQuietMs) return false;
    itsState->open = true;
  }
  auto* keep = new std::shared_ptr<State>(itsState);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &DPLIBWarning::BoxThread, keep, 0, &id);
  if (thread == nullptr) {
    // No thread took over keep, and the flag must drop again or no later failure could open a box.
    delete keep;
    std::lock_guard<std::mutex> hold(itsState->lock);
    itsState->open = false;
    return false;
  }
  CloseHandle(thread);  // nobody waits for the box
  return true;
}

DWORD WINAPI DPLIBWarning::BoxThread(LPVOID parameter) {
  std::shared_ptr<State> state = std::move(*static_cast<std::shared_ptr<State>*>(parameter));
  delete static_cast<std::shared_ptr<State>*>(parameter);
  Presenter presenter;
  {
    // The lock covers only the copy; held during the box, it would block Raise and IsOpen until
    // dismissal.
    std::lock_guard<std::mutex> hold(state->lock);
    presenter = state->presenter;
  }
  presenter(nullptr, "Error in DPLIB Message Thread Function", "DPLIB Error", MB_OK | MB_ICONWARNING);
  std::lock_guard<std::mutex> hold(state->lock);
  state->open = false;
  state->closedOnce = true;
  state->closedAt = timeGetTime();
  return 0;
}
