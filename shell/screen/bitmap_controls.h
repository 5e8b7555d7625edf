// Bitmap sets (one picture per button state, or a numbered frame sequence
// played by a multimedia timer) and the bitmap button built from them: a
// container window holding a subclassed system push button.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mm_timer.h"
#include "window_object.h"
#include "windef.h"

struct PaletteHolder;

// Button states of a FourStateSet.
enum ButtonState : uint32_t { kStateNormal = 0, kStatePressed = 1, kStateHighlighted = 2, kStateDisabled = 3 };

struct FourStateSet {
  uint32_t id;
  uint32_t kind;  // kFourStateSetKind
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  HBITMAP states[4];
  HBITMAP spare[8];  // never loaded; released with the set
  char fileNames[4][64];
  int32_t bitmapWidth;  // of the state-0 bitmap
  int32_t bitmapHeight;

  FourStateSet();
  ~FourStateSet();
  FourStateSet(const FourStateSet&) = delete;
  FourStateSet& operator=(const FourStateSet&) = delete;

  // 1 once the index had the id, whatever the files gave.
  int LoadFourStateSet(uint32_t newId);
  void ReleaseBitmaps();
  // Draws a state's bitmap (the state-0 bitmap when that state has none).
  void DrawState(HDC target, uint32_t state) const;
};

struct AnimatedSet {
  static constexpr int32_t kMaxFrames = 91;

  uint32_t id;
  uint32_t kind;  // kAnimatedSetKind
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t currentFrame;
  int32_t busy;  // 1 while a tick draws, -1 once stopped; used atomically
  HBITMAP frames[kMaxFrames];
  char fileName[64];  // frame 0; the number goes just before the extension
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t frameCount;
  HWND window;
  MMTimer timer;
  uint32_t framePeriod;  // milliseconds
  uint32_t drawAtOrigin;
  PaletteHolder* palette;

  AnimatedSet();
  ~AnimatedSet();
  AnimatedSet(const AnimatedSet&) = delete;
  AnimatedSet& operator=(const AnimatedSet&) = delete;

  // 1 once the index had the id with 1 to 91 frames, whatever the files gave.
  int LoadAnimatedSet(uint32_t newId);
  void ReleaseBitmaps();
  void Start(HWND target, uint32_t atOrigin, PaletteHolder* holder);
  // After Stop returns no tick draws any more.
  void Stop();
  void PlayOnce(HWND target, uint32_t atOrigin, PaletteHolder* holder);
  void DrawCurrentFrame(HDC target) const;
  void DrawFrame(HDC target, int32_t frame, bool atOrigin) const;

  static void CALLBACK Tick(UINT eventId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);
};

// Text drawn through a font set instead of the device context's font.
struct FontSet {
  int (*drawText)(FontSet* self, HDC dc, const char* text, int length, RECT* rect, UINT format, COLORREF colour);
};

// Button modes.
enum ButtonMode : uint32_t {
  kModeNone = 0,
  kModeHoverImage = 2,
  kModeHoverAnimation = 3,
  kModeClickAnimation = 4,
  kModeAutoRepeat = 5,
};

// Notifications posted as WM_USER to the container's parent, lParam the button.
enum ButtonNotification : WPARAM {
  kNotifyClicked = 14,
  kNotifyPressed = 17,
  kNotifyReleased = 18,
  kNotifyRepeat = 19,
};

struct BitmapButton {
  WindowObject container;
  uint32_t hasText;  // 1
  char* text;        // heap copy of the button text
  // Subclass record of the push button.
  FrameworkWndProc previousProc;
  HWND pushButton;
  FourStateSet fourState;
  AnimatedSet animated;
  COLORREF textColour;
  COLORREF backgroundColour;
  HBRUSH backgroundBrush;
  uint32_t lastState;
  uint32_t hovering;
  uint32_t checkState;
  uint32_t mode;
  // Caption drawn over a bitmap button.
  char* caption;
  UINT captionFormat;
  int32_t captionX;
  int32_t captionY;
  FontSet* captionFont;
  COLORREF captionColour;

  static constexpr UINT_PTR kHoverTimerId = 1;
  static constexpr UINT kHoverTimerMs = 10;

  BitmapButton();
  ~BitmapButton();
  BitmapButton(const BitmapButton&) = delete;
  BitmapButton& operator=(const BitmapButton&) = delete;

  int CreateBitmapButton(DWORD exStyle, ClassEntry* entry, LPCSTR buttonText, DWORD buttonStyle, int x, int y,
                         int w, int h, HWND parent, HMENU menu, HINSTANCE instance);
  void SetMode(uint32_t newMode) { mode = newMode; }
  void SetColours(COLORREF textColor, COLORREF backgroundColor);
  void SetCheckState(uint32_t checked) { checkState = checked; }
  // Replaces the caption (a copy is kept).
  void SetCaption(const char* text, UINT format, int32_t dx, int32_t dy, FontSet* fontSet, COLORREF colour);

  // The procedure of the container window class.
  static LRESULT CALLBACK ContainerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The procedure that replaces the push button's.
  static LRESULT CALLBACK PushButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  void EnterHover();
  void LeaveHover();
  void Notify(WPARAM code);
  LRESULT OnDrawItem(const void* drawItem);
  LRESULT OnCtlColor(HDC dc);
  PaletteHolder* ParentPalette() const;
  bool HasSet() const { return fourState.id != 0 || animated.id != 0; }
};

// The container's window procedure finds the button through its WindowObject.
static_assert(offsetof(BitmapButton, container) == 0, "the container comes first");

#if defined(__i386__)
static_assert(sizeof(FourStateSet) == 336, "FourStateSet is 336 bytes");
static_assert(offsetof(FourStateSet, states) == 24, "state bitmaps at 24");
static_assert(offsetof(FourStateSet, spare) == 40, "spare bitmaps at 40");
static_assert(offsetof(FourStateSet, fileNames) == 72, "file names at 72");
static_assert(offsetof(FourStateSet, bitmapWidth) == 328, "width at 328");
static_assert(offsetof(FourStateSet, bitmapHeight) == 332, "height at 332");
static_assert(sizeof(AnimatedSet) == 496, "AnimatedSet is 496 bytes");
static_assert(offsetof(AnimatedSet, currentFrame) == 24, "current frame at 24");
static_assert(offsetof(AnimatedSet, busy) == 28, "busy counter at 28");
static_assert(offsetof(AnimatedSet, frames) == 32, "frames at 32");
static_assert(offsetof(AnimatedSet, fileName) == 396, "file name at 396");
static_assert(offsetof(AnimatedSet, frameWidth) == 460, "frame width at 460");
static_assert(offsetof(AnimatedSet, frameHeight) == 464, "frame height at 464");
static_assert(offsetof(AnimatedSet, frameCount) == 468, "frame count at 468");
static_assert(offsetof(AnimatedSet, window) == 472, "window at 472");
static_assert(offsetof(AnimatedSet, timer) == 476, "timer at 476");
static_assert(offsetof(AnimatedSet, framePeriod) == 484, "frame period at 484");
static_assert(offsetof(AnimatedSet, drawAtOrigin) == 488, "origin flag at 488");
static_assert(offsetof(AnimatedSet, palette) == 492, "palette at 492");
#endif
