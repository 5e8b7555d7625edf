// The render client's frames as paletted PNG files, through the project's
// one PNG writer.
#include "png_out.h"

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

}  // namespace renderclient
