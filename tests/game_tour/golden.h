// Small golden images of the game's screens: a frame is shrunk to 160 x 120
// (each pixel the mean of a 4 x 4 block) and compared with the stored one,
// allowing a few pixels to differ (the spinning ball, a blinking cursor).
// VELMOR_UPDATE_GOLDEN=1 writes the golden images anew, and only then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gametest {

struct Thumbnail {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The thumbnail of a 640 x 480 PNG frame; false when it cannot be read.
bool ThumbnailOf(const std::string& png, Thumbnail* out);
bool ReadThumbnail(const std::string& png, Thumbnail* out);
bool WriteThumbnail(const std::string& png, const Thumbnail& thumbnail);

// The share of pixels whose colour differs by more than a small step in any
// channel; 1 when the sizes differ.
double DifferingShare(const Thumbnail& a, const Thumbnail& b);

bool UpdatingGolden();

}  // namespace gametest
