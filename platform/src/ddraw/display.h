// The one display of the process: who holds it exclusively, its mode, the
// primary flip chain and the surfaces that are lost when the display is taken.
#pragma once

#include <vector>

#include "ddraw/ddraw_internal.h"

namespace velmor::ddraw {

struct DisplayState {
  // The desktop mode. It is virtual and never changes; a mode set by an
  // exclusive owner lasts until it gives the display back.
  static constexpr DWORD kDesktopWidth = 640, kDesktopHeight = 480, kDesktopBpp = 8;

  DirectDrawObject* exclusiveOwner = nullptr;
  HWND exclusiveWindow = nullptr;
  DWORD width = kDesktopWidth, height = kDesktopHeight, bpp = kDesktopBpp;
  bool modeSet = false;
  Surface* primary = nullptr;     // the front surface of the flip chain
  Surface* gdiSurface = nullptr;  // the surface that was front when the chain was made
  bool taken = false;             // another program holds the display (test control)
  std::vector<Surface*> losable;  // live surfaces that taking the display loses
  unsigned frame = 0;             // bumped whenever the visible picture may have changed
};

// Under StateLock.
DisplayState& Display();

// The format of surfaces created without a pixel format: the display's.
DDPIXELFORMAT CurrentDisplayFormat();

}  // namespace velmor::ddraw
