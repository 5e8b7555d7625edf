// Reading the match's textures (see texture_files.h). The bitmap is outside
// input: its depth and size must be exactly those of the art list before a
// texel is copied.
#include "texture_files.h"

#include <cstdio>
#include <cstring>

#include "core/data_locator.h"
#include "game_palette.h"
#include "windows.h"

namespace match {

void StandInTexture(const TextureArt& art, Texture* out) {
  out->width = art.width;
  out->height = art.height;
  out->keyed = art.keyed;
  out->texels.assign(static_cast<size_t>(art.width) * art.height, 0);
  // A keyed stand-in is a solid block; an opaque one a checker, so that a
  // missing file shows.
  for (int y = 0; y < art.height; ++y)
    for (int x = 0; x < art.width; ++x)
      out->texels[static_cast<size_t>(y) * art.width + x] =
          art.keyed ? PaletteIndex(kRampMagenta, 9) : (((x >> 3) ^ (y >> 3)) & 1 ? kIndexWhite : PaletteIndex(kRampMagenta, 6));
}

bool LoadTexture(ModuleContext* context, const TextureArt& art, Texture* out) {
  StandInTexture(art, out);
  char name[kBitmapPathSize], path[kBitmapPathSize];
  std::snprintf(name, sizeof name, "%s", art.file);
  HBITMAP bitmap = nullptr;
  if (LocateDataFile(context, kDiscVelmor98, name, path, sizeof path) == 1)
    bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  DIBSECTION dib{};
  bool ok = bitmap != nullptr && GetObjectA(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBits != nullptr &&
            dib.dsBm.bmBitsPixel == 8 && dib.dsBm.bmWidth == art.width && dib.dsBm.bmHeight == art.height &&
            dib.dsBm.bmWidthBytes >= art.width;
  if (ok) {
    // A DIB with a positive height is stored bottom row first.
    const bool bottomUp = dib.dsBmih.biHeight > 0;
    const auto* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
    for (int y = 0; y < art.height; ++y) {
      const uint8_t* row = bits + static_cast<size_t>(bottomUp ? art.height - 1 - y : y) * dib.dsBm.bmWidthBytes;
      std::memcpy(&out->texels[static_cast<size_t>(y) * art.width], row, static_cast<size_t>(art.width));
    }
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  return ok;
}

}  // namespace match
