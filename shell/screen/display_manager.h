// The shell's exclusive display: the DirectDraw object, the 640 x 480 x 8
// mode and the primary flip chain. State modules read this record through
// ModuleContext.display, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddraw.h"
#include "windef.h"
#include "wingdi.h"

struct DisplayManager {
  LPDIRECTDRAW directDraw;         // 0 until created
  LPDIRECTDRAWSURFACE front;       // primary surface of the flip chain
  LPDIRECTDRAWSURFACE back;        // its attached back buffer
  LPDIRECTDRAWPALETTE ddPalette;   // the shell never creates one
  PALETTEENTRY paletteEntries[256];
  HWND window;                     // the window given to the cooperative level
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;
  uint32_t exclusive;              // 1: exclusive full-screen cooperative level
  uint32_t gdiVisible;             // 1 while the GDI surface is the visible one
  uint32_t fadeState;              // kept for the modules; the shell never uses it
  uint32_t surfacesReady;          // 1 while the flip chain exists

  DisplayManager();
  ~DisplayManager();
  DisplayManager(const DisplayManager&) = delete;
  DisplayManager& operator=(const DisplayManager&) = delete;

  int Create(HWND hwnd, int exclusiveFlag);
  int SetMode(uint32_t w, uint32_t h, uint32_t bpp);
  int CreateSurfaces();
  int ReleaseSurfaces();
  int Flip();
  int ShowGdiSurface();
  int HideGdiSurface();
  void CopyFrontToBack();
  void SettleAfterDialog();
  uint32_t HasSurfaces() const { return surfacesReady; }
};

static_assert(offsetof(DisplayManager, paletteEntries) == 4 * sizeof(void*), "palette after four interfaces");
#if defined(__i386__)
static_assert(sizeof(DisplayManager) == 1072, "DisplayManager is 1072 bytes");
static_assert(offsetof(DisplayManager, directDraw) == 0, "directDraw at 0");
static_assert(offsetof(DisplayManager, front) == 4, "front at 4");
static_assert(offsetof(DisplayManager, back) == 8, "back at 8");
static_assert(offsetof(DisplayManager, ddPalette) == 12, "ddPalette at 12");
static_assert(offsetof(DisplayManager, paletteEntries) == 16, "paletteEntries at 16");
static_assert(offsetof(DisplayManager, window) == 1040, "window at 1040");
static_assert(offsetof(DisplayManager, width) == 1044, "width at 1044");
static_assert(offsetof(DisplayManager, height) == 1048, "height at 1048");
static_assert(offsetof(DisplayManager, bitsPerPixel) == 1052, "bitsPerPixel at 1052");
static_assert(offsetof(DisplayManager, exclusive) == 1056, "exclusive at 1056");
static_assert(offsetof(DisplayManager, gdiVisible) == 1060, "gdiVisible at 1060");
static_assert(offsetof(DisplayManager, fadeState) == 1064, "fadeState at 1064");
static_assert(offsetof(DisplayManager, surfacesReady) == 1068, "surfacesReady at 1068");
#endif
