// The render client's frames as paletted PNG files, through the project's
// one PNG writer.
#include "png_out.h"

#include <vector>

#include "png_writer.h"

namespace renderclient {

bool WritePalettedPng(const std::string& path, int width, int height, int pitch, const uint8_t* pixels,
                      const PALETTEENTRY palette[256]) {
  uint8_t colours[256 * 3];
  for (int i = 0; i < 256; ++i) {
    colours[i * 3] = palette[i].peRed;
    colours[i * 3 + 1] = palette[i].peGreen;
    colours[i * 3 + 2] = palette[i].peBlue;
  }
  velmor::png::Image image;
  image.format = velmor::png::Image::kIndexed;
  image.width = width;
  image.height = height;
  image.pixels = pixels;
  image.pitch = pitch;
  image.palette = colours;
  image.paletteSize = 256;
  return velmor::png::Write(path, image);
}

// Each 5- or 6-bit channel widened to 8 bits with its top bits repeated, so
// that full intensity stays 255.
bool WriteRgb565Png(const std::string& path, int width, int height, int pitch, const uint8_t* pixels) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + ptrdiff_t(y) * pitch;
    uint8_t* out = rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      const unsigned v = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;  // little-endian
      const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
      out[3 * x] = uint8_t(r << 3 | r >> 2);
      out[3 * x + 1] = uint8_t(g << 2 | g >> 4);
      out[3 * x + 2] = uint8_t(b << 3 | b >> 2);
    }
  }
  velmor::png::Image image;
  image.format = velmor::png::Image::kRgb;
  image.width = width;
  image.height = height;
  image.pixels = rgb.data();
  image.pitch = ptrdiff_t(width) * 3;
  return velmor::png::Write(path, image);
}

}  // namespace renderclient
