// Builders of the stored record images the bitmap index holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_index.h"

// Builds zero-filled byte images of stored bitmap records, into which the builders copy 32-bit
// words and names at fixed offsets. Word 0 holds the id and word 1 the kind: 1 plain, 2 animated,
// 3 four-state. The tests hand the finished images to the bitmap index.
inline void PutWord(std::vector<uint8_t>& image, size_t offset, int32_t value) {
  std::memcpy(&image[offset], &value, sizeof(value));
}

inline void PutName(std::vector<uint8_t>& image, size_t offset, const std::string& name) {
  // Copies at most 63 bytes and no terminator: the zero-filled image supplies it, so a 64-byte
  // name field always ends in a zero.
  std::memcpy(&image[offset], name.c_str(), std::min<size_t>(name.size(), 63));
}

inline std::vector<uint8_t> PlainImage(uint32_t id, int32_t x, int32_t y, const std::string& name) {
  std::vector<uint8_t> image(kBitmapRecordImageSize, 0);
  PutWord(image, 0, static_cast<int32_t>(id));
  PutWord(image, 4, 1);
  PutWord(image, 8, x);
  PutWord(image, 12, y);
  PutWord(image, 24, 0x7777);  // a stale handle in the image is never used
  PutName(image, 28, name);
  return image;
}

inline std::vector<uint8_t> FourStateImage(uint32_t id, int32_t x, int32_t y, const std::string (&names)[4]) {
  std::vector<uint8_t> image(kFourStateSetImageSize, 0);
  PutWord(image, 0, static_cast<int32_t>(id));
  PutWord(image, 4, 3);
  PutWord(image, 8, x);
  PutWord(image, 12, y);
  // The name fields are 64 bytes apart and start at 72, 136, 200 and 264.
  for (int s = 0; s < 4; ++s) PutName(image, 72 + 64 * s, names[s]);
  return image;
}

inline std::vector<uint8_t> AnimatedImage(uint32_t id, int32_t x, int32_t y, const std::string& name, int32_t frames,
                                          int32_t periodMs, int32_t atOrigin = 1) {
  std::vector<uint8_t> image(kAnimatedSetImageSize, 0);
  PutWord(image, 0, static_cast<int32_t>(id));
  PutWord(image, 4, 2);
  PutWord(image, 8, x);
  PutWord(image, 12, y);
  PutWord(image, 476, 0x5555);  // a stale timer event in the image is never used
  PutName(image, 396, name);
  PutWord(image, 468, frames);
  PutWord(image, 484, periodMs);
  PutWord(image, 488, atOrigin);
  return image;
}
