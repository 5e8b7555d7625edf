// Test helpers over the platform's test-control API (see screen_harness.h).
#include "screen_harness.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "mmsystem.h"

#include "velmor_testing/display.h"
#include "velmor_testing/input.h"

namespace harness {

int LocateInFolder(void* context, char* name, char* path, size_t pathSize) {
  const std::string* folder = static_cast<const std::string*>(context);
  std::string base(name);
  base = base.substr(base.rfind('\\') + 1);
  std::string full = *folder + "/" + base;
  if (access(full.c_str(), R_OK) != 0) return 0;
  std::snprintf(path, pathSize, "%s", full.c_str());
  return 1;
}

void MovePointer(int x, int y) { velmor::testing::InjectMouseMove(x, y); }

void LeftButton(bool down) { velmor::testing::InjectMouseButton(VK_LBUTTON, down); }

void AltChord(UINT vk) {
  velmor::testing::InjectKey(VK_MENU, true);
  velmor::testing::InjectKey(vk, true);
  velmor::testing::InjectKey(vk, false);
  velmor::testing::InjectKey(VK_MENU, false);
}

namespace {

// Dispatches everything retrievable now; false when a WM_QUIT came (it is
// posted again for the caller's loop).
bool DispatchWaiting() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

std::atomic<int> g_eventTicks{0};  // outlives a tick still under way after the kill
void CALLBACK CountEventTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++g_eventTicks; }

}  // namespace

void PumpUntilIdle() {
  MSG msg;
  do {
    if (!DispatchWaiting()) return;
  } while (velmor::testing::PendingInput() != 0 || PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

void PumpPastTimer(UINT periodMs) {
  const UINT_PTR marker = SetTimer(nullptr, 0, 2 * periodMs, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == marker) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  KillTimer(nullptr, marker);
  if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
}

void AwaitTimerEventTicks() {
  g_eventTicks = 0;
  const UINT id = timeSetEvent(1, 0, CountEventTick, 0, TIME_PERIODIC);
  if (id == 0) {
    ADD_FAILURE() << "no timer event";
    return;
  }
  for (int i = 0; i < 20000 && g_eventTicks.load() < 2; ++i) Sleep(1);
  timeKillEvent(id);
  EXPECT_GE(g_eventTicks.load(), 2) << "the timer thread never ticked";
}

bool PumpUntil(const std::function<bool()>& done, DWORD maxMs) {
  DWORD end = GetTickCount() + maxMs;
  while (!done()) {
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) return false;
    if (!DispatchWaiting()) return done();
    Sleep(1);
  }
  return true;
}

COLORREF DisplayColour(int x, int y) { return velmor::testing::DisplayPixel(x, y); }

namespace {
Script* g_running = nullptr;
}

Script::Script(UINT periodMs) : period_(periodMs) {}

Script::~Script() {
  if (timer_ != 0) KillTimer(nullptr, timer_);
  if (g_running == this) g_running = nullptr;
}

void Script::Start() {
  g_running = this;
  next_ = 0;
  idleTicks_ = 0;
  timer_ = SetTimer(nullptr, 0, period_, &Script::OnTimer);
}

void CALLBACK Script::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  Script* self = g_running;
  if (self == nullptr) return;
  if (self->next_ >= self->steps_.size()) {
    // A loop still running long after the last step would hang the test:
    // end it with a quit of its own so that the failure shows.
    if (++self->idleTicks_ * self->period_ >= kGiveUpMs) {
      KillTimer(nullptr, self->timer_);
      self->timer_ = 0;
      PostQuitMessage(kGiveUpCode);
    }
    return;
  }
  // The step may run a nested loop; the index moves first so that a tick
  // inside it goes on with the next step instead of repeating this one.
  size_t step = self->next_++;
  self->steps_[step]();
}

}  // namespace harness
