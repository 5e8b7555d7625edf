// Reads a PNG file back for the tests: its colours as r, g, b bytes, and for
// a paletted file its indices and palette as stored.
#pragma once

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

// Decodes an 8-bit paletted or RGB PNG with libpng and refuses other depths and colour types.
// ReadPng checks the header first, then sizes the buffers and reads the rows; a paletted file's
// indices are also looked up in its palette, so rgb is filled for both kinds. Use the image only
// when ReadPng returns true, as an error partway through leaves it partly filled.
struct ReadImage {
  int width = 0, height = 0;
  bool paletted = false;
  std::vector<uint8_t> indices;  // paletted files only
  std::vector<uint8_t> palette;  // r, g, b of each entry
  std::vector<uint8_t> rgb;      // width * height * 3
};

inline bool ReadPng(const std::string& path, ReadImage* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  // libpng reports an error by jumping back here with a nonzero value, which skips the decoding
  // and goes on to the cleanup. It must be set before the first read.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    ok = png_get_bit_depth(png, info) == 8 && (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_RGB);
    if (ok) {
      out->width = static_cast<int>(png_get_image_width(png, info));
      out->height = static_cast<int>(png_get_image_height(png, info));
      out->paletted = type == PNG_COLOR_TYPE_PALETTE;
      const size_t n = static_cast<size_t>(out->width) * out->height;
      out->rgb.assign(n * 3, 0);
      if (out->paletted) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        out->palette.clear();
        for (int i = 0; i < count; ++i) out->palette.insert(out->palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
        out->indices.assign(n, 0);
        for (int y = 0; y < out->height; ++y) png_read_row(png, out->indices.data() + static_cast<size_t>(y) * out->width, nullptr);
        for (size_t i = 0; i < n; ++i)
          for (int c = 0; c < 3; ++c) out->rgb[i * 3 + c] = out->palette[out->indices[i] * 3 + c];
      } else {
        for (int y = 0; y < out->height; ++y)
          png_read_row(png, out->rgb.data() + static_cast<size_t>(y) * out->width * 3, nullptr);
      }
      // An error raised while reading the rest of the file still makes the result false.
      png_read_end(png, nullptr);
    }
  }
  // Reached on success and failure alike, so the reader and the file are released either way.
  png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr, nullptr);
  std::fclose(f);
  return ok;
}
