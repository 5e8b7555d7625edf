#include "png_out.h"

#include <png.h>

#include <cstdio>

namespace renderclient {

bool WritePalettedPng(const std::string& path, int width, int height, int pitch, const uint8_t* pixels,
                      const PALETTEENTRY palette[256]) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok) {
    // libpng reports failures by longjmp; nothing of ours with a destructor lives in this frame.
    if (setjmp(png_jmpbuf(png))) {
      ok = false;
    } else {
      png_init_io(png, f);
      png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_color colours[256];
      for (int i = 0; i < 256; ++i) colours[i] = png_color{palette[i].peRed, palette[i].peGreen, palette[i].peBlue};
      png_set_PLTE(png, info, colours, 256);
      png_write_info(png, info);
      for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * pitch));
      png_write_end(png, nullptr);
    }
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  return std::fclose(f) == 0 && ok;
}

}  // namespace renderclient
