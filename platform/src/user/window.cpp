// Window classes and windows: creation with its message sequence, the window
// tree and z-order, geometry, visibility, enabling, window words and
// destruction.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

#include "common/faults.h"
#include "user/user_internal.h"

namespace velmor::user {

namespace {

// Keeps classes and windows in one process-wide State and implements the calls that create, find,
// move, show and destroy them. A handle leads through a slot table to a Window, while one z-order
// list gives both stacking and the order of children. State is read and changed under UserLock,
// but messages go out through CallProc after the lock is released. A procedure may destroy its
// window, so code that goes on after a message looks the handle up again. Geometry and visibility
// changes only leave paint marks, which are used up later.
constexpr DWORD kErrorCannotFindClass = 1407;
constexpr DWORD kErrorChildWithoutParent = 1406;
constexpr size_t kMaxClassName = 255;
// The low 16 bits of a handle hold the slot index plus one. The last slot therefore gives 0xFFFE,
// which keeps 0xFFFF free for the desktop.
constexpr size_t kMaxWindows = 0xFFFE;
constexpr int kMaxExtraBytes = 40000;
// The desktop has a handle of its own that no created window can have.
const HWND kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFF));

// One place in the window table. The slot outlives its window and is used again, and the
// generation tells the successive windows apart.
struct Slot {
  std::unique_ptr<Window> window;
  // Forms the upper 16 bits of the handle. The first window in slot 0 is 0x10001; once that is
  // freed, the next one there is 0x20001, and the old handle no longer matches.
  uint16_t generation = 1;
};

// Classes and windows are held through unique_ptr, so a WindowClass or Window pointer stays good
// when its vector grows. A Slot reference does not survive growth of slots.
struct State {
  std::vector<std::unique_ptr<WindowClass>> classes;
  std::vector<Slot> slots;
  std::vector<size_t> freeSlots;
  std::vector<HWND> zorder;  // every live window, bottom to top
  // Atoms are handed out upwards and not reused after a class is unregistered. AddClass stops at
  // 0xFFFF, which leaves 16383 of them, none zero, so zero can mean failure.
  ATOM nextAtom = 0xC000;
};

State& S() {
  static State* s = new State;  // windows may be touched during static destruction
  return *s;
}

// A handle whose low word is zero wraps round to the largest size_t, which the bounds check in
// Find then rejects.
size_t SlotIndex(HWND hwnd) { return (reinterpret_cast<uintptr_t>(hwnd) & 0xFFFF) - 1; }

// Accepts either a name, compared without regard to case, or an atom passed in place of the
// pointer. The caller holds UserLock, and the pointer is good only until the class is
// unregistered.
WindowClass* FindClass(LPCSTR name) {
  if (name == nullptr) return nullptr;
  for (auto& c : S().classes) {
    if (IS_INTRESOURCE(name)) {
      if (c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))) return c.get();
    } else if (strcasecmp(c->name.c_str(), name) == 0) {
      return c.get();
    }
  }
  return nullptr;
}

// Checks and stores a copy of the prototype, so the caller may drop its own strings afterwards.
// Returns the new atom, or zero with the last error set.
ATOM AddClass(const WindowClass& proto) {
  std::lock_guard<AreaLock> hold(UserLock());
  if (proto.name.empty() || proto.name.size() > kMaxClassName || proto.proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (proto.windowExtra < 0 || proto.windowExtra > kMaxExtraBytes || proto.classExtra < 0 ||
      proto.classExtra > kMaxExtraBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Names are unique over the whole process, whatever the instance or the case: "Panel" blocks a
  // later "PANEL".
  if (FindClass(proto.name.c_str()) != nullptr) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  if (S().nextAtom == 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto c = std::make_unique<WindowClass>(proto);
  c->atom = S().nextAtom++;
  ATOM atom = c->atom;
  S().classes.push_back(std::move(c));
  return atom;
}

// The styles are tested from widest to narrowest and the first match counts. WS_CAPTION contains
// both the WS_DLGFRAME and WS_BORDER bits, so testing WS_BORDER first would give captioned windows
// 1 instead of 3. A thick frame with a client edge gives 4 + 2 = 6.
int FrameWidth(DWORD style, DWORD exStyle) {
  int w = 0;
  if ((style & WS_THICKFRAME) != 0) {
    w = 4;
  } else if ((style & WS_DLGFRAME) != 0) {
    w = 3;
  } else if ((style & WS_BORDER) != 0) {
    w = 1;
  }
  if ((exStyle & WS_EX_CLIENTEDGE) != 0) w += 2;
  return w;
}

void RemoveFromZOrder(HWND hwnd) {
  auto& z = S().zorder;
  z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
}

// Top of its band: topmost windows stay above the others.
void PlaceOnTop(HWND hwnd) {
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  RemoveFromZOrder(hwnd);
  auto& z = S().zorder;
  // An ordinary top-level window goes just below the lowest topmost one, or to the end if there is
  // none. Children go straight to the end, since their place matters only relative to their
  // siblings.
  if (w->parent == nullptr && (w->exStyle & WS_EX_TOPMOST) == 0) {
    auto it = std::find_if(z.begin(), z.end(), [](HWND h) {
      Window* o = Find(h);
      return o != nullptr && o->parent == nullptr && (o->exStyle & WS_EX_TOPMOST) != 0;
    });
    z.insert(it, hwnd);
  } else {
    z.push_back(hwnd);
  }
}

// Frees the Window and makes its slot available again. The handle must be live and the lock held,
// because freeing twice would put the same index into freeSlots twice and let two windows claim
// one slot.
void FreeWindow(HWND hwnd) {
  size_t i = SlotIndex(hwnd);
  Slot& slot = S().slots[i];
  slot.window.reset();
  // The 16-bit counter wraps after 65535; zero is skipped so that the upper half of a handle is
  // never zero.
  if (++slot.generation == 0) slot.generation = 1;
  S().freeSlots.push_back(i);
  RemoveFromZOrder(hwnd);
}

// Moves a window and all its descendants by (dx, dy) on the screen.
void ShiftTree(HWND hwnd, int dx, int dy) {
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  // Children store screen coordinates too, so each rectangle below has to move by the same amount
  // or it would stay behind its parent.
  OffsetRect(&w->rect, dx, dy);
  for (HWND c : ChildrenOf(hwnd)) ShiftTree(c, dx, dy);
}

// Appends the window before its descendants, siblings from bottom to top. DestroyWindow walks the
// result backwards to reach children before parents.
void CollectTree(HWND hwnd, std::vector<HWND>* out) {
  out->push_back(hwnd);
  for (HWND c : ChildrenOf(hwnd)) CollectTree(c, out);
}

// Cuts one rectangle out of a region, leaving up to four pieces that do not overlap: full-width
// strips above and below, then what is left beside the cut. {0, 0, 100, 100} without {20, 30, 60,
// 70} gives {0, 0, 100, 30}, {0, 70, 100, 100}, {0, 30, 20, 70} and {60, 30, 100, 70}.
std::vector<RECT> SubtractRect(const std::vector<RECT>& region, const RECT& cut) {
  std::vector<RECT> out;
  for (const RECT& r : region) {
    RECT i;
    if (!IntersectRect(&i, &r, &cut)) {
      out.push_back(r);
      continue;
    }
    if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
  }
  return out;
}

// GDI's listener, registered at load.
std::atomic<void (*)(HWND)> g_windowFreed{nullptr};

}  // namespace

// There is room for one listener; a second registration replaces the first.
void RegisterWindowFreedListener(void (*listener)(HWND)) { g_windowFreed.store(listener); }

AreaLock& UserLock() {
  static auto* lock = new AreaLock(AreaLock::kUser, "the user lock");
  return *lock;
}

// Turns a handle into its Window, or null when it is stale or was never given out. The pointer may
// be used only while the lock is held, as another thread or a procedure could free the window
// afterwards.
Window* Find(HWND hwnd) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  // Bits above the low 32 take no part in the later comparison, so they must be zero here.
  // Widening to 64 bits first keeps the shift by 32 defined on a 32-bit build.
  if (v == 0 || hwnd == kDesktop || (uint64_t(v) >> 32) != 0) return nullptr;
  size_t i = SlotIndex(hwnd);
  auto& slots = S().slots;
  if (i >= slots.size()) return nullptr;
  Slot& slot = slots[i];
  if (slot.window == nullptr || ((v >> 16) & 0xFFFF) != slot.generation) return nullptr;
  return slot.window.get();
}

// Filters the whole z-order list and returns a copy, so callers may restack or free windows while
// they walk the result. The caller holds the lock.
std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> out;
  for (HWND h : S().zorder) {
    Window* w = Find(h);
    if (w != nullptr && w->parent == parent) out.push_back(h);
  }
  return out;
}

// Climbs the parents and stops at the first hidden one. A null window, or a parent that can no
// longer be found, counts as not visible.
bool IsVisibleNow(const Window* w) {
  while (w != nullptr) {
    if ((w->style & WS_VISIBLE) == 0) return false;
    if (w->parent == nullptr) return true;
    w = Find(w->parent);
  }
  return false;
}

bool IsEnabledNow(const Window* w) {
  while (w != nullptr) {
    if (!w->enabled) return false;
    if (w->parent == nullptr) return true;
    w = Find(w->parent);
  }
  return false;
}

// Takes the frame off each side and 18 more off the top for a caption. A captioned window at {100,
// 100, 300, 250} with frame width 3 has the client area {103, 121, 297, 247}. A window too small
// for its frame gets an empty area, not an inverted one.
RECT ClientRectScreen(const Window* w) {
  RECT r = w->rect;
  int f = FrameWidth(w->style, w->exStyle);
  r.left += f;
  r.top += f;
  r.right -= f;
  r.bottom -= f;
  // WS_CAPTION is two bits, so both must be present; a plain border alone shares one of them.
  if ((w->style & WS_CAPTION) == WS_CAPTION) r.top += 18;
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Follows parents only, not owners, so an owned pop-up is its own top level. Gives null for a dead
// handle.
HWND TopLevelOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w != nullptr && w->parent != nullptr) {
    hwnd = w->parent;
    w = Find(hwnd);
  }
  return w != nullptr ? hwnd : nullptr;
}

std::vector<RECT> VisibleRegion(HWND hwnd, bool clientOnly) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr || !IsVisibleNow(w)) return {};
  RECT area = clientOnly ? ClientRectScreen(w) : w->rect;
  // Clipped by the client areas of the parents.
  for (Window* p = w->parent != nullptr ? Find(w->parent) : nullptr; p != nullptr;
       p = p->parent != nullptr ? Find(p->parent) : nullptr) {
    RECT pc = ClientRectScreen(p);
    if (!IntersectRect(&area, &area, &pc)) return {};
  }
  std::vector<RECT> region{area};
  // Removes from the region each visible window that lies above base in the z-order and that keep
  // accepts. The list runs bottom to top, so these are the entries after base.
  auto above = [&](HWND base, auto&& keep) {
    auto& z = S().zorder;
    auto it = std::find(z.begin(), z.end(), base);
    if (it == z.end()) return;
    for (++it; it != z.end(); ++it) {
      Window* o = Find(*it);
      if (o != nullptr && keep(o) && IsVisibleNow(o)) region = SubtractRect(region, o->rect);
    }
  };
  // Top-level windows always clip each other.
  HWND top = TopLevelOf(hwnd);
  above(top, [](Window* o) { return o->parent == nullptr; });
  // Siblings and children as the styles ask.
  for (HWND h = hwnd; h != top;) {
    Window* cw = Find(h);
    if ((cw->style & WS_CLIPSIBLINGS) != 0) above(h, [&](Window* o) { return o->parent == cw->parent; });
    h = cw->parent;
  }
  if ((w->style & WS_CLIPCHILDREN) != 0) {
    for (HWND c : ChildrenOf(hwnd)) {
      Window* cw = Find(c);
      // The child's own bit is enough here, because the parent chain was found visible at the
      // start.
      if (cw != nullptr && (cw->style & WS_VISIBLE) != 0) region = SubtractRect(region, cw->rect);
    }
  }
  return region;
}

void InvalidateTree(HWND hwnd, bool erase) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  w->needNcPaint = true;
  w->needPaint = true;
  // Erasing adds up: a later call without erase does not cancel an earlier request that has not
  // been used yet.
  w->needErase = w->needErase || erase;
  for (HWND c : ChildrenOf(hwnd)) InvalidateTree(c, erase);
  WakeAll();
}

void InvalidateScreenArea(const RECT& area) {
  std::lock_guard<AreaLock> hold(UserLock());
  for (HWND h : S().zorder) {
    Window* w = Find(h);
    RECT i;
    // Only top-level windows are tested, but a hit marks the whole window and its tree, not just
    // the overlap. Hidden windows are passed over, which callers use by clearing WS_VISIBLE first.
    if (w != nullptr && w->parent == nullptr && IsVisibleNow(w) && IntersectRect(&i, &w->rect, &area)) {
      InvalidateTree(h, true);
    }
  }
}

// Copies the procedure pointer under the lock and calls it after the lock is gone, so the
// procedure may take locks or destroy the window. A dead handle gives 0, which senders cannot tell
// from a procedure that returned 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return 0;
    proc = w->proc;
  }
  return proc != nullptr ? proc(hwnd, msg, wp, lp) : 0;
}

// Tests and clears the mark under one lock, so of several callers only one gets true.
bool TakeErase(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr || !w->needErase) return false;
  w->needErase = false;
  return true;
}

void Validate(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w != nullptr) w->needPaint = false;
}

}  // namespace velmor::user

using namespace velmor::user;

// Classes ---------------------------------------------------------------------------

VELMOR_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  int64_t forced = 0;
  if (velmor::ShouldFail("RegisterClassExA", &forced)) return static_cast<ATOM>(forced);
  // The size field must match exactly, and the name must be a real string; an atom is refused
  // because it cannot name a new class.
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXA) || wc->lpszClassName == nullptr ||
      IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowClass c;
  c.name = wc->lpszClassName;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.classExtra = wc->cbClsExtra;
  c.windowExtra = wc->cbWndExtra;
  c.instance = wc->hInstance;
  c.icon = wc->hIcon;
  c.smallIcon = wc->hIconSm;
  c.cursor = wc->hCursor;
  c.background = wc->hbrBackground;
  if (wc->lpszMenuName != nullptr && !IS_INTRESOURCE(wc->lpszMenuName)) c.menuName = wc->lpszMenuName;
  return AddClass(c);
}

// Widens the older structure and hands it on, so the checks and forced failures of
// RegisterClassExA apply here too. The small icon stays null.
VELMOR_API ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof(ex);
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExA(&ex);
}

VELMOR_API BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
  std::lock_guard<AreaLock> hold(UserLock());
  WindowClass* c = FindClass(name);
  if (c == nullptr || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Each window keeps a plain pointer to its class, so the class must outlive its windows. One
  // that is still being destroyed counts until its slot is freed.
  for (auto& slot : S().slots) {
    if (slot.window != nullptr && slot.window->cls == c) {
      SetLastError(1412);  // the class still has windows
      return FALSE;
    }
  }
  auto& v = S().classes;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == c; }), v.end());
  return TRUE;
}

VELMOR_API BOOL WINAPI GetClassInfoExA(HINSTANCE, LPCSTR name, LPWNDCLASSEXA out) {
  std::lock_guard<AreaLock> hold(UserLock());
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WindowClass* c = FindClass(name);
  if (c == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->classExtra;
  out->cbWndExtra = c->windowExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hIconSm = c->smallIcon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  // The strings point into the stored class and are good only until it is unregistered.
  out->lpszMenuName = c->menuName.empty() ? nullptr : c->menuName.c_str();
  out->lpszClassName = c->name.c_str();
  // The atom doubles as the success value, since it is never zero.
  return static_cast<BOOL>(c->atom);
}

// Creation and destruction -------------------------------------------------------------

VELMOR_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateWindowExA", &forced)) return nullptr;
  // Runs before the lookup below, so that the system "BUTTON" class can be found even if the
  // program has registered nothing.
  RegisterSystemClasses();
  HWND hwnd;
  CREATESTRUCTA cs{};
  {
    std::lock_guard<AreaLock> hold(UserLock());
    WindowClass* cls = FindClass(className);
    if (cls == nullptr) {
      SetLastError(kErrorCannotFindClass);
      return nullptr;
    }
    Window* p = nullptr;
    // HWND_MESSAGE is treated as no parent, so p stays null and asking for WS_CHILD with it fails
    // below.
    if (parent != nullptr && parent != HWND_MESSAGE) {
      p = Find(parent);
      if (p == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if ((style & WS_CHILD) != 0 && p == nullptr) {
      SetLastError(kErrorChildWithoutParent);
      return nullptr;
    }
    if (S().freeSlots.empty() && S().slots.size() >= kMaxWindows) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // A default x also resets y, and a default width also sets the height. This has to come before
    // the clamping, because CW_USEDEFAULT is a large negative number that would otherwise become
    // zero.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = 640, height = 480;
    width = std::max(width, 0);
    height = std::max(height, 0);

    auto w = std::make_unique<Window>();
    w->cls = cls;
    w->title = windowName != nullptr ? windowName : "";
    w->style = style & ~WS_VISIBLE;  // shown once creation is through
    w->exStyle = exStyle;
    w->proc = cls->proc;
    // Rounds up to whole 4-byte words: 10 extra bytes give (10 + 3) / 4 = 3 words, reached at
    // indexes 0, 4 and 8.
    w->extra.assign(static_cast<size_t>((cls->windowExtra + 3) / 4), 0);
    w->instance = instance;
    w->thread = GetCurrentThreadId();
    w->enabled = (style & WS_DISABLED) == 0;
    // A child's position is relative to its parent's client area and is turned into screen
    // coordinates here. For other windows the parent argument only names an owner, and the owner
    // recorded is its top-level window.
    if ((style & WS_CHILD) != 0) {
      w->parent = parent;
      w->id = reinterpret_cast<LONG_PTR>(menu);
      RECT pc = ClientRectScreen(p);
      x += pc.left;
      y += pc.top;
    } else if (p != nullptr) {
      w->owner = TopLevelOf(parent);
    }
    w->rect = {x, y, x + width, y + height};

    size_t index;
    if (!S().freeSlots.empty()) {
      index = S().freeSlots.back();
      S().freeSlots.pop_back();
    } else {
      index = S().slots.size();
      S().slots.emplace_back();
    }
    Slot& slot = S().slots[index];
    // Generation 2 in slot index 4 gives 0x20005.
    hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(slot.generation) << 16 | (index + 1));
    w->handle = hwnd;
    slot.window = std::move(w);
    // Must come after the window is in its slot, because PlaceOnTop does nothing for a handle that
    // Find cannot resolve.
    PlaceOnTop(hwnd);

    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // x and y are screen coordinates by now; the procedure expects a child's position relative to
    // its parent, so the shift is undone.
    if ((style & WS_CHILD) != 0) {
      cs.x -= ClientRectScreen(p).left;
      cs.y -= ClientRectScreen(p).top;
    }
  }

  // The creation sequence: size limits (top-level windows), then the
  // non-client and client creation messages.
  if ((style & WS_CHILD) == 0) {
    MINMAXINFO mmi{};
    mmi.ptMaxSize = {640, 480};
    mmi.ptMaxTrackSize = {640, 480};
    CallProc(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  }
  // Zero means the procedure refuses the window. It is then freed directly, without WM_DESTROY or
  // WM_NCDESTROY.
  bool ok = CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return nullptr;  // destroyed by its own procedure
    w->created = ok;
    if (!ok) {
      FreeWindow(hwnd);
      return nullptr;
    }
  }
  RECT calc;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    calc = Find(hwnd)->rect;
  }
  CallProc(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
  // From here on a refusal goes through DestroyWindow, so the procedure gets the full destruction
  // messages for what it has set up.
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  RECT client;
  // Fails if the window was destroyed while it handled WM_CREATE.
  if (!GetClientRect(hwnd, &client)) return nullptr;
  CallProc(hwnd, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(cs.x, cs.y));
  if ((style & WS_CHILD) != 0 && (exStyle & WS_EX_NOPARENTNOTIFY) == 0) {
    CallProc(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(reinterpret_cast<uintptr_t>(menu))),
             reinterpret_cast<LPARAM>(hwnd));
  }
  // WS_VISIBLE was held back above, so ShowWindow sees a real change and sends WM_SHOWWINDOW. The
  // messages before it may have ended the window, hence the checks here and on return.
  if ((style & WS_VISIBLE) != 0 && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

VELMOR_API BOOL WINAPI DestroyWindow(HWND hwnd) {
  std::vector<HWND> tree, owned;
  RECT area{};
  bool wasVisible;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // A procedure may call DestroyWindow again from within WM_DESTROY; the mark set on the whole
    // tree makes that call return at once.
    if (w->destroying) return TRUE;
    CollectTree(hwnd, &tree);
    for (HWND h : tree) Find(h)->destroying = true;
    for (HWND h : S().zorder) {
      Window* o = Find(h);
      if (o != nullptr && o->owner == hwnd && !o->destroying) owned.push_back(h);
    }
    // Visibility and area are taken before the bit is cleared. With the bit off,
    // InvalidateScreenArea skips a top-level window that is going away and marks those it covered.
    wasVisible = IsVisibleNow(w);
    area = w->rect;
    w->style &= ~WS_VISIBLE;
  }
  // Owned windows go first, each with its own children.
  for (HWND h : owned) DestroyWindow(h);
  ForgetWindow(hwnd);
  if (wasVisible) InvalidateScreenArea(area);
  // WM_DESTROY to the window, then to its children; WM_NCDESTROY last.
  for (HWND h : tree) CallProc(h, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) CallProc(*it, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard<AreaLock> hold(UserLock());
    for (HWND h : tree) {
      PurgeWindowMessages(h);
      KillWindowTimers(h);
      // A procedure may have changed the tree in the meantime, and FreeWindow needs a live handle.
      if (Find(h) != nullptr) FreeWindow(h);
    }
  }
  // Called without the lock and after the slots are freed, so the listener can use a handle only
  // as a key, not to look the window up.
  if (auto listener = g_windowFreed.load()) {
    for (HWND h : tree) listener(h);
  }
  // Marks the area again, as painting during the messages above may have used up the first marks.
  if (wasVisible) InvalidateScreenArea(area);
  return TRUE;
}

// State ---------------------------------------------------------------------------------

VELMOR_API BOOL WINAPI IsWindow(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  // The desktop counts as a window here although Find gives null for it, so passing this test does
  // not promise a Window.
  return Find(hwnd) != nullptr || hwnd == kDesktop;
}

VELMOR_API BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  return w != nullptr && IsVisibleNow(w);
}

VELMOR_API BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  // Looks at the window's own flag only; IsEnabledNow also asks the parents.
  return w != nullptr && w->enabled;
}

// True at any depth below parent. A window is not its own child, and a null parent matches
// nothing.
VELMOR_API BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  while (w != nullptr && w->parent != nullptr) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

VELMOR_API HWND WINAPI GetParent(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A child's parent, or a pop-up's owner, as the platform reports them.
  if (w->parent != nullptr) return w->parent;
  // Only pop-ups report their owner here, whereas GetWindowLongPtrA with GWLP_HWNDPARENT gives it
  // for any window without a parent.
  return (w->style & WS_POPUP) != 0 ? w->owner : nullptr;
}

VELMOR_API HWND WINAPI GetDesktopWindow(void) { return kDesktop; }

namespace {

// The window's outer rectangle in screen coordinates, or its client area's size with the
// origin at 0,0. The desktop is the fixed 640x480 screen either way.
BOOL QueryWindowRect(HWND hwnd, LPRECT out, bool client) {
  if (out == nullptr) return FALSE;
  std::lock_guard<AreaLock> hold(UserLock());
  if (hwnd == kDesktop) {
    *out = {0, 0, 640, 480};
    return TRUE;
  }
  Window* w = Find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (client) {
    RECT c = ClientRectScreen(w);
    *out = {0, 0, c.right - c.left, c.bottom - c.top};
  } else {
    *out = w->rect;
  }
  return TRUE;
}

// Moves a point by the client origin of hwnd: sign -1 maps screen to client, +1 client to
// screen. The desktop's client origin is the screen's, so its points stay as they are.
BOOL ShiftByClientOrigin(HWND hwnd, LPPOINT pt, LONG sign) {
  if (pt == nullptr) return FALSE;
  std::lock_guard<AreaLock> hold(UserLock());
  if (hwnd == kDesktop) return TRUE;
  Window* w = Find(hwnd);
  if (w == nullptr) return FALSE;
  RECT c = ClientRectScreen(w);
  // With the client origin at (103, 121), sign -1 takes the screen point (110, 130) to (7, 9), and
  // +1 takes it back.
  pt->x += sign * c.left;
  pt->y += sign * c.top;
  return TRUE;
}

}  // namespace

VELMOR_API BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT out) { return QueryWindowRect(hwnd, out, false); }

VELMOR_API BOOL WINAPI GetClientRect(HWND hwnd, LPRECT out) { return QueryWindowRect(hwnd, out, true); }

VELMOR_API BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT pt) { return ShiftByClientOrigin(hwnd, pt, -1); }

VELMOR_API BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT pt) { return ShiftByClientOrigin(hwnd, pt, +1); }

VELMOR_API int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr || buffer == nullptr || max <= 0) return 0;
  // Leaves room for the terminator: "Options" with max 5 is stored as "Opti" and 4 is returned.
  // The title is read directly, without a message to the window.
  size_t n = std::min(w->title.size(), static_cast<size_t>(max - 1));
  std::memcpy(buffer, w->title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

VELMOR_API BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  // Goes through the window's procedure, so a replaced procedure can see or refuse the new text.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

// Window words ------------------------------------------------------------------------------

VELMOR_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      // The cast to LONG extends the sign, so a style with the top bit set, such as WS_POPUP,
      // comes back negative on a 64-bit build too.
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      break;
  }
  // Indexes count bytes in steps of 4, so 8 means extra[2]. Each word is pointer-wide, so
  // neighbouring indexes do not overlap even on a 64-bit build.
  if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= w->extra.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return w->extra[static_cast<size_t>(index / 4)];
}

VELMOR_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<AreaLock> hold(UserLock());
  Window* w = Find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // Zero is also a possible old value, so only the last error tells a failure from a success.
    return 0;
  }
  LONG_PTR old;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      if (value != 0) w->proc = reinterpret_cast<WNDPROC>(value);  // a window always has a procedure
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      // Just the stored bits change; no message is sent and nothing is marked for painting.
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    default:
      break;
  }
  if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= w->extra.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  old = w->extra[static_cast<size_t>(index / 4)];
  w->extra[static_cast<size_t>(index / 4)] = value;
  return old;
}

VELMOR_API LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

VELMOR_API LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
  // Window procedures are addresses: on a 64-bit build only the pointer-wide
  // call can set them.
  if (index == GWL_WNDPROC && sizeof(LONG_PTR) > sizeof(LONG)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

VELMOR_API LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Calls the given procedure without looking up the window, so a replacement procedure can pass
  // messages on to the one it replaced.
  return proc != nullptr ? proc(hwnd, msg, wp, lp) : 0;
}

// Showing, enabling, moving ----------------------------------------------------------------

VELMOR_API BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  bool wasVisible, show = cmd != SW_HIDE, topLevel;
  RECT area;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // The window's own bit, not whether it can be seen: a child of a hidden parent still counts as
    // shown.
    wasVisible = (w->style & WS_VISIBLE) != 0;
    topLevel = w->parent == nullptr;
    area = w->rect;
  }
  if (show != wasVisible) {
    // Sent before the bit changes and outside the lock. The procedure may destroy the window, so
    // it is looked up again.
    CallProc(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return wasVisible;
    if (show) {
      w->style |= WS_VISIBLE;
      InvalidateTree(hwnd, true);
    } else {
      // The bit goes first, so that a top-level window being hidden is not itself marked by the
      // next call.
      w->style &= ~WS_VISIBLE;
      InvalidateScreenArea(area);
    }
  }
  if (!show) {
    ForgetWindow(hwnd);
  } else if (topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE &&
             IsWindowEnabled(hwnd)) {
    SetActiveWindow(hwnd);
  }
  // Reports the earlier state, not success: showing a hidden window returns FALSE.
  return wasVisible ? TRUE : FALSE;
}

VELMOR_API BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return FALSE;
    wasDisabled = !w->enabled;
    // Nothing to change, so no message is sent. An enabled window with enable TRUE has false on
    // both sides and returns FALSE, its earlier disabled state.
    if (wasDisabled == !enable) return wasDisabled;
    w->enabled = enable != FALSE;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
  }
  if (!enable) {
    // A disabled window must not go on holding the mouse, whether it or a window below it has the
    // capture.
    HWND cap = GetCapture();
    if (cap != nullptr && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
  }
  CallProc(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

VELMOR_API BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  RECT before, after;
  POINT clientPos;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Kept before x and y become screen coordinates, because WM_MOVE reports a child's position
    // relative to its parent.
    clientPos = {x, y};
    if (w->parent != nullptr) {
      RECT pc = ClientRectScreen(Find(w->parent));
      x += pc.left;
      y += pc.top;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    before = w->rect;
    // The shift carries the children along, and the size is then set on this window alone. Moving
    // {100, 100, 300, 250} to (150, 120) at 100x80 first gives {150, 120, 350, 270}, then {150,
    // 120, 250, 200}.
    ShiftTree(hwnd, x - before.left, y - before.top);
    w->rect.right = x + width;
    w->rect.bottom = y + height;
    after = w->rect;
  }
  if (repaint) {
    // The old area is marked for what has been uncovered there, the window itself for its new
    // place.
    InvalidateScreenArea(before);
    InvalidateTree(hwnd, true);
  }
  if (before.left != after.left || before.top != after.top) {
    CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(clientPos.x, clientPos.y));
  }
  RECT client;
  GetClientRect(hwnd, &client);
  // Sent on each call, even when the size has not changed, unlike WM_MOVE.
  CallProc(hwnd, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  return TRUE;
}

VELMOR_API HWND WINAPI WindowFromPoint(POINT pt) {
  std::lock_guard<AreaLock> hold(UserLock());
  HWND found = nullptr;
  auto& z = S().zorder;
  // Walks from the top down, so the first hit is the window in front.
  for (auto it = z.rbegin(); it != z.rend() && found == nullptr; ++it) {
    Window* w = Find(*it);
    if (w != nullptr && w->parent == nullptr && IsVisibleNow(w) && PtInRect(&w->rect, pt)) found = *it;
  }
  if (found == nullptr) return nullptr;
  for (;;) {
    HWND next = nullptr;
    auto kids = ChildrenOf(found);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      Window* c = Find(*it);
      // Hidden and disabled children are passed over, so the point falls to a sibling below or to
      // the parent. The top-level window itself is not tested for being enabled.
      if ((c->style & WS_VISIBLE) != 0 && c->enabled && PtInRect(&c->rect, pt)) {
        next = *it;
        break;
      }
    }
    if (next == nullptr) return found;
    found = next;
  }
}

namespace velmor::user {

void BringToTop(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  HWND top = TopLevelOf(hwnd);
  if (top == nullptr) return;
  // The owner chain rises with it, owned windows stay above their owner.
  PlaceOnTop(top);
  // Works on a copy because PlaceOnTop edits the list. Raising the owned windows from bottom to
  // top keeps their order among themselves.
  for (HWND h : std::vector<HWND>(S().zorder)) {
    Window* o = Find(h);
    if (o != nullptr && o->owner == top) PlaceOnTop(h);
  }
}

std::vector<HWND> TopLevelWindows() {
  std::lock_guard<AreaLock> hold(UserLock());
  return ChildrenOf(nullptr);
}

// Windows of a thread, in painting order: bottom to top, parents first.
std::vector<HWND> PaintOrder(DWORD thread) {
  std::lock_guard<AreaLock> hold(UserLock());
  std::vector<HWND> all, out;
  // Collects all the trees before filtering, so a child whose parent belongs to another thread
  // still keeps its place.
  for (HWND top : ChildrenOf(nullptr)) CollectTree(top, &all);
  for (HWND h : all) {
    Window* w = Find(h);
    if (w != nullptr && w->thread == thread) out.push_back(h);
  }
  return out;
}

}  // namespace velmor::user
