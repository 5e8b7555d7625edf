// The one PNG writer of the project: the display's screenshots, the test
// control's saved frames, the render client's frames and the tests' images
// all go through it. Its own small library, so that programs outside the
// platform link it without reaching into the platform's internals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor::png {

struct Image {
  enum Format { kIndexed, kRgb };
  Format format = kRgb;
  int width = 0, height = 0;
  const uint8_t* pixels = nullptr;  // kIndexed: one index a pixel; kRgb: r, g, b a pixel
  ptrdiff_t pitch = 0;              // bytes from the start of one row to the next
  const uint8_t* palette = nullptr; // kIndexed: r, g, b of each entry
  int paletteSize = 0;              // kIndexed: 1 to 256 entries
};

// Largest side written: PNG allows more, nothing here needs it, and the row
// arithmetic stays far from overflow.
constexpr int kMaxSide = 16384;

// Writes the image as an 8-bit PNG file. False when the image is not
// well-formed or the file cannot be written; a partly written file is removed.
bool Write(const std::string& path, const Image& image);

}  // namespace velmor::png
