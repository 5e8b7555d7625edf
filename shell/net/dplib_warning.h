// The "DPLIB Error" warning of DPLIB's message thread. The box is shown on a
// thread of its own, so that the message thread goes on draining while it
// is open and the program's exit never waits for a player to dismiss it.
// While a box is open, and for a few seconds after it closed, further
// failures raise no box: a flood of bad messages costs one dismissal, not
// one each.
#pragma once

#include <memory>

#include "windows.h"

class DPLIBWarning {
 public:
  using Presenter = int(WINAPI*)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
  // The pause after a box closed before another one may open (platform ms).
  static constexpr DWORD kQuietMs = 5000;

  DPLIBWarning();
  // Opens the box unless one is open or closed less than kQuietMs ago;
  // true when it opened one.
  bool Raise();
  bool IsOpen() const;
  // What shows the box: MessageBoxA, or a test's own that holds it open.
  void SetPresenter(Presenter presenter);

 private:
  struct State;
  static DWORD WINAPI BoxThread(LPVOID state);
  // Shared with an open box's thread, which may outlive this object.
  std::shared_ptr<State> itsState;
};
