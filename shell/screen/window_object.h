// Every window of the framework is a WindowObject: its optional picture
// (a BitmapRecord), its handles, its class entry, font and palette. The
// message box reads these records through the shared class registry, so
// their layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "class_registry.h"
#include "windef.h"

struct PaletteHolder;

enum BitmapKind : uint32_t { kPlainRecord = 1, kAnimatedSetKind = 2, kFourStateSetKind = 3 };

struct BitmapRecord {
  uint32_t id;      // 0: no bitmap
  uint32_t kind;    // BitmapKind
  int32_t x;        // screen position
  int32_t y;
  int32_t width;    // window size to use
  int32_t height;
  HBITMAP bitmap;   // a DIB section, 0 when none
  char fileName[64];
  int32_t bitmapWidth;
  int32_t bitmapHeight;

  // Replaces the picture by the one the index has under id. 1 when the
  // bitmap loaded.
  int LoadBitmapRecord(uint32_t newId);
  void ReleaseBitmap();
  // Copies the whole bitmap to (0, 0) of target.
  void Draw(HDC target) const;
};

struct WindowObject {
  BitmapRecord record;
  HWND window;
  HWND parentWindow;
  WindowObject* parentObject;  // 0 when the parent is not a framework window
  ClassEntry* classEntry;
  HFONT font;
  PaletteHolder* palette;      // 0 when the window realizes no palette

  WindowObject();
  ~WindowObject();
  WindowObject(const WindowObject&) = delete;
  WindowObject& operator=(const WindowObject&) = delete;

  int CreateFrameworkWindow(DWORD exStyle, ClassEntry* entry, LPCSTR title, DWORD style, int x, int y, int w,
                            int h, HWND parent, HMENU menu, HINSTANCE instance);
  void DestroyFrameworkWindow();
  void Show(int command);
  void Enable(BOOL enable);
  void Move(int x, int y, int w, int h, BOOL repaint);
  HWND GetWindow() const { return window; }
  HWND GetParentWindow() const { return parentWindow; }
  WindowObject* GetParentObject() const { return parentObject; }
  void GetClientRect(RECT* rect) const;
  void ScreenToClient(POINT* point) const;

  // Default handlers of the framework's window procedures.
  LRESULT OnDestroy();
  LRESULT OnPaint();
  LRESULT OnQueryNewPalette();
  LRESULT OnKeyDown() { return 0; }

  // The object stored in a framework window's extra word 0, or 0.
  static WindowObject* FromWindow(HWND hwnd);
  // The start of every framework window procedure: stores the creation
  // parameter on WM_NCCREATE and returns the window's object; 0 means the
  // message arrived before the object was known and is answered with 0.
  static WindowObject* ForMessage(HWND hwnd, UINT message, LPARAM lParam);
};

// Selects and realizes the holder's palette into dc, when it has one.
void RealizePaletteInto(PaletteHolder* holder, HDC dc);

static_assert(offsetof(WindowObject, record) == 0, "the picture comes first");
#if defined(__i386__)
static_assert(sizeof(BitmapRecord) == 100, "BitmapRecord is 100 bytes");
static_assert(offsetof(BitmapRecord, kind) == 4, "kind at 4");
static_assert(offsetof(BitmapRecord, x) == 8, "x at 8");
static_assert(offsetof(BitmapRecord, y) == 12, "y at 12");
static_assert(offsetof(BitmapRecord, width) == 16, "width at 16");
static_assert(offsetof(BitmapRecord, height) == 20, "height at 20");
static_assert(offsetof(BitmapRecord, bitmap) == 24, "bitmap at 24");
static_assert(offsetof(BitmapRecord, fileName) == 28, "file name at 28");
static_assert(offsetof(BitmapRecord, bitmapWidth) == 92, "bitmap width at 92");
static_assert(offsetof(BitmapRecord, bitmapHeight) == 96, "bitmap height at 96");
static_assert(sizeof(WindowObject) == 124, "WindowObject is 124 bytes");
static_assert(offsetof(WindowObject, window) == 100, "window at 100");
static_assert(offsetof(WindowObject, parentWindow) == 104, "parent window at 104");
static_assert(offsetof(WindowObject, parentObject) == 108, "parent object at 108");
static_assert(offsetof(WindowObject, classEntry) == 112, "class entry at 112");
static_assert(offsetof(WindowObject, font) == 116, "font at 116");
static_assert(offsetof(WindowObject, palette) == 120, "palette at 120");
#endif
