// The game palette put up for GDI and for DirectDraw (see screen_palette.h).
#include "screen_palette.h"

#include <cstring>

#include "display_manager.h"
#include "game_palette.h"

bool ShowGamePalette(ModuleContext* context, int brightness) {
  if (context == nullptr) return false;
  if (brightness < 0) brightness = 0;
  if (brightness > 256) brightness = 256;
  PALETTEENTRY full[256];
  GamePaletteEntries(full);

  // GDI keeps the palette as drawn; only the screen's own palette fades.
  PaletteHolder& holder = context->palette;
  if (holder.logPalette != nullptr) {
    holder.logPalette->palVersion = 0x300;
    holder.logPalette->palNumEntries = 256;
    std::memcpy(holder.logPalette->palPalEntry, full, sizeof full);
    if (holder.palette == nullptr) holder.palette = CreatePalette(holder.logPalette);  // the shell deletes it at exit
  }
  if (holder.palette != nullptr && context->mainWindow != nullptr) {
    HDC dc = GetDC(context->mainWindow);
    if (dc != nullptr) {
      SelectPalette(dc, holder.palette, FALSE);
      RealizePalette(dc);
      ReleaseDC(context->mainWindow, dc);
    }
  }

  DisplayManager* display = context->display;
  if (display == nullptr || display->front == nullptr) return false;
  PALETTEENTRY shown[256];
  for (int i = 0; i < 256; ++i) {
    shown[i].peRed = static_cast<BYTE>(full[i].peRed * brightness / 256);
    shown[i].peGreen = static_cast<BYTE>(full[i].peGreen * brightness / 256);
    shown[i].peBlue = static_cast<BYTE>(full[i].peBlue * brightness / 256);
    shown[i].peFlags = 0;
  }
  // The front surface keeps one palette for the whole run; a module that
  // finds one there (its own from an earlier entry, or another module's)
  // sets its entries.
  LPDIRECTDRAWPALETTE palette = nullptr;
  if (display->front->GetPalette(&palette) == DD_OK && palette != nullptr) {
    HRESULT set = palette->SetEntries(0, 0, 256, shown);
    palette->Release();
    return set == DD_OK;
  }
  if (display->directDraw == nullptr ||
      display->directDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, shown, &palette, nullptr) != DD_OK) {
    return false;
  }
  HRESULT attached = display->front->SetPalette(palette);
  palette->Release();  // the surface holds its own reference
  return attached == DD_OK;
}

COLORREF GameColour(uint8_t index) {
  uint32_t rgb = GamePaletteRgb()[index];
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void BringGdiSurfaceForward(ModuleContext* context) {
  DisplayManager* display = context != nullptr ? context->display : nullptr;
  if (display != nullptr && display->HasSurfaces()) display->ShowGdiSurface();
}
