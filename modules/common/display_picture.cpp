// Index-for-index copies onto the GDI surface (see display_picture.h).
#include "display_picture.h"

#include <algorithm>
#include <cstring>

#include "display_manager.h"

// Copies palette indices row by row from a DIB section into the locked DirectDraw surface,
// clipping to the surface's edges. Checks on the context, the surfaces and the bitmap come before
// Lock, and no path returns between a successful Lock and Unlock. A picture wholly off the surface
// still returns true.
bool CopyPictureToDisplay(ModuleContext* context, HBITMAP picture, int x, int y) {
  DisplayManager* display = context != nullptr ? context->display : nullptr;
  if (display == nullptr || picture == nullptr || !display->HasSurfaces()) return false;
  DIBSECTION dib;
  std::memset(&dib, 0, sizeof dib);
  if (GetObjectA(picture, sizeof dib, &dib) != static_cast<int>(sizeof dib) || dib.dsBm.bmBitsPixel != 8 ||
      dib.dsBm.bmBits == nullptr) {
    return false;
  }
  // GDI draws on the surface that was in front when the mode was set.
  LPDIRECTDRAWSURFACE surface = display->gdiVisible ? display->front : display->back;
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  if (surface == nullptr || surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return false;
  const int width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight;
  const bool bottomUp = dib.dsBmih.biHeight > 0;
  const auto* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  auto* pixels = static_cast<uint8_t*>(desc.lpSurface);
  // At x = -10 and width 100 on a 640-wide surface, left is 0 and right 90, and the copy starts 10
  // bytes into the source row.
  const int left = std::max(x, 0), right = std::min(x + width, static_cast<int>(desc.dwWidth));
  // The left < right test keeps a negative width from becoming a huge size_t in memcpy.
  for (int row = 0; row < height && left < right; ++row) {
    int sy = y + row;
    if (sy < 0 || sy >= static_cast<int>(desc.dwHeight)) continue;
    const uint8_t* source = bits + static_cast<size_t>(bottomUp ? height - 1 - row : row) * dib.dsBm.bmWidthBytes;
    std::memcpy(pixels + static_cast<ptrdiff_t>(sy) * desc.lPitch + left, source + (left - x),
                static_cast<size_t>(right - left));
  }
  surface->Unlock(nullptr);
  return true;
}
