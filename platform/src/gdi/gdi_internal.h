// GDI objects and device contexts. Handles are the addresses of objects
// kept in one registry, so that a stale or foreign handle is refused
// instead of followed. Window device contexts draw into the display's GDI
// memory through the window's visible region; memory device contexts draw
// into their selected bitmap. GDI stands above user and DirectDraw: it
// uses both, and neither calls it except through what it registers.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "common/area_lock.h"
#include "windows.h"

namespace velmor::gdi {

using velmor::AreaLock;

// The outermost area lock: holding it, GDI takes DirectDraw's and user's
// (the order is in common/area_lock.h).
AreaLock& GdiLock();

enum class Kind { kBrush, kPen, kFont, kBitmap, kPalette, kDC };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
};

struct Brush : Object {
  Brush() : Object(Kind::kBrush) {}
  COLORREF color = 0;
  bool hollow = false;
};

struct Pen : Object {
  Pen() : Object(Kind::kPen) {}
  COLORREF color = 0;
  bool hollow = false;
};

struct Font : Object {
  Font() : Object(Kind::kFont) {}
};

struct Palette : Object {
  Palette() : Object(Kind::kPalette) {}
  std::vector<PALETTEENTRY> entries;
};

// A device-independent bitmap: 8-bit with a colour table or 24-bit, rows
// bottom-up as in the file unless topDown.
struct Bitmap : Object {
  Bitmap() : Object(Kind::kBitmap) {}
  int width = 0, height = 0, bitsPerPixel = 0;
  LONG stride = 0;
  bool topDown = false;
  std::vector<uint8_t> bits;
  std::vector<RGBQUAD> colors;  // 256 for 8-bit bitmaps
  uint8_t* Row(int y) {
    return bits.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
  }
};

struct DC : Object {
  DC() : Object(Kind::kDC) {}
  bool memory = false;
  // A DC of a DirectDraw surface: its memory, held locked while the DC lives.
  uint8_t* surfacePixels = nullptr;
  int surfaceWidth = 0, surfaceHeight = 0, surfaceBpp = 0;
  LONG surfacePitch = 0;
  PALETTEENTRY surfacePalette[256];
  HWND hwnd = nullptr;
  bool client = true;   // client area or whole window
  bool own = false;     // the class DC of a CS_OWNDC window: ReleaseDC keeps it
  Bitmap* bitmap = nullptr;  // memory DC: the selected bitmap (null: the 1x1 default)
  HGDIOBJ brush = nullptr, pen = nullptr, font = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = RGB(0, 0, 0), bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
};

// Registry (under GdiLock).
HGDIOBJ Register(std::unique_ptr<Object> object);
Object* Lookup(HGDIOBJ handle, Kind kind);
void Unregister(HGDIOBJ handle);
DC* LookupDC(HDC hdc);

HDC OpenWindowDC(HWND hwnd, bool client);
HDC OpenSurfaceDC(uint8_t* pixels, int width, int height, LONG pitch, int bpp, const PALETTEENTRY* palette);
bool CloseSurfaceDC(HDC hdc);
void WindowDestroyed(HWND hwnd);

// Drawing through a DC: the callback gets a writable target and the clip
// rectangles in the target's coordinates, with the DC's origin.
struct Target {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  LONG pitch = 0;
  int bitsPerPixel = 0;          // 8, 16 or 24
  const PALETTEENTRY* palette = nullptr;  // 8-bit targets: what indices mean
  PALETTEENTRY paletteCopy[256];
  int originX = 0, originY = 0;  // DC (0, 0) in target pixels
  std::vector<RECT> clip;        // in target pixels
  bool display = false;
};
bool OpenTarget(DC* dc, Target* t);
void CloseTarget(const Target& t);
// The value to write for a colour on this target.
uint32_t MapColor(const Target& t, COLORREF c);
void PutPixel(const Target& t, int x, int y, uint32_t value);
// The colour of a target pixel.
COLORREF ReadPixel(const Target& t, int x, int y);
uint8_t NearestIndex(const PALETTEENTRY* palette, int count, BYTE r, BYTE g, BYTE b);

// Text (text.cpp).
int DrawTextImpl(HDC hdc, const char* text, int count, RECT* rect, UINT format);

}  // namespace velmor::gdi
