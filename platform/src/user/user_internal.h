// The window manager's state: classes, windows, focus and capture, the
// thread queues and the raw input queue. One recursive lock guards it all;
// it is never held while a window procedure runs, so procedures may call
// anything, from any thread. What the user area offers the areas above it
// (GDI, DirectDraw) is declared here; it calls none of them, and feeds the
// backend's input sink (backend/input.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/area_lock.h"
#include "windows.h"

namespace velmor::user {

using velmor::AreaLock;

// The innermost area lock; the order is in common/area_lock.h.
AreaLock& UserLock();

// Called for each window as it is freed, after its messages and timers
// (GDI forgets the window's own device context). Registered at load.
void RegisterWindowFreedListener(void (*listener)(HWND));

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr, smallIcon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
  ATOM atom = 0;
  bool system = false;
};

struct Window {
  HWND handle = nullptr;
  WindowClass* cls = nullptr;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // top-level windows created with a parent
  RECT rect{};            // window rectangle in screen coordinates
  WNDPROC proc = nullptr;
  // Extra bytes as 4-byte words, each widened to pointer width so that a
  // word can hold an address on a 64-bit build.
  std::vector<LONG_PTR> extra;
  LONG_PTR id = 0;  // the child identifier given as the menu
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  DWORD thread = 0;
  bool enabled = true;
  bool created = false;    // WM_NCCREATE done
  bool destroying = false;
  // What the next paint must do.
  bool needNcPaint = false, needErase = false, needPaint = false;
  // The system BUTTON class keeps its state here.
  bool pressed = false, tracking = false;
  UINT checked = 0;
  HGDIOBJ font = nullptr;
};

// Lookups (under UserLock). Null for a handle that is not a live window.
Window* Find(HWND hwnd);
// Live windows: children in z-order bottom to top; null parent gives the
// top-level windows, bottom to top.
std::vector<HWND> ChildrenOf(HWND parent);
bool IsVisibleNow(const Window* w);  // visible along the parent chain
bool IsEnabledNow(const Window* w);  // enabled along the parent chain
RECT ClientRectScreen(const Window* w);
HWND TopLevelOf(HWND hwnd);

// The region a device context of the window may draw into, in screen
// coordinates: the window (or its client area) clipped by its parents, and
// without the top-level windows above it and, as their styles ask, without
// siblings and children.
std::vector<RECT> VisibleRegion(HWND hwnd, bool clientOnly);

// Marks the window and everything below it for repainting.
void InvalidateTree(HWND hwnd, bool erase);
// Marks for repainting every window that shows through the screen area.
void InvalidateScreenArea(const RECT& area);

// Calls the window's procedure (the lock must not be held).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Paint bookkeeping used by BeginPaint/EndPaint and DefWindowProc.
bool TakeErase(HWND hwnd);  // true once per paint when the background must be erased
void Validate(HWND hwnd);

// Input -------------------------------------------------------------------------
struct RawInput {
  enum Kind { kMove, kButton, kKey } kind;
  int x = 0, y = 0;
  int vk = 0;
  bool down = false;
  WPARAM keys = 0;  // MK_ flags at the time of the event
};
void QueueInput(const RawInput& input);
// Focus and capture bookkeeping when windows change.
void ForgetWindow(HWND hwnd);
// The system "BUTTON" class.
void RegisterSystemClasses();
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Queues --------------------------------------------------------------------------
struct ThreadQueue {
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  std::condition_variable_any wake;
};
ThreadQueue& QueueOf(DWORD thread);
void WakeAll();
void PurgeWindowMessages(HWND hwnd);
void KillWindowTimers(HWND hwnd);

}  // namespace velmor::user
