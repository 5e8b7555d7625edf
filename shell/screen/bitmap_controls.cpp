// The bitmap controls: four-state picture sets, animated sets ticked by a
// multimedia timer, and the bitmap buttons drawn from them.
#include "bitmap_controls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap_index.h"
#include "screen_internal.h"
#include "windows.h"

namespace {

// A null text or a failed allocation gives null, which the button treats as having no text. The
// copy must be released with std::free, as SetCaption and the destructor do.
char* HeapCopy(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Stop spends this in Sleep(1) steps, so it really counts tries; a sleep may last longer than a
// millisecond and stretch the wait past two seconds.
constexpr int kStopWaitMs = 2000;

// Emptying the slot makes a repeated release harmless: the same release runs on every load and
// again in the destructor.
void DeleteBitmapSlot(HBITMAP& slot) {
  if (slot != nullptr) DeleteObject(slot);
  slot = nullptr;
}

void OffsetBy(RECT& r, int dx, int dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

}  // namespace

// FourStateSet ------------------------------------------------------------------

FourStateSet::FourStateSet() {
  // Null bitmap slots let the first load release nothing, and id 0 means that no set is loaded.
  // This holds only while every member is plain data.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  kind = kFourStateSetKind;
}

FourStateSet::~FourStateSet() { ReleaseBitmaps(); }

void FourStateSet::ReleaseBitmaps() {
  for (HBITMAP& slot : states) DeleteBitmapSlot(slot);
  for (HBITMAP& slot : spare) DeleteBitmapSlot(slot);
}

// The old pictures and the id go first, so a failed lookup leaves id 0 and the button then behaves
// as if it had no four-state set.
int FourStateSet::LoadFourStateSet(uint32_t newId) {
  ReleaseBitmaps();
  id = 0;
  BitmapIndex& index = ShellBitmapIndex();
  if (!index.IsLoaded()) return 0;
  uint8_t image[kFourStateSetImageSize];
  if (!index.Lookup(newId, sizeof(image), image)) return 0;
  id = newId;
  // The numbers are byte offsets in the stored record, which has the 32-bit layout of this struct.
  // Names start at 72 with 64 bytes each, so the name of state 2 is at 72 + 64 x 2 = 200.
  x = ImageWord(image, 8);
  y = ImageWord(image, 12);
  width = ImageWord(image, 16);
  height = ImageWord(image, 20);
  for (int s = 0; s < 4; ++s) CopyImageName(fileNames[s], image + 72 + 64 * s);
  bitmapWidth = bitmapHeight = 0;
  for (int s = 0; s < 4; ++s) {
    if (fileNames[s][0] == '\0') continue;
    int32_t w = 0, h = 0;
    states[s] = LoadLocatedBitmap(fileNames[s], &w, &h);
    if (s == 0 && states[0] != nullptr) {
      bitmapWidth = w;
      bitmapHeight = h;
    }
  }
  // The size of the state-0 file replaces the one in the record. Without that bitmap the set is 0
  // x 0, even when other states did load.
  width = bitmapWidth;
  height = bitmapHeight;
  return 1;
}

// States of 4 and above also fall back to state 0. Each picture is drawn with the state-0 size, so
// the four files should share one size.
void FourStateSet::DrawState(HDC target, uint32_t state) const {
  HBITMAP picture = state < 4 ? states[state] : nullptr;
  if (picture == nullptr) picture = states[0];
  DrawBitmapAt(target, picture, 0, 0, bitmapWidth, bitmapHeight);
}

// AnimatedSet -------------------------------------------------------------------

AnimatedSet::AnimatedSet() {
  // Everything before the timer is plain data; the timer constructs itself.
  std::memset(static_cast<void*>(this), 0, offsetof(AnimatedSet, timer));
  framePeriod = 0;
  drawAtOrigin = 0;
  palette = nullptr;
  kind = kAnimatedSetKind;
  timer.BeginPeriod();
}

AnimatedSet::~AnimatedSet() {
  // The tick reads the frames, the window and the palette from this object, so it has to be
  // stopped before anything it uses is released.
  Stop();
  timer.EndPeriod();
  ReleaseBitmaps();
}

void AnimatedSet::ReleaseBitmaps() {
  for (HBITMAP& slot : frames) DeleteBitmapSlot(slot);
}

// The id is set only after the frame count has been accepted. A refused record therefore leaves id
// 0 and frameCount 0, which Start and PlayOnce check before doing anything.
int AnimatedSet::LoadAnimatedSet(uint32_t newId) {
  // The period stays begun for the set's lifetime; a load only ends the
  // running animation.
  Stop();
  ReleaseBitmaps();
  currentFrame = 0;
  window = nullptr;
  palette = nullptr;
  id = 0;
  frameCount = 0;
  BitmapIndex& index = ShellBitmapIndex();
  if (!index.IsLoaded()) return 0;
  uint8_t image[kAnimatedSetImageSize];
  if (!index.Lookup(newId, sizeof(image), image)) return 0;
  int32_t count = ImageWord(image, 468);
  // 91 frame slots: a longer (or empty) sequence is refused.
  if (count < 1 || count > kMaxFrames) return 0;
  id = newId;
  x = ImageWord(image, 8);
  y = ImageWord(image, 12);
  width = ImageWord(image, 16);
  height = ImageWord(image, 20);
  CopyImageName(fileName, image + 396);
  frameCount = count;
  framePeriod = static_cast<uint32_t>(ImageWord(image, 484));
  // Start hands the period to the timer and PlayOnce sleeps for it, so it is kept at 1 ms or more.
  if (framePeriod == 0) framePeriod = 1;
  drawAtOrigin = ImageWord(image, 488) != 0 ? 1 : 0;
  frameWidth = frameHeight = 0;
  const size_t digits = frameCount <= 100 ? 2 : 3;
  const size_t length = std::strlen(fileName);
  for (int32_t i = 0; i < frameCount; ++i) {
    // The number replaces the characters just before a four-character
    // extension; a name too short to hold them loads nothing.
    if (length < digits + 4) break;
    char name[64];
    std::memcpy(name, fileName, sizeof(name));
    char number[8];
    std::snprintf(number, sizeof(number), digits == 2 ? "%02d" : "%03d", static_cast<int>(i));
    // With "walk00.bmp" and 12 frames, length is 10 and digits is 2, so frame 7 is written at
    // offset 10 - 4 - 2 = 4 and gives "walk07.bmp". Only the digits are copied, without a
    // terminator, so the extension stays.
    std::memcpy(name + length - 4 - digits, number, digits);
    int32_t w = 0, h = 0;
    // A file that does not load leaves its slot null and the loop goes on. Only frame 0 sets the
    // size, which is then used for all frames.
    frames[i] = LoadLocatedBitmap(name, &w, &h);
    if (i == 0 && frames[0] != nullptr) {
      frameWidth = w;
      frameHeight = h;
    }
  }
  width = frameWidth;
  height = frameHeight;
  return 1;
}

// A frame outside the loaded sequence draws nothing, so an empty set can be drawn without a check
// by the caller.
void AnimatedSet::DrawFrame(HDC target, int32_t frame, bool atOrigin) const {
  if (frame < 0 || frame >= frameCount || frame >= kMaxFrames) return;
  DrawBitmapAt(target, frames[frame], atOrigin ? 0 : x, atOrigin ? 0 : y, frameWidth, frameHeight);
}

// The frame number is read atomically because Tick advances it from the timer's thread while the
// window's thread paints.
void AnimatedSet::DrawCurrentFrame(HDC target) const {
  int32_t frame = std::atomic_ref<const int32_t>(currentFrame).load();
  DrawFrame(target, frame, true);
}

// Runs on the timer's thread, with the set's address passed through user. A tick that finds
// another still drawing is dropped and the frame number does not move, so slow drawing slows the
// animation instead of skipping pictures.
void CALLBACK AnimatedSet::Tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  AnimatedSet* set = reinterpret_cast<AnimatedSet*>(user);
  std::atomic_ref<int32_t> busy(set->busy);
  int32_t idle = 0;
  // Busy (a tick still drawing) or stopped: this tick does nothing.
  if (!busy.compare_exchange_strong(idle, 1)) return;
  std::atomic_ref<int32_t> current(set->currentFrame);
  int32_t frame = current.load();
  HDC dc = GetDC(set->window);
  if (dc != nullptr) {
    RealizePaletteInto(set->palette, dc);
    set->DrawFrame(dc, frame, set->drawAtOrigin != 0);
    ReleaseDC(set->window, dc);
  }
  // Wraps to the start: with 12 frames, frame 11 gives 12, which becomes 0.
  int32_t next = frame + 1;
  if (next >= set->frameCount) next = 0;
  current.store(next);
  // Must stay the last access to the set. Once busy is back from 1 to 0, a waiting Stop can claim
  // the set and its owner may release the frames.
  busy.fetch_sub(1);
}

// Restarts the timer for a new target. currentFrame is left alone, so an animation stopped at
// frame 5 goes on from there; a load or PlayOnce sets it back to 0.
void AnimatedSet::Start(HWND target, uint32_t atOrigin, PaletteHolder* holder) {
  if (id == 0 || frameCount < 1) return;
  Stop();
  window = target;
  drawAtOrigin = atOrigin;
  palette = holder;
  // Stop left busy at -1, which makes each tick return at once. It has to be 0 before the timer
  // starts, or nothing would be drawn.
  std::atomic_ref<int32_t>(busy).store(0);
  timer.StartEvent(framePeriod, &AnimatedSet::Tick, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
}

void AnimatedSet::Stop() {
  timer.KillEvent();
  // Instead of sleeping two periods and hoping, wait for a tick in progress
  // and mark the set stopped, so that no tick draws once this returns.
  // A tick that cannot finish (its window's drawing held up for good) must
  // not hang the owner: after a bounded wait stop behaves as a plain kill.
  std::atomic_ref<int32_t> state(busy);
  for (int waited = 0; waited < kStopWaitMs; ++waited) {
    // A failed exchange overwrites idle with the value found, so it is reset on each pass. Finding
    // -1 means the set was already stopped, which lets Stop be called repeatedly; finding 1 means
    // a tick is drawing.
    int32_t idle = 0;
    if (state.compare_exchange_strong(idle, -1) || idle < 0) return;
    Sleep(1);
  }
}

// Plays the sequence on the calling thread and returns only when it is over: 12 frames at 50 ms
// block the caller for at least 600 ms, with no messages handled meanwhile.
void AnimatedSet::PlayOnce(HWND target, uint32_t atOrigin, PaletteHolder* holder) {
  if (id == 0 || frameCount < 1 || target == nullptr) return;
  for (int32_t i = 0; i < frameCount; ++i) {
    HDC dc = GetDC(target);
    if (dc != nullptr) {
      RealizePaletteInto(holder, dc);
      DrawFrame(dc, i, atOrigin != 0);
      ReleaseDC(target, dc);
    }
    Sleep(framePeriod);
  }
  std::atomic_ref<int32_t>(currentFrame).store(0);
}

// BitmapButton ------------------------------------------------------------------

BitmapButton::BitmapButton()
    : hasText(1),
      text(nullptr),
      previousProc(nullptr),
      pushButton(nullptr),
      // A button face that can be read until the owner picks its colours.
      textColour(RGB(0, 0, 0)),
      backgroundColour(RGB(192, 192, 192)),
      backgroundBrush(nullptr),
      lastState(kStateNormal),
      hovering(0),
      checkState(0),
      mode(kModeNone),
      caption(nullptr),
      captionFormat(0),
      captionX(0),
      captionY(0),
      captionFont(nullptr),
      captionColour(RGB(255, 255, 255)) {}

// Destroying the container sends WM_DESTROY through ContainerProc, which still uses the members,
// so this comes before the frees. DestroyWindow works only on the thread that created the window,
// so the button must be deleted there.
BitmapButton::~BitmapButton() {
  // A window still alive would reach this record after it is gone.
  if (container.window != nullptr && IsWindow(container.window)) DestroyWindow(container.window);
  animated.Stop();
  std::free(text);
  std::free(caption);
  if (backgroundBrush != nullptr) DeleteObject(backgroundBrush);
}

// Nothing is repainted here; the colours take effect at the next WM_CTLCOLORBTN.
void BitmapButton::SetColours(COLORREF textColor, COLORREF backgroundColor) {
  textColour = textColor;
  backgroundColour = backgroundColor;
}

// The text is copied but the font set is only pointed to, so it must outlive its use here. The new
// caption shows at the next redraw.
void BitmapButton::SetCaption(const char* newCaption, UINT format, int32_t dx, int32_t dy, FontSet* fontSet,
                              COLORREF colour) {
  std::free(caption);
  caption = HeapCopy(newCaption);
  captionFormat = format;
  captionX = dx;
  captionY = dy;
  captionFont = fontSet;
  captionColour = colour;
}

PaletteHolder* BitmapButton::ParentPalette() const {
  return container.parentObject != nullptr ? container.parentObject->palette : nullptr;
}

// Posting returns before the parent has seen the message. Since lParam carries the button's
// address, the button must still exist when the parent handles it.
void BitmapButton::Notify(WPARAM code) {
  PostMessageA(container.parentWindow, WM_USER, code, reinterpret_cast<LPARAM>(this));
}

// A set has to be loaded before this call, because its position and size replace the arguments;
// the four-state set wins when both are loaded. buttonStyle goes to the push button only, while
// the container gets WS_CHILD.
int BitmapButton::CreateBitmapButton(DWORD exStyle, ClassEntry* entry, LPCSTR buttonText, DWORD buttonStyle, int x,
                                     int y, int w, int h, HWND parent, HMENU menu, HINSTANCE instance) {
  bool fromSet = false;
  if (fourState.id != 0) {
    x = fourState.x;
    y = fourState.y;
    w = fourState.width;
    h = fourState.height;
    fromSet = true;
  } else if (animated.id != 0) {
    x = animated.x;
    y = animated.y;
    w = animated.width;
    h = animated.height;
    fromSet = true;
  }
  // Owner drawing makes the system send WM_DRAWITEM to the container, which is how OnDrawItem gets
  // to paint the pictures.
  if (fromSet) buttonStyle |= BS_OWNERDRAW;
  if (buttonText == nullptr) buttonText = "";
  if (!container.CreateFrameworkWindow(exStyle, entry, buttonText, WS_CHILD, x, y, w, h, parent, menu, instance))
    return 0;
  std::free(text);
  text = HeapCopy(buttonText);
  if (fromSet) {
    // The set's position is on the screen; the container lives in its parent.
    POINT origin = {x, y};
    if (container.parentObject != nullptr)
      container.parentObject->ScreenToClient(&origin);
    else if (parent != nullptr)
      ::ScreenToClient(parent, &origin);
    container.Move(origin.x, origin.y, w, h, TRUE);
  }
  pushButton = CreateWindowExA(0, "BUTTON", buttonText, buttonStyle, 0, 0, w, h, container.window, nullptr, instance,
                               nullptr);
  if (pushButton == nullptr) {
    // No half-made button stays on the screen.
    DestroyWindow(container.window);
    container.window = nullptr;
    return 0;
  }
  // The system's procedure is kept because PushButtonProc passes messages on to it; without it the
  // button would no longer press or click.
  previousProc = reinterpret_cast<FrameworkWndProc>(
      SetWindowLongPtrA(pushButton, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BitmapButton::PushButtonProc)));
  return 1;
}

// The highlighted picture is drawn straight to the window and lastState is not touched, so
// LeaveHover can put the earlier picture back. In the other modes only the timer and the flag
// change.
void BitmapButton::EnterHover() {
  PaletteHolder* holder = ParentPalette();
  HDC dc = GetDC(pushButton);
  RealizePaletteInto(holder, dc);
  if (mode == kModeHoverImage && fourState.id != 0) fourState.DrawState(dc, kStateHighlighted);
  if (mode == kModeHoverAnimation && animated.id != 0) animated.Start(pushButton, 1, holder);
  ReleaseDC(pushButton, dc);
  // The timer polls for the cursor leaving; PushButtonProc receives its messages and ends the
  // hover.
  SetTimer(pushButton, kHoverTimerId, kHoverTimerMs, nullptr);
  hovering = 1;
}

void BitmapButton::LeaveHover() {
  // The animation stops before this thread holds a device context, so that a
  // tick still drawing is never waited for while it may wait for that context.
  if (mode == kModeHoverAnimation && animated.id != 0) animated.Stop();
  HDC dc = GetDC(pushButton);
  RealizePaletteInto(ParentPalette(), dc);
  if (mode == kModeHoverImage && fourState.id != 0) fourState.DrawState(dc, lastState);
  ReleaseDC(pushButton, dc);
  KillTimer(pushButton, kHoverTimerId);
  hovering = 0;
}

// Paints a button that has a set. The device context belongs to the system and is not released
// here.
LRESULT BitmapButton::OnDrawItem(const void* item) {
  const DRAWITEMSTRUCT* draw = static_cast<const DRAWITEMSTRUCT*>(item);
  if (draw == nullptr) return FALSE;
  HDC dc = draw->hDC;
  RealizePaletteInto(ParentPalette(), dc);
  RECT area;
  ::GetClientRect(draw->hwndItem, &area);
  // Shifts the whole rectangle: an 80 x 20 button with offsets 3 and 2 gives 3,2 to 83,22, and the
  // shadow below gets 4,3 to 84,23.
  OffsetBy(area, captionX, captionY);
  if (fourState.id != 0) {
    uint32_t state = kStateNormal;
    bool checked = HasSet() ? checkState != 0 : SendMessageA(pushButton, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Pressed comes before checked and checked before disabled, so a button that is both checked
    // and disabled shows the highlighted picture.
    if (draw->itemState & ODS_SELECTED)
      state = kStatePressed;
    else if (checked)
      state = kStateHighlighted;
    else if (draw->itemState & ODS_DISABLED)
      state = kStateDisabled;
    fourState.DrawState(dc, state);
    lastState = state;
    if (caption != nullptr) {
      RECT shadow = area;
      OffsetBy(shadow, 1, 1);
      if (captionFont != nullptr && captionFont->drawText != nullptr) {
        // The black shadow goes first so that the caption lies on top of it.
        captionFont->drawText(captionFont, dc, caption, -1, &shadow, captionFormat, RGB(0, 0, 0));
        captionFont->drawText(captionFont, dc, caption, -1, &area, captionFormat, captionColour);
      } else {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextA(dc, caption, -1, &shadow, captionFormat);
        SetTextColor(dc, captionColour);
        DrawTextA(dc, caption, -1, &area, captionFormat);
      }
    }
  } else if (animated.id != 0) {
    animated.DrawCurrentFrame(dc);
    if (caption != nullptr) {
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, captionColour);
      DrawTextA(dc, caption, -1, &area, captionFormat);
    }
  }
  return TRUE;
}

// The system paints with the returned brush after this returns, so the brush is kept in the record
// and deleted only at the next request or in the destructor.
LRESULT BitmapButton::OnCtlColor(HDC dc) {
  SetTextColor(dc, textColour);
  SetBkColor(dc, backgroundColour);
  if (backgroundBrush != nullptr) DeleteObject(backgroundBrush);
  backgroundBrush = CreateSolidBrush(backgroundColour);
  return reinterpret_cast<LRESULT>(backgroundBrush);
}

// Handles the container's messages, including those the push button sends to its parent. The cast
// works because the WindowObject is the first member.
LRESULT CALLBACK BitmapButton::ContainerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  if (object == nullptr) return 0;
  BitmapButton* button = reinterpret_cast<BitmapButton*>(object);
  switch (message) {
    case WM_DESTROY:
      // Ticks draw into the push button, which is destroyed along with the container, so the
      // animation ends first.
      if (button->animated.id != 0) button->animated.Stop();
      return object->OnDestroy();
    case WM_PAINT:
      return object->OnPaint();
    case WM_MOUSEACTIVATE:
      button->Notify(kNotifyPressed);
      // A button without a set never enters hover on a mouse move, so in auto-repeat mode the
      // press itself starts the timer that sends the repeats.
      if (button->mode == kModeAutoRepeat && !button->hovering) button->EnterHover();
      return 0;
    case WM_DRAWITEM:
      return button->OnDrawItem(reinterpret_cast<const void*>(lParam));
    case WM_SETFONT:
      PostMessageA(button->pushButton, WM_SETFONT, wParam, lParam);
      return 0;
    case WM_KEYDOWN:
      return object->OnKeyDown();
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return 0;
      // The animation plays to its end before the parent is told of the click. Without an animated
      // set PlayOnce returns at once.
      if (button->mode == kModeClickAnimation)
        button->animated.PlayOnce(object->window, 1, button->ParentPalette());
      // This also stops the hover timer; the next mouse move over a button with a set starts the
      // hover again.
      if (button->hovering) button->LeaveHover();
      button->Notify(kNotifyClicked);
      return 0;
    case WM_CTLCOLORBTN:
      return button->OnCtlColor(reinterpret_cast<HDC>(wParam));
    case WM_LBUTTONDOWN:
      return 0;
    case WM_LBUTTONUP:
      button->Notify(kNotifyReleased);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// Adds hover tracking and auto-repeat, then passes every message on to the system's button
// procedure. The button is found through the parent window, the container.
LRESULT CALLBACK BitmapButton::PushButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::FromWindow(GetParent(hwnd));
  BitmapButton* button = reinterpret_cast<BitmapButton*>(object);
  // previousProc is still null for a message that arrives while the procedure is being swapped.
  if (button == nullptr || button->pushButton != hwnd || button->previousProc == nullptr)
    return DefWindowProcA(hwnd, message, wParam, lParam);
  if (message == WM_MOUSEMOVE) {
    if (button->HasSet() && !button->hovering) button->EnterHover();
  } else if (message == WM_TIMER && wParam == kHoverTimerId) {
    if (button->hovering && (button->HasSet() || button->mode == kModeAutoRepeat)) {
      POINT cursor = {0, 0};
      RECT bounds = {0, 0, 0, 0};
      GetCursorPos(&cursor);
      GetWindowRect(hwnd, &bounds);
      bool inside =
          cursor.x >= bounds.left && cursor.x <= bounds.right && cursor.y >= bounds.top && cursor.y <= bounds.bottom;
      bool buttonDown = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
      if (!inside) {
        // In auto-repeat mode, dragging out with the mouse button held keeps the timer alive but
        // sends nothing. Dragging back in resumes the repeats, and releasing outside ends the
        // hover.
        if (!(button->mode == kModeAutoRepeat && buttonDown)) button->LeaveHover();
      } else if (button->mode == kModeAutoRepeat && buttonDown) {
        button->Notify(kNotifyRepeat);
      }
    }
  }
  return CallWindowProcA(button->previousProc, hwnd, message, wParam, lParam);
}
