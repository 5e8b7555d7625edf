// One screen of the game's menus: a full-screen framework window over the
// shell's main window with a background picture, bitmap buttons with
// captions, and the module's own text painted over the picture. The screen
// moves a keyboard focus among its buttons (arrow keys by position, Tab in
// order; Enter or Space presses the focused one; the focus also follows the
// pointer), so every screen can be used with the keyboard alone.
//
// A module opens its screen in StateEntry and returns Window() to the
// shell; the shell destroys that window when it leaves the module, and the
// module calls Close() from StateExit.
#pragma once

#include <cstdint>

#include "core/module_context.h"
#include "windows.h"

struct AnimatedSet;
struct BitmapButton;
struct ScreenObject;

// What a module does with its screen. Every call comes on the main thread,
// from the screen's window procedure.
class MenuHandler {
 public:
  virtual ~MenuHandler() = default;
  // A button was clicked, or Enter or Space pressed while it had the focus.
  virtual void OnButton(int id) = 0;
  // A key, before the screen uses it for the focus; true when handled.
  // repeat: the key was already down (the keyboard's auto-repeat).
  virtual bool OnKey(UINT vk, bool repeat) { return vk == 0 && repeat; }
  // A typed character (WM_CHAR).
  virtual void OnChar(char ch) { (void)ch; }
  virtual void OnTimer(UINT_PTR id) { (void)id; }
  // The left button went down on the screen itself, not on a button.
  virtual void OnClick(int x, int y) { (void)x, (void)y; }
  // Draws over the background picture.
  virtual void Paint(HDC dc) { (void)dc; }
};

class MenuScreen {
 public:
  static constexpr int kMaxButtons = 32;

  MenuScreen() = default;
  ~MenuScreen() { Close(); }
  MenuScreen(const MenuScreen&) = delete;
  MenuScreen& operator=(const MenuScreen&) = delete;

  // Creates the window, its picture (a catalogue id, 0 for black) and the
  // window classes the screen needs, puts up the game palette and takes the
  // keyboard focus. title names the screen (the host window shows it).
  bool Open(ModuleContext* context, const char* title, uint32_t pictureId, MenuHandler* handler);
  // Frees the buttons and the animations; destroys the window if the shell
  // has not already. Safe to call twice.
  void Close();

  HWND Window() const;
  ModuleContext* Context() const { return context_; }

  // A bitmap button from a catalogue button set (its position and size come
  // from the set), with a caption drawn over it. The first button added gets
  // the focus. false when the screen is full or the button cannot be made.
  bool AddButton(int id, uint32_t setId, const char* caption);
  void SetCaption(int id, const char* caption);
  void SetEnabled(int id, bool enabled);
  bool IsEnabled(int id) const;
  // Moves the keyboard focus (shown in the button's highlighted state).
  void Focus(int id);
  int Focused() const;

  // A frame sequence from a catalogue animated set, played in a window of
  // its own at the set's position until the screen closes.
  bool AddAnimation(uint32_t setId);

  // Replaces the background picture (0 for black) and repaints.
  void SetPicture(uint32_t pictureId);
  // Repaints the picture and the module's text.
  void Redraw();
  // Writes the module note once everything now waiting to be painted has
  // been painted (the scripted tour waits for such notes before it looks at
  // the screen). Timer ids from kReservedTimers up belong to the screen.
  void AnnounceWhenDrawn(const char* moduleName, const char* note);
  static constexpr UINT_PTR kReservedTimers = 0x7F00;

  // The window procedure and its parts.
  static LRESULT CALLBACK ScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  struct Button {
    int id;
    BitmapButton* button;
  };

  int IndexOf(int id) const;
  void OnPaint();
  void OnKeyDown(UINT vk, bool repeat);
  void OnNotification(WPARAM code, LPARAM button);
  void MoveFocus(int dx, int dy);
  void ShowFocus(int index, bool focused);
  void OnTimer(UINT_PTR id);
  void FollowPointer();

  ModuleContext* context_ = nullptr;
  MenuHandler* handler_ = nullptr;
  ScreenObject* object_ = nullptr;
  void* buttonClass_ = nullptr;  // ClassEntry of the button containers
  void* ornamentClass_ = nullptr;
  Button buttons_[kMaxButtons] = {};
  int buttonCount_ = 0;
  int focus_ = -1;
  static constexpr int kMaxAnimations = 4;
  AnimatedSet* animations_[kMaxAnimations] = {};
  void* ornaments_[kMaxAnimations] = {};  // their windows' records
  int animationCount_ = 0;
  POINT pointer_ = {-1, -1};
  const char* announceModule_ = nullptr;
  char announceNote_[96] = {};
};

// Text over the pictures: a one-pixel black shadow, then the colour, with a
// transparent background, in the display's one font.
void DrawShadowText(HDC dc, const char* text, RECT rect, COLORREF colour, UINT format);
// The same at a point (left-aligned, one line).
void DrawShadowTextAt(HDC dc, int x, int y, const char* text, COLORREF colour);
