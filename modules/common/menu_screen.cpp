// A menu screen of the sample game (see menu_screen.h).
#include "menu_screen.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "bitmap_controls.h"
#include "class_registry.h"
#include "module_support.h"
#include "screen_palette.h"
#include "window_object.h"

// The screen's window record: the framework's object first, so that the
// window's extra word leads to both.
struct ScreenObject {
  // ScreenProc casts the WindowObject pointer it gets from ForMessage straight to ScreenObject,
  // which works only while both start at the same address.
  WindowObject window;
  MenuScreen* screen = nullptr;
};

namespace {

constexpr char kScreenClass[] = "GameScreen";
constexpr char kButtonClass[] = "GameButton";
constexpr char kOrnamentClass[] = "GameOrnament";
// CS_OWNDC gives a window its own device context, whose colours and modes last from one paint to
// the next. Code that changes them while painting has to put them back, as DrawShadowText does.
constexpr uint32_t kClassStyle = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// Timers come after every paint the thread has waiting, so this one fires
// once the screen as it stands has been drawn.
constexpr UINT_PTR kAnnounceTimer = MenuScreen::kReservedTimers;
// The focus follows the pointer: the button under it is the focused one.
constexpr UINT_PTR kPointerTimer = MenuScreen::kReservedTimers + 1;
// At most about 25 looks at the pointer a second.
constexpr UINT kPointerPollMs = 40;

// Neither the record nor the window deletes the set. Close deletes both, and so does AddAnimation
// when it fails.
struct OrnamentObject {
  WindowObject window;
  AnimatedSet* set = nullptr;
};

LRESULT CALLBACK OrnamentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  // Without a record there is nothing to draw, so messages are dropped. WM_NCCREATE must still
  // reach the default procedure, because a zero answer to it makes the window's creation fail.
  if (object == nullptr) return message == WM_NCCREATE ? DefWindowProcA(hwnd, message, wParam, lParam) : 0;
  auto* ornament = reinterpret_cast<OrnamentObject*>(object);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RealizePaletteInto(object->palette, dc);
      if (ornament->set != nullptr) ornament->set->DrawCurrentFrame(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background as erased, so that the class's black brush does not flash between
      // two frames.
      return 1;
    case WM_DESTROY:
      // The set was started on this window, so it is stopped while the window still exists. Close
      // stops it again before deleting it.
      if (ornament->set != nullptr) ornament->set->Stop();
      return object->OnDestroy();
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

ClassEntry* Register(ModuleContext* context, FrameworkWndProc proc, const char* name, HBRUSH background) {
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  // The module's own library owns its classes. It stays mapped for the whole
  // run (the registry never forgets a class, so its procedure must stay).
  return context->classRegistry->RegisterWindowClass(kClassStyle, proc, 0, sizeof(LONG_PTR), context->instance, icon,
                                                     LoadCursorA(nullptr, IDC_ARROW), background, nullptr, name,
                                                     icon, context->moduleLibrary);
}

// In the coordinates of the screen window, with the right and bottom edges just outside the
// button, as GDI and PtInRect take them.
RECT ButtonRect(const BitmapButton* b) {
  return {b->fourState.x, b->fourState.y, b->fourState.x + b->fourState.width, b->fourState.y + b->fourState.height};
}

}  // namespace

bool MenuScreen::Open(ModuleContext* context, const char* title, uint32_t pictureId, MenuHandler* handler) {
  // Opening again first frees the previous screen. From here until the record is made object_ is
  // null, so after an early return AddButton and AddAnimation simply answer false.
  Close();
  if (context == nullptr || context->classRegistry == nullptr || handler == nullptr) return false;
  context_ = context;
  handler_ = handler;
  ShowGamePalette(context);
  ClassEntry* screenClass = Register(context, &ScreenProc, kScreenClass, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  buttonClass_ = Register(context, &BitmapButton::ContainerProc, kButtonClass,
                          static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ornamentClass_ = Register(context, &OrnamentProc, kOrnamentClass, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  if (screenClass == nullptr || buttonClass_ == nullptr || ornamentClass_ == nullptr) return false;

  object_ = new ScreenObject;
  // CreateFrameworkWindow can send messages to ScreenProc before it returns, so the record must
  // already lead back to this object.
  object_->screen = this;
  object_->window.palette = &context->palette;
  // A picture that does not load leaves the screen black, at full size.
  if (pictureId != 0 && !object_->window.record.LoadBitmapRecord(pictureId)) object_->window.record.id = 0;
  if (!object_->window.CreateFrameworkWindow(0, screenClass, title, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                             kScreenWidth, kScreenHeight, context->mainWindow, nullptr,
                                             context->instance)) {
    delete object_;
    object_ = nullptr;
    return false;
  }
  SetFocus(object_->window.window);
  // Records where the pointer rests now. FollowPointer acts on a change of position, so a pointer
  // that happens to lie over a button does not take the focus from the one the module chose.
  GetCursorPos(&pointer_);
  SetTimer(object_->window.window, kPointerTimer, kPointerPollMs, nullptr);
  return true;
}

void MenuScreen::Close() {
  // The windows go first, children included, because their procedures still use the records
  // deleted below. When the shell has already destroyed the window, IsWindow fails and just the
  // memory is left to free.
  if (object_ != nullptr && object_->window.window != nullptr && IsWindow(object_->window.window))
    DestroyWindow(object_->window.window);
  for (int i = 0; i < animationCount_; ++i) {
    animations_[i]->Stop();
    delete animations_[i];
    // The array holds void pointers, since the header does not know OrnamentObject. The cast back
    // is needed for delete to run the right destructor.
    delete static_cast<OrnamentObject*>(ornaments_[i]);
    animations_[i] = nullptr;
    ornaments_[i] = nullptr;
  }
  animationCount_ = 0;
  for (int i = 0; i < buttonCount_; ++i) delete buttons_[i].button;
  buttonCount_ = 0;
  focus_ = -1;
  delete object_;
  object_ = nullptr;
  handler_ = nullptr;
}

HWND MenuScreen::Window() const { return object_ != nullptr ? object_->window.window : nullptr; }

bool MenuScreen::AddButton(int id, uint32_t setId, const char* caption) {
  if (object_ == nullptr || buttonCount_ >= kMaxButtons) return false;
  auto* b = new BitmapButton;
  // The order matters: the button takes its position and size from the loaded set, which is why
  // zeros are passed for them. If either step fails nothing has entered the table, and the button
  // is deleted here.
  if (!b->fourState.LoadFourStateSet(setId) ||
      !b->CreateBitmapButton(0, static_cast<ClassEntry*>(buttonClass_), caption, BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE,
                             0, 0, 0, 0, Window(), nullptr, context_->instance)) {
    delete b;
    return false;
  }
  // No hover picture of its own (it would cover the caption): the focus
  // follows the pointer and shows in the highlighted state instead.
  b->SetMode(kModeNone);
  b->SetCaption(caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, 0, nullptr, RGB(255, 255, 255));
  b->container.Show(SW_SHOW);
  // The button enters the table before Focus is called, because Focus finds it there by its id.
  buttons_[buttonCount_++] = {id, b};
  if (focus_ < 0) Focus(id);
  return true;
}

// Returns -1 for an unknown id, which the callers turn into doing nothing. A module can therefore
// ignore a failed AddButton and still use the id later. With duplicate ids the first one added is
// found.
int MenuScreen::IndexOf(int id) const {
  for (int i = 0; i < buttonCount_; ++i)
    if (buttons_[i].id == id) return i;
  return -1;
}

void MenuScreen::SetCaption(int id, const char* caption) {
  int i = IndexOf(id);
  if (i < 0) return;
  BitmapButton* b = buttons_[i].button;
  // Hands the button's own format, position, font and colour back to it, so that just the text
  // changes.
  b->SetCaption(caption, b->captionFormat, b->captionX, b->captionY, b->captionFont, b->captionColour);
  InvalidateRect(b->pushButton, nullptr, FALSE);
}

void MenuScreen::SetEnabled(int id, bool enabled) {
  int i = IndexOf(id);
  // An unchanged state ends here, so a module may set every button again after each event without
  // needless repaints or moves of the focus.
  if (i < 0 || IsEnabled(id) == enabled) return;
  EnableWindow(buttons_[i].button->pushButton, enabled ? TRUE : FALSE);
  InvalidateRect(buttons_[i].button->pushButton, nullptr, FALSE);
  if (!enabled && focus_ == i) {
    ShowFocus(i, false);
    focus_ = -1;
    // Looks for the next enabled button in the order they were added, wrapping past the end. With
    // ten buttons and number 8 switched off, it tries 9, 0, 1 and so on. If none is enabled the
    // screen has no focus until a button is enabled again.
    for (int k = 1; k < buttonCount_ && focus_ < 0; ++k)
      if (IsEnabled(buttons_[(i + k) % buttonCount_].id)) Focus(buttons_[(i + k) % buttonCount_].id);
  } else if (enabled && focus_ < 0) {
    Focus(id);
  }
}

bool MenuScreen::IsEnabled(int id) const {
  int i = IndexOf(id);
  // The window itself holds the enabled state; the table keeps no copy that could disagree with
  // it.
  return i >= 0 && IsWindowEnabled(buttons_[i].button->pushButton);
}

void MenuScreen::ShowFocus(int index, bool focused) {
  if (index < 0 || index >= buttonCount_) return;
  BitmapButton* b = buttons_[index].button;
  b->SetCheckState(focused ? 1 : 0);
  InvalidateRect(b->pushButton, nullptr, FALSE);
}

void MenuScreen::Focus(int id) {
  int i = IndexOf(id);
  if (i < 0 || !IsEnabled(id) || i == focus_) return;
  // focus_ may be -1 here; ShowFocus ignores an index outside the table, so the first focus needs
  // no special case.
  ShowFocus(focus_, false);
  focus_ = i;
  ShowFocus(focus_, true);
}

int MenuScreen::Focused() const { return focus_ >= 0 ? buttons_[focus_].id : -1; }

void MenuScreen::MoveFocus(int dx, int dy) {
  if (focus_ < 0) return;
  RECT from = ButtonRect(buttons_[focus_].button);
  // Distances are measured between the centres of buttons, so a small arrow and a wide button
  // compare fairly.
  int fx = (from.left + from.right) / 2, fy = (from.top + from.bottom) / 2;
  int best = -1;
  long bestScore = LONG_MAX;
  for (int i = 0; i < buttonCount_; ++i) {
    if (i == focus_ || !IsEnabled(buttons_[i].id)) continue;
    RECT r = ButtonRect(buttons_[i].button);
    long ax = (r.left + r.right) / 2 - fx, ay = (r.top + r.bottom) / 2 - fy;
    // Only buttons that lie in the direction asked for; the nearest along
    // it wins, and a button off to the side counts as farther away.
    long along = dx != 0 ? ax * dx : ay * dy;
    // The sideways distance weighs three times as much. Going down, a button 47 below and 41 aside
    // scores 47 + 3 * 41 = 170 and beats one 214 straight below; 60 aside would make it 227 and
    // lose. Equal scores go to the button added first.
    long across = dx != 0 ? std::labs(ay) : std::labs(ax);
    if (along <= 0) continue;
    long score = along + 3 * across;
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  if (best >= 0) Focus(buttons_[best].id);
}

bool MenuScreen::AddAnimation(uint32_t setId) {
  if (object_ == nullptr || animationCount_ >= kMaxAnimations) return false;
  auto* set = new AnimatedSet;
  auto* ornament = new OrnamentObject;
  ornament->set = set;
  ornament->window.palette = &context_->palette;
  // The set must be loaded before the window is made, since the window is placed and sized from
  // it; the || keeps that order and skips the window when loading fails.
  if (!set->LoadAnimatedSet(setId) ||
      !ornament->window.CreateFrameworkWindow(0, static_cast<ClassEntry*>(ornamentClass_), "", WS_CHILD | WS_VISIBLE,
                                              set->x, set->y, set->width, set->height, Window(), nullptr,
                                              context_->instance)) {
    delete ornament;
    delete set;
    return false;
  }
  // Starting comes last because the animation needs a window to play in. After this the pair
  // enters the two arrays at the same index, which Close relies on.
  set->Start(ornament->window.window, 1, &context_->palette);
  animations_[animationCount_] = set;
  ornaments_[animationCount_] = ornament;
  ++animationCount_;
  return true;
}

void MenuScreen::SetPicture(uint32_t pictureId) {
  if (object_ == nullptr) return;
  BitmapRecord& record = object_->window.record;
  record.ReleaseBitmap();
  // A failed load counts as picture 0, as in Open, and the repaint is requested either way.
  if (pictureId != 0 && !record.LoadBitmapRecord(pictureId)) record.id = 0;
  Redraw();
}

void MenuScreen::Redraw() {
  // This marks the window as needing a paint and returns. Several calls while one message is
  // handled end in a single paint.
  if (Window() != nullptr) InvalidateRect(Window(), nullptr, FALSE);
}

void MenuScreen::AnnounceWhenDrawn(const char* moduleName, const char* note) {
  if (Window() == nullptr) return;
  // The module's name is kept as a pointer and must live until the timer fires, while the note is
  // copied and cut to 95 characters. A second call before then replaces the first note.
  announceModule_ = moduleName;
  std::snprintf(announceNote_, sizeof announceNote_, "%s", note);
  SetTimer(Window(), kAnnounceTimer, 1, nullptr);
}

void MenuScreen::OnTimer(UINT_PTR id) {
  if (id == kAnnounceTimer) {
    // A window timer repeats until it is killed, and this one is wanted once.
    KillTimer(Window(), kAnnounceTimer);
    // A null name means the note is already out, so a timer message that was still waiting does
    // not write it twice.
    if (announceModule_ != nullptr) ModuleNote(announceModule_, "%s", announceNote_);
    announceModule_ = nullptr;
    return;
  }
  if (id == kPointerTimer) {
    FollowPointer();
    return;
  }
  // Ids below the reserved range are the module's own; other ids from the range up are dropped.
  if (id < kReservedTimers && handler_ != nullptr) handler_->OnTimer(id);
}

void MenuScreen::FollowPointer() {
  POINT now;
  // The pointer is polled because its moves over a button go to that button's window, not to the
  // screen. An unmoved pointer changes nothing, so the arrow keys keep the focus they set. The
  // position is in display coordinates, and matches the button rectangles while the screen window
  // starts at the display's top left corner.
  if (!GetCursorPos(&now) || (now.x == pointer_.x && now.y == pointer_.y)) return;
  pointer_ = now;
  for (int i = 0; i < buttonCount_; ++i) {
    RECT r = ButtonRect(buttons_[i].button);
    if (PtInRect(&r, now) && IsEnabled(buttons_[i].id)) {
      Focus(buttons_[i].id);
      return;
    }
  }
}

void MenuScreen::OnPaint() {
  HWND hwnd = Window();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RealizePaletteInto(&context_->palette, dc);
  const BitmapRecord& record = object_->window.record;
  // WM_ERASEBKGND does nothing, so this paint has to cover the whole window itself, with the
  // picture or with black.
  if (record.bitmap != nullptr) {
    record.Draw(dc);
  } else {
    RECT all = {0, 0, kScreenWidth, kScreenHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  // After the background, so that the module's text lies on top. WS_CLIPCHILDREN keeps both from
  // drawing over the buttons.
  if (handler_ != nullptr) handler_->Paint(dc);
  EndPaint(hwnd, &ps);
}

void MenuScreen::OnKeyDown(UINT vk, bool repeat) {
  // Delete ends the game on every screen: the shell's main window takes it
  // (the screen, not the main window, has the keyboard).
  if (vk == VK_DELETE && context_ != nullptr) {
    PostMessageA(context_->mainWindow, WM_KEYDOWN, vk, 0);
    return;
  }
  // The module sees the key first, and a true answer stops it here. A screen with a text field can
  // so keep Space and the arrows from pressing or moving anything.
  if (handler_ == nullptr || handler_->OnKey(vk, repeat)) return;
  switch (vk) {
    case VK_UP: MoveFocus(0, -1); break;
    case VK_DOWN: MoveFocus(0, 1); break;
    case VK_LEFT: MoveFocus(-1, 0); break;
    case VK_RIGHT: MoveFocus(1, 0); break;
    case VK_TAB: {
      if (buttonCount_ == 0) break;
      bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      int start = focus_ < 0 ? 0 : focus_;
      for (int k = 1; k <= buttonCount_; ++k) {
        // Adding buttonCount_ - k steps back without a negative remainder: from button 0 of ten,
        // Shift+Tab first tries (0 + 9) % 10 = 9. The last step of the loop returns to the start,
        // so with one enabled button the focus stays.
        int i = (start + (back ? buttonCount_ - k : k)) % buttonCount_;
        if (IsEnabled(buttons_[i].id)) {
          Focus(buttons_[i].id);
          break;
        }
      }
      break;
    }
    case VK_RETURN:
    case VK_SPACE:
      // A key held down presses the button once, and one still held from the screen before does
      // not press anything here.
      if (!repeat && focus_ >= 0 && IsEnabled(buttons_[focus_].id)) handler_->OnButton(buttons_[focus_].id);
      break;
    default: break;
  }
}

void MenuScreen::OnNotification(WPARAM code, LPARAM button) {
  // The push button takes the keyboard on a click; the screen takes it back.
  if (code == kNotifyClicked || code == kNotifyReleased) SetFocus(Window());
  if (code != kNotifyClicked) return;
  for (int i = 0; i < buttonCount_; ++i) {
    // The notification carries the button's address, which is matched against the table to get the
    // module's id.
    if (reinterpret_cast<LPARAM>(buttons_[i].button) != button) continue;
    Focus(buttons_[i].id);
    // The handler may change or leave the screen, so the loop returns at once and does not touch
    // the table again.
    if (handler_ != nullptr) handler_->OnButton(buttons_[i].id);
    return;
  }
}

LRESULT CALLBACK MenuScreen::ScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  if (object == nullptr) return message == WM_NCCREATE ? DefWindowProcA(hwnd, message, wParam, lParam) : 0;
  MenuScreen* screen = reinterpret_cast<ScreenObject*>(object)->screen;
  switch (message) {
    case WM_PAINT:
      screen->OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_QUERYNEWPALETTE:
      return object->OnQueryNewPalette();
    case WM_KEYDOWN:
      // Bit 30 of lParam tells that the key was down before this message, which marks an
      // auto-repeat.
      screen->OnKeyDown(static_cast<UINT>(wParam), (lParam & (1 << 30)) != 0);
      return 0;
    case WM_CHAR:
      if (screen->handler_ != nullptr) screen->handler_->OnChar(static_cast<char>(wParam));
      return 0;
    case WM_TIMER:
      screen->OnTimer(wParam);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      // The coordinates are signed 16-bit values. The casts to short keep a point left of or above
      // the window negative: 0xFFFF becomes -1, not 65535.
      if (screen->handler_ != nullptr)
        screen->handler_->OnClick(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_USER:
      screen->OnNotification(wParam, lParam);
      return 0;
    case WM_DESTROY:
      return object->OnDestroy();
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void DrawShadowText(HDC dc, const char* text, RECT rect, COLORREF colour, UINT format) {
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(dc, RGB(0, 0, 0));
  RECT shadow = rect;
  OffsetRect(&shadow, 1, 1);
  // The shadow goes first so that the coloured text covers it. DT_NOPREFIX keeps an ampersand in a
  // name as a character instead of underlining the next one.
  DrawTextA(dc, text, -1, &shadow, format | DT_NOPREFIX);
  SetTextColor(dc, colour);
  DrawTextA(dc, text, -1, &rect, format | DT_NOPREFIX);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}

void DrawShadowTextAt(HDC dc, int x, int y, const char* text, COLORREF colour) {
  // Text is clipped to a box of 600 by 20 pixels, so a long line is cut, not wrapped.
  RECT r = {x, y, x + 600, y + 20};
  DrawShadowText(dc, text, r, colour, DT_LEFT | DT_SINGLELINE);
}
