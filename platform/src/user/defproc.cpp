// The default window procedure: frames and backgrounds, the Alt-key system
// commands, mouse activation through the parents, text, focus on activation.
#include <cstring>

#include "user/user_internal.h"

using namespace velmor::user;

namespace {

// Copies the styles and size under the lock and draws after letting it go. The rectangle starts at
// 0,0 because a window DC has its origin at the window's corner, not at the client area's.
void DrawFrame(HWND hwnd) {
  DWORD style, exStyle;
  RECT r;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return;
    style = w->style;
    exStyle = w->exStyle;
    r = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  bool border = (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) != 0;
  bool edge = (exStyle & WS_EX_CLIENTEDGE) != 0;
  if (!border && !edge) return;
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  // Draws one ring a pixel wide and then shrinks rr, so the next call draws just inside it. Right
  // and bottom are exclusive, hence the -1. The bottom-right colour is filled last and so takes
  // the corners that both colours touch.
  auto frame = [&](RECT& rr, COLORREF topLeft, COLORREF bottomRight) {
    HBRUSH tl = CreateSolidBrush(topLeft);
    HBRUSH br = CreateSolidBrush(bottomRight);
    RECT t = {rr.left, rr.top, rr.right, rr.top + 1}, l = {rr.left, rr.top, rr.left + 1, rr.bottom};
    RECT b = {rr.left, rr.bottom - 1, rr.right, rr.bottom}, g = {rr.right - 1, rr.top, rr.right, rr.bottom};
    FillRect(dc, &t, tl);
    FillRect(dc, &l, tl);
    FillRect(dc, &b, br);
    FillRect(dc, &g, br);
    DeleteObject(tl);
    DeleteObject(br);
    InflateRect(&rr, -1, -1);
  };
  if (border) {
    // The widest style wins. The first ring is black and the rest are gray, so WS_DLGFRAME gives
    // one black and two gray rings.
    int width = (style & WS_THICKFRAME) != 0 ? 4 : (style & WS_DLGFRAME) != 0 ? 3 : 1;
    frame(r, RGB(0, 0, 0), RGB(0, 0, 0));
    for (int i = 1; i < width; ++i) frame(r, RGB(192, 192, 192), RGB(192, 192, 192));
  }
  // r has already shrunk by the border, so the edge lies inside it: a thick frame with an edge
  // takes 4 + 2 = 6 pixels on each side.
  if (edge) {
    // A sunken edge: shadow above and left, light below and right.
    frame(r, RGB(128, 128, 128), RGB(255, 255, 255));
    frame(r, RGB(0, 0, 0), RGB(192, 192, 192));
  }
  ReleaseDC(hwnd, dc);
}

HBRUSH BackgroundOf(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  return w != nullptr && w->cls != nullptr ? w->cls->background : nullptr;
}

}  // namespace

VELMOR_API LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_NCPAINT:
      DrawFrame(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = BackgroundOf(hwnd);
      // 0 tells the sender that the background is still not erased.
      if (brush == nullptr) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wp), &client, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Retrieving WM_PAINT leaves needPaint set, so a window that draws nothing still has to go
      // through the begin and end pair, or the message would be generated again.
      if (BeginPaint(hwnd, &ps) != nullptr) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    // F4 alone can arrive here too, because ConvertKey makes system keys when no window has the
    // focus. Bit 29, set only while Alt is down, tells the two apart.
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window, as the system menu would.
      if (wp == VK_F4 && (lp & (1 << 29)) != 0) {
        HWND top;
        {
          std::lock_guard<AreaLock> hold(UserLock());
          top = TopLevelOf(hwnd);
        }
        if (top != nullptr) SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCHAR:
      if (wp == ' ') {
        HWND top;
        {
          std::lock_guard<AreaLock> hold(UserLock());
          top = TopLevelOf(hwnd);
        }
        if (top != nullptr) SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, ' ');
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are not part of it, so 0xF063 still counts as SC_CLOSE
      // (0xF060).
      if ((wp & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;  // there is no system menu to open
    case WM_MOUSEACTIVATE: {
      // A child asks its parent first; the first nonzero answer counts.
      HWND parent;
      {
        std::lock_guard<AreaLock> hold(UserLock());
        Window* w = Find(hwnd);
        parent = w != nullptr ? w->parent : nullptr;
      }
      if (parent != nullptr) {
        // Each parent with default handling asks its own parent in turn, so the question climbs to
        // the root. A 0 from above falls through to MA_ACTIVATE.
        LRESULT r = SendMessageA(parent, WM_MOUSEACTIVATE, wp, lp);
        if (r != 0) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != 0) {
        HWND focus = GetFocus();
        // A focus already inside the window stays where it is. SetFocus relies on this: it stores
        // the new focus before it activates the top-level window.
        if (focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
      }
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_SETTEXT: {
      std::lock_guard<AreaLock> hold(UserLock());
      Window* w = Find(hwnd);
      if (w == nullptr) return FALSE;
      w->title = lp != 0 ? reinterpret_cast<const char*>(lp) : "";
      return TRUE;
    }
    case WM_GETTEXT:
      return GetWindowTextA(hwnd, reinterpret_cast<LPSTR>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH: {
      std::lock_guard<AreaLock> hold(UserLock());
      Window* w = Find(hwnd);
      return w != nullptr ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_NCHITTEST: {
      // The coordinates are signed, so points left of or above the screen origin stay negative.
      POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT wr;
      if (!GetWindowRect(hwnd, &wr) || !PtInRect(&wr, pt)) return HTNOWHERE;
      ScreenToClient(hwnd, &pt);
      RECT cr;
      GetClientRect(hwnd, &cr);
      return PtInRect(&cr, pt) ? HTCLIENT : HTBORDER;
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
    default:
      return 0;
  }
}
