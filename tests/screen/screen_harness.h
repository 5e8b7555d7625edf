// Test helpers over the platform's test-control API: real input through the
// headless backend, the visible display, and steps run from inside a modal
// message loop.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "windows.h"

namespace harness {

void MovePointer(int x, int y);
void LeftButton(bool down);
inline void Click(int x, int y) {
  MovePointer(x, y);
  LeftButton(true);
  LeftButton(false);
}
// Alt held while vk is pressed and released.
void AltChord(UINT vk);
// Dispatches the thread's messages until none is left to retrieve and the
// injected input has all become messages: what input and painting cause
// has happened. (A WM_QUIT is put back for the caller's loop.)
void PumpUntilIdle();
// Dispatches until a thread timer set now with twice `periodMs` fires, so
// that every window timer of `periodMs` on this thread has ticked at least
// once meanwhile (the earliest due timer is retrieved first).
void PumpPastTimer(UINT periodMs);
// Returns after two ticks of a 1 ms multimedia timer event set now. Timer
// events run one after another on the one timer thread, earliest first, so
// an event of 1 ms that was still set would have ticked meanwhile.
void AwaitTimerEventTicks();
// Dispatches until done() holds; false when it still does not after
// maxMs, a limit that only keeps a fault from hanging the test.
bool PumpUntil(const std::function<bool()>& done, DWORD maxMs = 20000);
// A bitmap locator over one fixture folder (context: a std::string with the
// folder): the file name after the last backslash, if it is readable there.
int LocateInFolder(void* context, char* name, char* path, size_t pathSize);
// The colour the display shows at (x, y) of the 640 x 480 screen.
COLORREF DisplayColour(int x, int y);

// Runs steps one after another from a thread timer, so that they run inside
// whatever message loop is dispatching (a modal loop included).
class Script {
 public:
  explicit Script(UINT periodMs = 20);
  ~Script();
  void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void Start();
  bool Finished() const { return next_ >= steps_.size(); }

  // A loop that outlives the last step by this long is ended with a quit.
  static constexpr UINT kGiveUpMs = 3000;
  static constexpr int kGiveUpCode = 99;

 private:
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  UINT idleTicks_ = 0;
  UINT period_;
  UINT_PTR timer_ = 0;
};

}  // namespace harness
