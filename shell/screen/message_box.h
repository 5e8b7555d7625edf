// The shell's own modal message box: a pop-up framework window with a
// message and up to three bitmap buttons, drawn by the framework so that it
// works on the 8-bit exclusive display. It runs its own message loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_controls.h"
#include "class_registry.h"
#include "window_object.h"

struct ModuleContext;

struct MessageBoxWindow {
  static constexpr int32_t kPlainWidth = 340;
  static constexpr int32_t kPlainHeight = 200;
  static constexpr int32_t kLeft = 150;
  static constexpr int32_t kTop = 100;

  WindowObject box;
  ClassRegistry* registry;  // whose window lists the modal walk uses
  BitmapButton buttons[3];
  FontSet* fontSet;
  int32_t width;
  int32_t height;
  int32_t result;  // 1, 2 or 3: the button that closed the box
  const char* message;

  MessageBoxWindow();
  MessageBoxWindow(const MessageBoxWindow&) = delete;
  MessageBoxWindow& operator=(const MessageBoxWindow&) = delete;

  // Shows the box and returns the button pressed (1, 2 or 3); 0 when the box
  // cannot be created or its loop ends without a button.
  int RunMessageBox(ModuleContext* context, uint32_t backgroundId, const char* text, FontSet* font,
                    uint32_t bitmap1, uint32_t bitmap2, uint32_t bitmap3, const char* text1, const char* text2,
                    const char* text3, int animated);

  // Disables every listed window but the box and its descendants, then shows
  // the box with command (not 0).
  void ShowModally(int command);
  // Enables every listed window but the box and its direct children, then
  // hides the box.
  void HideModally();
  void Paint();

  static LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// The box's window procedure finds the record through its WindowObject.
static_assert(offsetof(MessageBoxWindow, box) == 0, "the box window comes first");

// The class names the box registers.
extern const char kMessageBoxClassName[];        // "MessageBox"
extern const char kMessageBoxButtonClassName[];  // "MessageBoxButton"
