// Device contexts of windows and the paint bracket.
#include "common/faults.h"
#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

using namespace velmor::gdi;

// Hands out device contexts for windows and brackets the painting of one. BeginPaint lets the
// window draw its frame, opens a client DC as GetDC does, has the background erased through it and
// marks the window valid; EndPaint gives that DC back through ReleaseDC.
VELMOR_API HDC WINAPI GetDC(HWND hwnd) {
  int64_t forced = 0;
  if (velmor::ShouldFail("GetDC", &forced)) return nullptr;
  // No window: the screen as a whole.
  return OpenWindowDC(hwnd == nullptr ? GetDesktopWindow() : hwnd, true);
}

VELMOR_API HDC WINAPI GetWindowDC(HWND hwnd) {
  int64_t forced = 0;
  if (velmor::ShouldFail("GetWindowDC", &forced)) return nullptr;
  return OpenWindowDC(hwnd, false);
}

// Refuses memory and surface DCs with 0. A window's own DC reports success but stays registered,
// so its handle keeps working.
VELMOR_API int WINAPI ReleaseDC(HWND, HDC hdc) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr || dc->memory || dc->surfacePixels != nullptr) return 0;
  if (!dc->own) Unregister(hdc);
  return 1;
}

VELMOR_API HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (ps == nullptr || !IsWindow(hwnd)) return nullptr;
  bool nc;
  {
    std::lock_guard<AreaLock> hold(velmor::user::UserLock());
    velmor::user::Window* w = velmor::user::Find(hwnd);
    if (w == nullptr) return nullptr;
    nc = w->needNcPaint;
    // Cleared under the same lock that read it, so one request sends one WM_NCPAINT.
    w->needNcPaint = false;
  }
  // Sent after UserLock is dropped, since the window procedure may call GDI, whose lock must be
  // taken first.
  if (nc) SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  HDC dc = OpenWindowDC(hwnd, true);
  if (dc == nullptr) return nullptr;
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  GetClientRect(hwnd, &ps->rcPaint);
  if (velmor::user::TakeErase(hwnd)) {
    // A zero answer means the background was not erased, which fErase passes on to the caller.
    ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
  }
  velmor::user::Validate(hwnd);
  return dc;
}

VELMOR_API BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps == nullptr) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}
