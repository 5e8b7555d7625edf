// The system class "BUTTON": a push button that draws itself with its text,
// or asks its parent to draw it (BS_OWNERDRAW), tracks the pressed state
// under the mouse and reports a click with WM_COMMAND / BN_CLICKED when the
// button is released over itself.
#include <mutex>
#include <string>

#include "user/user_internal.h"

namespace velmor::user {

namespace {

// A copy of the window's fields taken under the user lock, so that painting and messages to the
// parent can go on after the lock is released.
struct ButtonState {
  HWND parent = nullptr;
  LONG_PTR id = 0;
  DWORD style = 0;
  bool pressed = false, enabled = true, focused = false;
  std::string text;
};

// Returns false when the window no longer exists, and leaves `out` as it was.
bool StateOf(HWND hwnd, ButtonState* out) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  out->parent = w->parent;
  out->id = w->id;
  out->style = w->style;
  out->pressed = w->pressed;
  out->enabled = IsEnabledNow(w);
  out->focused = GetFocus() == hwnd;
  out->text = w->title;
  return true;
}

// Repaints only when the flag really flips, so repeated mouse moves or key repeats cost no
// drawing. The lock ends before UpdateWindow because that call leads to WM_PAINT, whose handler
// takes the lock again through StateOf.
void SetPressed(HWND hwnd, bool pressed) {
  bool changed;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return;
    changed = w->pressed != pressed;
    w->pressed = pressed;
  }
  if (changed) {
    // Buttons show a state change at once.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  ButtonState b;
  if (!StateOf(hwnd, &b)) {
    EndPaint(hwnd, &ps);
    return;
  }
  RECT r;
  GetClientRect(hwnd, &r);
  // The button type is a number in the low bits, not a flag: BS_OWNERDRAW is 0x0B and shares bits
  // with BS_AUTOCHECKBOX (3), so the masked value must be compared whole.
  if ((b.style & BS_TYPEMASK) == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(b.id);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (b.pressed ? ODS_SELECTED : 0) | (b.enabled ? 0 : ODS_DISABLED) | (b.focused ? ODS_FOCUS : 0);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = r;
    // SendMessageA returns only after the parent has handled the message, so `dis` may live on the
    // stack.
    if (b.parent != nullptr) SendMessageA(b.parent, WM_DRAWITEM, static_cast<WPARAM>(b.id), reinterpret_cast<LPARAM>(&dis));
    EndPaint(hwnd, &ps);
    return;
  }
  // The parent is asked for colours; push buttons keep the system colours.
  if (b.parent != nullptr) SendMessageA(b.parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
  HBRUSH face = CreateSolidBrush(RGB(192, 192, 192));
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  HBRUSH shadow = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(dc, &r, face);
  FrameRect(dc, &r, black);
  RECT in = r;
  InflateRect(&in, -1, -1);
  if (b.pressed) {
    FrameRect(dc, &in, shadow);
  } else {
    // White and shadow edges never overlap: top and left stop one pixel short, leaving the shared
    // corners to the shadow. For a 75 by 23 button `in` is (1,1)-(74,22): top covers x 1 to 72 and
    // right covers x 73.
    RECT top = {in.left, in.top, in.right - 1, in.top + 1}, left = {in.left, in.top, in.left + 1, in.bottom - 1};
    RECT bottom = {in.left, in.bottom - 1, in.right, in.bottom}, right = {in.right - 1, in.top, in.right, in.bottom};
    FillRect(dc, &top, white);
    FillRect(dc, &left, white);
    FillRect(dc, &bottom, shadow);
    FillRect(dc, &right, shadow);
  }
  RECT text = r;
  if (b.pressed) OffsetRect(&text, 1, 1);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, b.enabled ? RGB(0, 0, 0) : RGB(128, 128, 128));
  DrawTextA(dc, b.text.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  DeleteObject(face);
  DeleteObject(black);
  DeleteObject(white);
  DeleteObject(shadow);
  EndPaint(hwnd, &ps);
}

// WM_COMMAND carries only the low 16 bits of the id: 0x10005 arrives as 5. The parent may destroy
// the button while handling it, so callers do nothing with the window afterwards.
void Click(HWND hwnd) {
  ButtonState b;
  if (!StateOf(hwnd, &b) || b.parent == nullptr) return;
  SendMessageA(b.parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(b.id), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

// Reads the old flag and, if `set`, stores `value` under one lock. On false `*tracking` is not
// written, so test the result first.
bool Tracking(HWND hwnd, bool* tracking, bool value, bool set) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  *tracking = w->tracking;
  if (set) w->tracking = value;
  return true;
}

}  // namespace

// Two flags describe a mouse press: `tracking` lasts from button down to release or loss of
// capture, while `pressed` is the drawn state and goes off whenever the pointer is dragged
// outside.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_LBUTTONDOWN: {
      bool was;
      Tracking(hwnd, &was, true, true);
      SetCapture(hwnd);
      SetFocus(hwnd);
      SetPressed(hwnd, true);
      return 0;
    }
    case WM_MOUSEMOVE: {
      bool tracking;
      if (!Tracking(hwnd, &tracking, false, false) || !tracking) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      SetPressed(hwnd, PtInRect(&r, pt) != FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      bool tracking;
      // Tracking is cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes finds no
      // press to cancel. A release without a tracked press is ignored.
      if (!Tracking(hwnd, &tracking, false, true) || !tracking) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      bool over = PtInRect(&r, pt) != FALSE;
      SetPressed(hwnd, false);
      if (GetCapture() == hwnd) ReleaseCapture();
      // Comes last, after the button is drawn raised and capture is released, so the parent's
      // handler starts from a finished press.
      if (over) Click(hwnd);
      return 0;
    }
    case WM_CAPTURECHANGED: {
      // Capture taken away mid-press: the press is cancelled.
      bool tracking;
      if (Tracking(hwnd, &tracking, false, true) && tracking) SetPressed(hwnd, false);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE) SetPressed(hwnd, true);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE) {
        ButtonState b;
        // A space released here but pressed while another window had the focus finds `pressed`
        // false and gives no click.
        if (StateOf(hwnd, &b) && b.pressed) {
          SetPressed(hwnd, false);
          Click(hwnd);
        }
      }
      return 0;
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETTEXT: {
      // The default handling comes first so that the repaint shows the new text.
      LRESULT r = DefWindowProcA(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case WM_SETFONT: {
      {
        std::lock_guard<AreaLock> hold(UserLock());
        Window* w = Find(hwnd);
        // Only the handle is kept; nothing here deletes the font.
        if (w != nullptr) w->font = reinterpret_cast<HGDIOBJ>(wp);
      }
      if (lp != 0) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<AreaLock> hold(UserLock());
      Window* w = Find(hwnd);
      return w != nullptr ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case BM_GETCHECK: {
      std::lock_guard<AreaLock> hold(UserLock());
      Window* w = Find(hwnd);
      return w != nullptr ? static_cast<LRESULT>(w->checked) : 0;
    }
    case BM_SETCHECK: {
      {
        std::lock_guard<AreaLock> hold(UserLock());
        Window* w = Find(hwnd);
        if (w != nullptr) w->checked = static_cast<UINT>(wp);
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case BM_GETSTATE: {
      ButtonState b;
      if (!StateOf(hwnd, &b)) return 0;
      std::lock_guard<AreaLock> hold(UserLock());
      Window* w = Find(hwnd);
      // The check value shares the result with the state bits: checked (1), pushed (4) and focused
      // (8) give 13. The window is looked up again because it may have gone since StateOf released
      // the lock; its check value then counts as 0.
      return static_cast<LRESULT>((w != nullptr ? w->checked : 0) | (b.pressed ? BST_PUSHED : 0) |
                                  (b.focused ? BST_FOCUS : 0));
    }
    case BM_SETSTATE:
      // Tracking stays untouched, so later mouse moves do not undo a state set this way.
      SetPressed(hwnd, wp != 0);
      return 0;
    case BM_CLICK:
      // Reports the click directly, without showing a press or moving the focus.
      Click(hwnd);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

void RegisterSystemClasses() {
  static std::once_flag once;
  // Later calls do nothing, and a concurrent caller waits until the class is registered.
  std::call_once(once, [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = ButtonProc;
    wc.lpszClassName = "BUTTON";
    RegisterClassExA(&wc);
  });
}

}  // namespace velmor::user
