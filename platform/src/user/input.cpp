// Input: the pointer and key state, the raw input queue that backends and
// tests fill, and its conversion into mouse and keyboard messages for the
// window under the pointer or with the focus. Also activation, focus and
// capture, which decide where input goes.
#include <array>
#include <atomic>

#include "backend/backend.h"
#include "backend/input.h"
#include "common/testing_export.h"
#include "kernel/clock.h"
#include "user/user_internal.h"

namespace velmor::user {

void BringToTop(HWND hwnd);
std::vector<HWND> TopLevelWindows();
void PostInputMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

namespace {

// Also bounds AltFlags, which holds two entries for each event, at 8192.
constexpr size_t kMaxPendingInput = 4096;

// One state for the whole process, not one for each thread, guarded by UserLock. The window
// handles may outlive their windows, so the getters pass them through Find before handing them
// out.
struct InputState {
  POINT cursor{0, 0};
  // Indexed by virtual key code, with the mouse buttons among the keys.
  std::array<bool, 256> down{};
  std::array<bool, 256> toggled{};
  std::deque<RawInput> pending;
  HWND focus = nullptr, active = nullptr, capture = nullptr;
  HCURSOR cursorShape = nullptr;
  int cursorCount = 0;
};

// Allocated once and never deleted, so it stays valid for threads that still run while the process
// shuts down. Callers hold UserLock while they use the reference.
InputState& In() {
  static InputState* s = new InputState;
  return *s;
}

// Runs beside the pending queue with two flags for each event: first whether Alt counted as held,
// then whether the key was already down. The two queues must be pushed, popped and cleared
// together, or later keys would read the flags of other events.
std::deque<bool>& AltFlags() {
  static std::deque<bool>* f = new std::deque<bool>;
  return *f;
}

// Reads the present key state, so QueueInput calls it after updating that state: a left press with
// Shift held gives MK_LBUTTON | MK_SHIFT, and the release that follows gives MK_SHIFT alone.
WPARAM MouseKeys() {
  InputState& s = In();
  WPARAM k = 0;
  if (s.down[VK_LBUTTON]) k |= MK_LBUTTON;
  if (s.down[VK_RBUTTON]) k |= MK_RBUTTON;
  if (s.down[VK_SHIFT]) k |= MK_SHIFT;
  if (s.down[VK_CONTROL]) k |= MK_CONTROL;
  return k;
}

// Scan codes of the keys a test or a host keyboard sends most, for lParam.
UINT ScanCode(int vk) {
  switch (vk) {
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL: return 0x1D;
    case VK_SHIFT: return 0x2A;
    case VK_MENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_DELETE: return 0x53;
    case VK_F4: return 0x3E;
    // Other keys report the low seven bits of their virtual key code instead of a hardware code:
    // F1 (0x70) gives 0x70.
    default: return static_cast<UINT>(vk) & 0x7F;
  }
}

// Each coordinate is cut to 16 bits. During a captured drag the pointer may be left of the window,
// where x = -5 becomes 0xFFFB, so the receiver has to read the halves as signed.
LPARAM Client(HWND hwnd, POINT screen) {
  ScreenToClient(hwnd, &screen);
  return MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
}

// A window with the capture gets the event wherever the pointer is, and without the check for a
// disabled window. Otherwise the window under the pointer gets it. The event is dropped when there
// is no such window.
void ConvertMouse(const RawInput& r) {
  POINT pt{r.x, r.y};
  HWND target = GetCapture();
  if (target == nullptr) {
    target = WindowFromPoint(pt);
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(target);
    // A disabled window, or one inside a disabled top-level window, gets no input.
    if (w == nullptr || !IsEnabledNow(w)) return;
  }
  if (r.kind == RawInput::kMove) {
    PostInputMessage(target, WM_MOUSEMOVE, r.keys, Client(target, pt));
    return;
  }
  // Any button other than the right one counts as the left one.
  UINT msg = r.vk == VK_RBUTTON ? (r.down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (r.down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
  if (r.down && GetCapture() == nullptr) {
    HWND top;
    {
      std::lock_guard<AreaLock> hold(UserLock());
      top = TopLevelOf(target);
    }
    // Sent rather than posted, because the answer decides what happens to the click. The
    // activation messages also run before the button message is queued. An answer of 0 activates
    // like MA_ACTIVATE, MA_NOACTIVATE still delivers the click, and the two "eat" answers drop the
    // press.
    LRESULT how = SendMessageA(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, msg));
    if (how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT || how == 0) {
      if (GetActiveWindow() != top) SetActiveWindow(top);
    }
    if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT) return;
  }
  PostInputMessage(target, msg, r.keys, Client(target, pt));
}

// Both flags were recorded when the key was queued. The present key state will not do here, since
// later events may have changed it before this one is converted.
void ConvertKey(const RawInput& r, bool alt, bool wasDown) {
  HWND target = GetFocus();
  // Alt itself and F10 are system keys even when Alt is not held.
  bool system = alt || r.vk == VK_MENU || r.vk == VK_F10;
  if (target == nullptr) {
    // Without a focus the active window gets the keys as system keys.
    target = GetActiveWindow();
    system = true;
  }
  if (target == nullptr) return;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(target);
    if (w == nullptr || !IsEnabledNow(w)) return;
  }
  UINT msg = system ? (r.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (r.down ? WM_KEYDOWN : WM_KEYUP);
  // The low word is the repeat count, fixed at 1, with the scan code from bit 16. Bit 29 means
  // Alt, bit 30 that the key was down before, bit 31 a release. A first Alt+F4 press gives
  // 0x203E0001, and letting go of Enter without Alt gives 0xC01C0001.
  DWORD lp = 1u | (ScanCode(r.vk) << 16);
  if (alt) lp |= 1u << 29;
  if (!r.down) {
    lp |= 1u << 30 | 1u << 31;
  } else if (wasDown) {
    lp |= 1u << 30;
  }
  PostInputMessage(target, msg, static_cast<WPARAM>(r.vk), static_cast<LPARAM>(lp));
}

}  // namespace

// Takes input from the host, from the test control and from SetCursorPos. It updates the key and
// pointer state at once but only stores the event, since the target window is chosen when the
// event is converted.
void QueueInput(const RawInput& input) {
  {
    std::lock_guard<AreaLock> hold(UserLock());
    InputState& s = In();
    // The asynchronous state follows the device at once; messages follow
    // when a thread retrieves them.
    bool alt = s.down[VK_MENU];
    bool wasDown = false;
    switch (input.kind) {
      case RawInput::kMove:
        s.cursor = {input.x, input.y};
        break;
      case RawInput::kButton:
        s.down[input.vk & 0xFF] = input.down;
        break;
      case RawInput::kKey: {
        int vk = input.vk & 0xFF;
        wasDown = s.down[vk];
        // Auto-repeat sends further presses without a release. Only the first one flips the
        // toggle, so holding Caps Lock down switches it once.
        if (input.down && !wasDown) s.toggled[vk] = !s.toggled[vk];
        s.down[vk] = input.down;
        // A left or right variant also drives its generic key, which is the one that MouseKeys,
        // the Alt flag and TranslateMessage look at.
        if (vk == VK_LSHIFT || vk == VK_RSHIFT) s.down[VK_SHIFT] = input.down;
        if (vk == VK_LCONTROL || vk == VK_RCONTROL) s.down[VK_CONTROL] = input.down;
        if (vk == VK_LMENU || vk == VK_RMENU) s.down[VK_MENU] = input.down;
        // Alt counts as held for its own press, and for its own release too, because the state
        // read above was still down.
        if (vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) alt = input.down || alt;
        break;
      }
    }
    RawInput stored = input;
    // The buttons and modifiers are recorded now, as they may have changed by the time the message
    // is made.
    stored.keys = MouseKeys();
    // A button event happens where the pointer is, whatever position the caller filled in. That is
    // why InjectClick moves the pointer first.
    if (input.kind == RawInput::kButton) {
      stored.x = s.cursor.x;
      stored.y = s.cursor.y;
    }
    // Moves in a row say only where the pointer ended up, as on the platform.
    if (stored.kind == RawInput::kMove && !s.pending.empty() && s.pending.back().kind == RawInput::kMove) {
      // The replaced move keeps its old pair of flags, so nothing is pushed to AltFlags here. This
      // also works when the queue is full.
      s.pending.back() = stored;
    } else if (s.pending.size() < kMaxPendingInput) {  // nobody reads input: drop, never grow
      s.pending.push_back(stored);
      AltFlags().push_back(alt);
      AltFlags().push_back(wasDown);
    }
  }
  // No thread owns raw input yet, so every thread with a queue is woken.
  WakeAll();
}

// Turns pending raw input into messages; true when there was any.
bool ConvertPendingInput() {
  // Takes one event at a time under the lock and converts it with the lock released, because
  // ConvertMouse may run window procedures. The result is true even when the events reached no
  // window, which only costs the caller a second look at its queue.
  bool any = false;
  for (;;) {
    RawInput r;
    bool alt, wasDown;
    {
      std::lock_guard<AreaLock> hold(UserLock());
      InputState& s = In();
      if (s.pending.empty()) return any;
      r = s.pending.front();
      s.pending.pop_front();
      alt = AltFlags().front();
      AltFlags().pop_front();
      wasDown = AltFlags().front();
      AltFlags().pop_front();
    }
    any = true;
    if (r.kind == RawInput::kKey) {
      ConvertKey(r, alt, wasDown);
    } else {
      ConvertMouse(r);
    }
  }
}

namespace {

// Host input from the backend: the same queue as the test control's.
class HostInput final : public backend::InputSink {
 public:
  // The result tells whether the event was taken. It is false only for a quit that found no active
  // window or could not be posted.
  bool Deliver(const backend::InputEvent& e) override {
    switch (e.kind) {
      case backend::InputEvent::kMove:
      case backend::InputEvent::kButton:
      case backend::InputEvent::kKey: {
        RawInput r{e.kind == backend::InputEvent::kMove     ? RawInput::kMove
                   : e.kind == backend::InputEvent::kButton ? RawInput::kButton
                                                            : RawInput::kKey};
        r.x = e.x;
        r.y = e.y;
        r.vk = e.vk;
        r.down = e.down;
        QueueInput(r);
        break;
      }
      case backend::InputEvent::kQuit: {
        // The host window stands for the program's own window: closing it
        // closes the window that owns the active one (a box over the main
        // window goes with it), so the first close ends the program.
        HWND target = nullptr;
        {
          std::lock_guard<AreaLock> hold(UserLock());
          // Leaves target at the last window of the owner chain: from an active box through its
          // owner, the main window, to no further owner gives the main window.
          for (Window* w = Find(In().active); w != nullptr; w = Find(w->owner)) target = w->handle;
        }
        return target != nullptr && PostMessageA(target, WM_CLOSE, 0, 0);
      }
      case backend::InputEvent::kFocus:
        if (!e.down) ReleaseButtons();
        break;
    }
    return true;
  }

  std::string Title() override {
    // Stays empty without an active window. A longer title is cut to 255 characters and the
    // terminator.
    char title[256] = "";
    HWND active = GetActiveWindow();
    if (active != nullptr) GetWindowTextA(active, title, sizeof(title));
    return title;
  }

 private:
  // The host tells nothing of a button let go after its window lost the
  // focus: release the ones still down, so no drag stays stuck.
  static void ReleaseButtons() {
    // The state is read under the lock, and the releases then take the normal queue, so the window
    // that has the capture sees an ordinary button-up message.
    bool left, right;
    {
      std::lock_guard<AreaLock> hold(UserLock());
      left = In().down[VK_LBUTTON];
      right = In().down[VK_RBUTTON];
    }
    for (int vk : {left ? VK_LBUTTON : 0, right ? VK_RBUTTON : 0}) {
      if (vk == 0) continue;
      RawInput r{RawInput::kButton};
      r.vk = vk;
      r.down = false;
      QueueInput(r);
    }
  }
};

// Initializing this constant registers the sink. Nothing reads its value.
[[maybe_unused]] const bool g_registered = [] {
  backend::RegisterInputSink(new HostInput);  // lives as long as the process
  return true;
}();

}  // namespace

// Retrieve asks this under the lock just before it sleeps, so that input queued after its last
// attempt does not go unnoticed.
bool PendingInputNow() {
  std::lock_guard<AreaLock> hold(UserLock());
  return !In().pending.empty();
}

// Takes the focus, capture and activation away from a window that is going away, and from its
// children. The window must still be known to Find, because its owner and its children are looked
// up here. Decisions are made under the lock and the messages follow after it.
void ForgetWindow(HWND hwnd) {
  HWND activate = nullptr;
  bool lostActive = false, lostFocus = false, lostCapture = false;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    InputState& s = In();
    auto inside = [&](HWND h) { return h != nullptr && (h == hwnd || IsChild(hwnd, h)); };
    lostFocus = inside(s.focus);
    lostCapture = inside(s.capture);
    lostActive = inside(s.active);
    if (lostCapture) s.capture = nullptr;
    if (lostActive) {
      // The owner, or else the topmost other visible window, becomes active.
      Window* w = Find(s.active);
      HWND owner = w != nullptr ? w->owner : nullptr;
      Window* o = Find(owner);
      // The owner qualifies even while it is disabled, unlike the windows searched below.
      if (o != nullptr && IsVisibleNow(o) && !o->destroying) {
        activate = owner;
      } else {
        auto tops = TopLevelWindows();
        // The list runs from bottom to top, so it is read backwards.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
          Window* t = Find(*it);
          if (*it != hwnd && t != nullptr && IsVisibleNow(t) && !t->destroying && t->enabled) {
            activate = *it;
            break;
          }
        }
      }
    }
  }
  if (lostCapture) CallProc(hwnd, WM_CAPTURECHANGED, 0, 0);
  // The focus goes first. With no focus left, the default WM_ACTIVATE handling of the next active
  // window takes it for itself.
  if (lostFocus) SetFocus(nullptr);
  if (lostActive) {
    {
      std::lock_guard<AreaLock> hold(UserLock());
      // Cleared beforehand so that SetActiveWindow finds no old window and sends the dying one no
      // deactivation messages.
      In().active = nullptr;
    }
    if (activate != nullptr) SetActiveWindow(activate);
  }
}

}  // namespace velmor::user

using namespace velmor::user;

// A child handle stands for its top-level window. The new state is stored before any message goes
// out, so a handler that calls GetActiveWindow sees the new window, and a SetFocus from the
// WM_ACTIVATE handler does not activate again.
VELMOR_API HWND WINAPI SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return nullptr;
    hwnd = TopLevelOf(hwnd);
    old = In().active;
    In().active = hwnd;
  }
  BringToTop(hwnd);
  if (old != hwnd) {
    if (old != nullptr) {
      CallProc(old, WM_NCACTIVATE, FALSE, 0);
      CallProc(old, WM_ACTIVATE, 0, reinterpret_cast<LPARAM>(hwnd));
    }
    CallProc(hwnd, WM_NCACTIVATE, TRUE, 0);
    CallProc(hwnd, WM_ACTIVATE, 1, reinterpret_cast<LPARAM>(old));
  }
  return old;
}

VELMOR_API HWND WINAPI GetActiveWindow(void) {
  std::lock_guard<AreaLock> hold(UserLock());
  return Find(In().active) != nullptr ? In().active : nullptr;
}

VELMOR_API HWND WINAPI GetForegroundWindow(void) { return GetActiveWindow(); }

VELMOR_API BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  // Checked here because a null from SetActiveWindow may also mean that no window was active
  // before.
  if (!IsWindow(hwnd)) return FALSE;
  SetActiveWindow(hwnd);
  return TRUE;
}

// Null takes the focus away from every window. A null result may mean failure or that nothing had
// the focus. A disabled window is refused without setting an error.
VELMOR_API HWND WINAPI SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    if (hwnd != nullptr) {
      Window* w = Find(hwnd);
      if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (!IsEnabledNow(w)) return nullptr;
    }
    old = Find(In().focus) != nullptr ? In().focus : nullptr;
    if (old == hwnd) return old;
    In().focus = hwnd;
  }
  if (hwnd != nullptr) {
    HWND top;
    {
      std::lock_guard<AreaLock> hold(UserLock());
      top = TopLevelOf(hwnd);
    }
    // Activation comes before the focus messages, so the window is already active when its
    // WM_SETFOCUS arrives.
    if (GetActiveWindow() != top) SetActiveWindow(top);
  }
  if (old != nullptr) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd != nullptr) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

VELMOR_API HWND WINAPI GetFocus(void) {
  std::lock_guard<AreaLock> hold(UserLock());
  return Find(In().focus) != nullptr ? In().focus : nullptr;
}

VELMOR_API HWND WINAPI SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    if (Find(hwnd) == nullptr) return nullptr;
    old = Find(In().capture) != nullptr ? In().capture : nullptr;
    In().capture = hwnd;
  }
  // Capturing again for the same window sends nothing.
  if (old != nullptr && old != hwnd) CallProc(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

VELMOR_API BOOL WINAPI ReleaseCapture(void) {
  HWND old;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    old = Find(In().capture) != nullptr ? In().capture : nullptr;
    // Cleared before the message goes out, so a handler that calls ReleaseCapture again finds no
    // capture and the calls end there.
    In().capture = nullptr;
  }
  if (old != nullptr) CallProc(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

VELMOR_API HWND WINAPI GetCapture(void) {
  std::lock_guard<AreaLock> hold(UserLock());
  return Find(In().capture) != nullptr ? In().capture : nullptr;
}

VELMOR_API BOOL WINAPI GetCursorPos(LPPOINT pt) {
  if (pt == nullptr) return FALSE;
  std::lock_guard<AreaLock> hold(UserLock());
  *pt = In().cursor;
  return TRUE;
}

VELMOR_API BOOL WINAPI SetCursorPos(int x, int y) {
  // Goes through the input queue like a move of the device: GetCursorPos reports the new place at
  // once, and the window there gets its WM_MOUSEMOVE later.
  RawInput r{RawInput::kMove};
  r.x = x;
  r.y = y;
  QueueInput(r);
  return TRUE;
}

VELMOR_API SHORT WINAPI GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::lock_guard<AreaLock> hold(UserLock());
  return In().down[static_cast<size_t>(vk)] ? static_cast<SHORT>(0x8000) : 0;
}

// The high bit means down and the low bit toggled. Both come from the present state, not from the
// state at the last message retrieved.
VELMOR_API SHORT WINAPI GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::lock_guard<AreaLock> hold(UserLock());
  SHORT v = In().down[static_cast<size_t>(vk)] ? static_cast<SHORT>(0x8000) : 0;
  if (In().toggled[static_cast<size_t>(vk)]) v |= 1;
  return v;
}

VELMOR_API int WINAPI ShowCursor(BOOL show) {
  int count;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    // The count starts at 0, so one hide gives -1 and hides the cursor. After two hides it takes
    // two shows to bring it back.
    count = In().cursorCount += show ? 1 : -1;
  }
  // The cursor shows while the display count is zero or more.
  velmor::backend::Current().SetCursorVisible(count >= 0);
  return count;
}

VELMOR_API HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  std::lock_guard<AreaLock> hold(UserLock());
  HCURSOR old = In().cursorShape;
  In().cursorShape = cursor;
  return old;
}

namespace velmor::testing {

VELMOR_TESTING_API void InjectMouseMove(int x, int y) {
  RawInput r{RawInput::kMove};
  r.x = x;
  r.y = y;
  QueueInput(r);
}

VELMOR_TESTING_API void InjectMouseButton(int vk, bool down) {
  RawInput r{RawInput::kButton};
  r.vk = vk == VK_RBUTTON ? VK_RBUTTON : VK_LBUTTON;
  r.down = down;
  QueueInput(r);
}

VELMOR_TESTING_API void InjectClick(int x, int y) {
  InjectMouseMove(x, y);
  InjectMouseButton(VK_LBUTTON, true);
  InjectMouseButton(VK_LBUTTON, false);
}

VELMOR_TESTING_API void InjectKey(UINT vk, bool down) {
  RawInput r{RawInput::kKey};
  r.vk = static_cast<int>(vk & 0xFF);
  r.down = down;
  QueueInput(r);
}

VELMOR_TESTING_API size_t PendingInput() {
  std::lock_guard<AreaLock> hold(UserLock());
  return In().pending.size();
}

// The focus, active window, capture and cursor count are left as they are.
VELMOR_TESTING_API void ResetInput() {
  std::lock_guard<AreaLock> hold(UserLock());
  InputState& s = In();
  s.pending.clear();
  AltFlags().clear();
  s.down.fill(false);
  s.toggled.fill(false);
  s.cursor = {0, 0};
}

VELMOR_TESTING_API int CursorCount() {
  std::lock_guard<AreaLock> hold(UserLock());
  return In().cursorCount;
}

}  // namespace velmor::testing
