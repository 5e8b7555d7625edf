// PNG writing over libpng: the one place that sets up its write structures.
#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace velmor::png {

namespace {

// Checks an image, then encodes it row by row through libpng into a file. Write refuses malformed
// images and indices outside the palette before it opens the file, so a refused image leaves an
// existing file at that path untouched. Encode only tells success from failure; Write closes the
// file either way and removes it after a failure.
bool WellFormed(const Image& img) {
  if (img.pixels == nullptr || img.width <= 0 || img.height <= 0 || img.width > kMaxSide || img.height > kMaxSide)
    return false;
  // An RGB row 100 pixels wide needs 300 bytes, so a pitch of 300 or -300 passes and 299 fails.
  const ptrdiff_t rowBytes = img.format == Image::kRgb ? ptrdiff_t(img.width) * 3 : img.width;
  if ((img.pitch < 0 ? -img.pitch : img.pitch) < rowBytes) return false;  // rows may run upwards
  if (img.format == Image::kIndexed) return img.palette != nullptr && img.paletteSize >= 1 && img.paletteSize <= 256;
  return img.format == Image::kRgb;
}

// libpng reports failures by longjmp: nothing with a destructor lives in
// this frame.
bool Encode(FILE* f, const Image& img) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok) {
    // An error in one of the libpng calls below comes back here with a nonzero value, so the jump
    // is set before the first of them.
    if (setjmp(png_jmpbuf(png))) {
      ok = false;
    } else {
      png_init_io(png, f);
      const int type = img.format == Image::kIndexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
      png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), 8, type, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      if (img.format == Image::kIndexed) {
        png_color colours[256];
        for (int i = 0; i < img.paletteSize; ++i)
          colours[i] = png_color{img.palette[i * 3], img.palette[i * 3 + 1], img.palette[i * 3 + 2]};
        png_set_PLTE(png, info, colours, img.paletteSize);
      }
      png_write_info(png, info);
      for (int y = 0; y < img.height; ++y) png_write_row(png, const_cast<png_bytep>(img.pixels + y * img.pitch));
      png_write_end(png, nullptr);
    }
  }
  // Reached after an error too, and with one or both structures null when their creation failed.
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  return ok;
}

}  // namespace

bool Write(const std::string& path, const Image& image) {
  if (!WellFormed(image)) return false;
  // Indices past the palette would make a file that readers refuse.
  if (image.format == Image::kIndexed && image.paletteSize < 256) {
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* row = image.pixels + y * image.pitch;
      for (int x = 0; x < image.width; ++x)
        if (row[x] >= image.paletteSize) return false;
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = Encode(f, image);
  // fclose stands first so that the file is closed even after a failed encode. Its result counts
  // because buffered bytes may be written only now.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace velmor::png
