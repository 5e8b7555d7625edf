// A recording window class: every message a window of it receives is kept,
// and a test can answer chosen messages itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "velmor_testing/faults.h"
#include "velmor_testing/input.h"
#include "windows.h"

// One call of the window procedure with its arguments as they arrived. What wp or lp points to may
// be gone once the call returns, so a test that needs it must read it in Recorder::answer.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

// A single instance serves all recording windows, because a window procedure is a plain function
// without an object. UserTest::SetUp clears it before each test.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder r;
    return r;
  }
  std::vector<Seen> seen;
  // Returning true makes the value stored through the last argument the result of the message.
  // Returning false, or having no function set, passes the message to DefWindowProcA.
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> answer;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Recorder& r = Get();
    // Recorded before the answer runs, so messages caused by handling this one are listed after
    // it.
    r.seen.push_back({h, m, w, l});
    LRESULT result = 0;
    if (r.answer && r.answer(h, m, w, l, &result)) return result;
    return DefWindowProcA(h, m, w, l);
  }
  std::vector<UINT> MessagesOf(HWND h) const {
    std::vector<UINT> out;
    for (const Seen& s : seen) {
      if (s.hwnd == h) out.push_back(s.msg);
    }
    return out;
  }
  int Count(HWND h, UINT m) const {
    int n = 0;
    for (const Seen& s : seen) n += s.hwnd == h && s.msg == m;
    return n;
  }
};

class UserTest : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "C:\\velmor\\shell.exeRecordingClass";
  void SetUp() override {
    Recorder::Get().seen.clear();
    Recorder::Get().answer = nullptr;
    velmor::testing::ResetInput();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Recorder::Proc;
    wc.cbWndExtra = 4;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClass;
    RegisterClassExA(&wc);  // the first test of the process registers it
  }
  void TearDown() override {
    for (HWND h : made) {
      // Destroying a parent or an owner also destroys windows further down the list, so their
      // handles may already be dead.
      if (IsWindow(h)) DestroyWindow(h);
    }
    Pump();
    velmor::testing::ClearFailures();
  }
  HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, DWORD ex = 0, LPVOID param = nullptr,
            const char* cls = nullptr, const char* title = "", HMENU id = nullptr) {
    HWND hwnd = CreateWindowExA(ex, cls != nullptr ? cls : kClass, title, style, x, y, w, h, parent, id, nullptr,
                                param);
    if (hwnd != nullptr) made.push_back(hwnd);
    return hwnd;
  }
  // Dispatches everything the thread has now, input included.
  static int Pump() {
    MSG m;
    int n = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      // A leftover quit is dropped without being counted, so it does not stop the pump before the
      // queue is empty.
      if (m.message == WM_QUIT) continue;
      TranslateMessage(&m);
      DispatchMessageA(&m);
      ++n;
    }
    return n;
  }
  std::vector<HWND> made;
};
