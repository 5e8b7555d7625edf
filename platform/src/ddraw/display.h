// The one display of the process: who holds it exclusively, its mode, the
// primary flip chain, the screen memory GDI draws into, the system palette,
// and the surfaces that are lost when the display is taken. What DirectDraw
// offers GDI is here; the backend sees only the frames of backend/display.h.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "backend/display.h"
#include "ddraw/ddraw_internal.h"

namespace velmor::ddraw {

// Pixels GDI or the presenter can work on.
struct Canvas {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  LONG pitch = 0;
  int bitsPerPixel = 0;  // 8 (palette indices), 16 (5-6-5)
};

struct DisplayState {
  // The desktop mode. It is virtual and never changes; a mode set by an
  // exclusive owner lasts until it gives the display back.
  static constexpr DWORD kDesktopWidth = 640, kDesktopHeight = 480, kDesktopBpp = 8;

  DirectDrawObject* exclusiveOwner = nullptr;
  HWND exclusiveWindow = nullptr;
  DWORD width = kDesktopWidth, height = kDesktopHeight, bpp = kDesktopBpp;
  bool modeSet = false;
  Surface* primary = nullptr;  // the front surface of the flip chain
  // The memory that was front when the chain was made: GDI draws there,
  // wherever flips have moved it.
  uint8_t* gdiMemory = nullptr;
  bool taken = false;             // someone else holds the screen (the host, or a test)
  std::vector<Surface*> losable;  // live surfaces that taking the display loses
  // Bumped (through MarkDisplayChanged) whenever the visible picture may have
  // changed; read without the lock by the backend.
  std::atomic<unsigned> frame{0};
  // Screen memory while there is no flip chain.
  std::unique_ptr<uint8_t[]> desktop;
  DWORD desktopBpp = 0;
  // The palette GDI realized; the screen shows it in 8-bit modes unless a
  // DirectDraw palette is attached to the primary surface.
  PALETTEENTRY system[256];
  unsigned systemVersion = 1;

  DisplayState();
};

// Under StateLock.
DisplayState& Display();

// The format of surfaces created without a pixel format: the display's.
DDPIXELFORMAT CurrentDisplayFormat();

// The screen memory GDI draws into (under StateLock). False while the
// display is taken or lost.
bool GdiCanvas(Canvas* out);
// The palette the screen shows in an 8-bit mode (under StateLock).
const PALETTEENTRY* VisiblePalette();
// Realizing a GDI palette: the screen's palette takes these entries.
void SetSystemPalette(const PALETTEENTRY* entries, UINT first, UINT count);
// The visible picture may have changed: bumps the counter and tells the
// backend (under StateLock).
void MarkDisplayChanged();
// Who holds the display exclusively (under StateLock); the backend holds
// the screen saver off meanwhile.
void SetExclusiveOwner(DirectDrawObject* owner, HWND window);
// Someone other than the program takes the screen, or gives it back: the
// primary chain and video-memory surfaces are lost until Restore.
void SetTaken(bool taken);

// The visible picture in the display's own format.
void ReadFrame(backend::Frame* out);
// The palette index shown at (x, y) in an 8-bit mode, -1 otherwise.
int VisibleIndex(int x, int y);

// Called when a mode is set or given back: screen memory follows the mode.
void ModeChanged();
// Creates the primary surface with its attached back buffers.
HRESULT CreatePrimary(DirectDrawObject* owner, const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* out);

}  // namespace velmor::ddraw
