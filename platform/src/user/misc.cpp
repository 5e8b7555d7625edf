// Message boxes, system settings, icons and cursors, system colours,
// invalidation and rectangle helpers.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "backend/backend.h"
#include "common/faults.h"
#include "common/testing_export.h"
#include "user/user_internal.h"

using namespace velmor::user;

namespace {

// Answers small user-interface calls from fixed values, a few tables and the backend, without
// drawing anything. Message boxes and the screen saver setting are passed on to the backend, icon
// and cursor loads return handles from a process-wide table, and the invalidation calls set or
// clear paint marks on windows. UpdateWindow turns such marks into messages at once. The rectangle
// helpers keep no state, and window.cpp builds its clipping on them.
std::atomic<bool> g_screenSaverAllowed{true};

// Icons and cursors are never drawn on this platform (the display is full
// screen), but each name gets a handle of its own.
struct Resource {
  int kind;
};

// Builds a text key and returns the one Resource stored under it, so loading the same name twice
// gives the same pointer. With kind 1 and an instance at 4194304, number 32512 becomes
// "1:0:#32512", number 101 becomes "1:0:#101@4194304" and the name "APP" becomes "1:4194304:APP".
void* ResourceHandle(int kind, HINSTANCE instance, LPCSTR name) {
  static auto* lock = new std::mutex;
  static auto* table = new std::map<std::string, std::unique_ptr<Resource>>;
  std::string key = std::to_string(kind) + ":" +
                    std::to_string(IS_INTRESOURCE(name) ? 0 : reinterpret_cast<uintptr_t>(instance)) + ":" +
                    (IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name));
  // Resources of a module, by number, are told apart by the module too.
  if (IS_INTRESOURCE(name) && reinterpret_cast<uintptr_t>(name) < 32512) {
    key += "@" + std::to_string(reinterpret_cast<uintptr_t>(instance));
  }
  std::lock_guard<std::mutex> hold(*lock);
  auto& slot = (*table)[key];
  if (slot == nullptr) slot = std::make_unique<Resource>(Resource{kind});
  return slot.get();
}

}  // namespace

VELMOR_API int WINAPI MessageBoxA(HWND hwnd, LPCSTR text, LPCSTR caption, UINT type) {
  int64_t forced = 0;
  // A forced result skips the backend, so no box is shown.
  if (velmor::ShouldFail("MessageBoxA", &forced)) return static_cast<int>(forced);
  return velmor::backend::Current().ShowMessageBox(hwnd, text != nullptr ? text : "",
                                                   caption != nullptr ? caption : "Error", type);
}

VELMOR_API BOOL WINAPI MessageBeep(UINT) { return TRUE; }

VELMOR_API BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, PVOID out, UINT) {
  int64_t forced = 0;
  if (velmor::ShouldFail("SystemParametersInfoA", &forced)) return FALSE;
  switch (action) {
    case SPI_SETSCREENSAVEACTIVE:
      g_screenSaverAllowed = param != 0;
      velmor::backend::Current().SetScreenSaverAllowed(param != 0);
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      // A null target fails without setting a last error, unlike an unknown action.
      if (out == nullptr) return FALSE;
      *static_cast<BOOL*>(out) = g_screenSaverAllowed ? TRUE : FALSE;
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

VELMOR_API HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (name == nullptr) return nullptr;
  return static_cast<HICON>(ResourceHandle(1, instance, name));
}

VELMOR_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (name == nullptr) return nullptr;
  return static_cast<HCURSOR>(ResourceHandle(2, instance, name));
}

VELMOR_API DWORD WINAPI GetSysColor(int index) {
  switch (index) {
    case COLOR_BACKGROUND: return RGB(0, 128, 128);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_3DDKSHADOW: return RGB(0, 0, 0);
    case COLOR_BTNFACE:
    case COLOR_3DLIGHT: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return 0;
  }
}

VELMOR_API BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  if (hwnd == nullptr) {
    // Without a window, each visible top-level window that overlaps the 640x480 screen is marked,
    // with erasing whatever the erase argument says.
    InvalidateScreenArea({0, 0, 640, 480});
    return TRUE;
  }
  if (!IsWindow(hwnd)) return FALSE;
  // The whole window and what lies on it are painted again.
  InvalidateTree(hwnd, erase != FALSE);
  return TRUE;
}

VELMOR_API BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) {
  if (!IsWindow(hwnd)) return FALSE;
  // Clears needPaint for the whole window; pending erase and non-client marks stay.
  Validate(hwnd);
  return TRUE;
}

VELMOR_API BOOL WINAPI UpdateWindow(HWND hwnd) {
  bool nc, paint;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return FALSE;
    if (!IsVisibleNow(w)) return TRUE;
    // When both marks are set only WM_PAINT goes out, and needNcPaint stays set for later. The
    // flags are read under the lock, but the procedure is called after it is released.
    nc = w->needNcPaint && !w->needPaint;
    paint = w->needPaint;
    if (nc) w->needNcPaint = false;
  }
  if (nc) CallProc(hwnd, WM_NCPAINT, 1, 0);
  if (paint) CallProc(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

VELMOR_API BOOL WINAPI SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (r == nullptr) return FALSE;
  *r = {left, top, right, bottom};
  return TRUE;
}

VELMOR_API BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

VELMOR_API BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}

VELMOR_API BOOL WINAPI PtInRect(const RECT* r, POINT pt) {
  // Right and bottom edges lie outside: {0, 0, 10, 10} holds (9, 9) but not (10, 9).
  return r != nullptr && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

VELMOR_API BOOL WINAPI IsRectEmpty(const RECT* r) { return r == nullptr || r->left >= r->right || r->top >= r->bottom; }

VELMOR_API BOOL WINAPI IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // The result is built in a local first, so out may be the same rectangle as a or b;
  // VisibleRegion relies on this. Rectangles that only touch, such as {0, 0, 10, 10} and {10, 0,
  // 20, 10}, give left 10 and right 10, which counts as empty.
  RECT r = {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
            std::min(a->bottom, b->bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = {0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

namespace velmor::testing {
VELMOR_TESTING_API bool ScreenSaverActive() { return g_screenSaverAllowed.load(); }
}  // namespace velmor::testing
