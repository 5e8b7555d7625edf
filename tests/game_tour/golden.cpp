// Golden thumbnails (see golden.h).
#include "golden.h"

#include <cstdlib>
#include <cstring>

#include "png_reader.h"
#include "png_writer.h"

namespace gametest {

namespace {

constexpr int kShrink = 4;
// Colour steps below this are dithering and rounding, not a change.
constexpr int kStep = 40;

}  // namespace

// Both sides must divide by the block size, so that no block reaches past the edge. On failure
// *out is left as it was.
bool ThumbnailOf(const std::string& png, Thumbnail* out) {
  ReadImage image;
  if (!ReadPng(png, &image) || image.width % kShrink != 0 || image.height % kShrink != 0) return false;
  out->width = image.width / kShrink;
  out->height = image.height / kShrink;
  out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // At most 16 x 255 = 4080. The division by 16 drops the remainder, so a sum of 2047 gives
        // 127.
        int sum = 0;
        for (int dy = 0; dy < kShrink; ++dy)
          for (int dx = 0; dx < kShrink; ++dx)
            sum += image.rgb[(static_cast<size_t>(y * kShrink + dy) * image.width + x * kShrink + dx) * 3 + c];
        out->rgb[(static_cast<size_t>(y) * out->width + x) * 3 + c] = static_cast<uint8_t>(sum / (kShrink * kShrink));
      }
    }
  }
  return true;
}

// Takes the image at its stored size, since a golden image is already shrunk.
bool ReadThumbnail(const std::string& png, Thumbnail* out) {
  ReadImage image;
  if (!ReadPng(png, &image)) return false;
  out->width = image.width;
  out->height = image.height;
  out->rgb = image.rgb;
  return true;
}

// The image only points into t.rgb, so t must stay unchanged until Write returns. The pitch is in
// bytes: 480 for a width of 160.
bool WriteThumbnail(const std::string& png, const Thumbnail& t) {
  velmor::png::Image image;
  image.format = velmor::png::Image::kRgb;
  image.width = t.width;
  image.height = t.height;
  image.pixels = t.rgb.data();
  image.pitch = t.width * 3;
  return velmor::png::Write(png, image);
}

// Empty images count as wholly different too, which also keeps the division below from having a
// zero divisor.
double DifferingShare(const Thumbnail& a, const Thumbnail& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1;
  size_t differing = 0, pixels = a.rgb.size() / 3;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      // A difference of exactly 40 still passes and 41 does not. The break counts a pixel once
      // however many channels differ, so 192 such pixels of 19200 give 0.01.
      if (std::abs(int(a.rgb[i * 3 + c]) - int(b.rgb[i * 3 + c])) > kStep) {
        ++differing;
        break;
      }
    }
  }
  return static_cast<double>(differing) / static_cast<double>(pixels);
}

// Only the exact value "1" turns this on; unset, empty or "true" leave it off.
bool UpdatingGolden() {
  const char* v = std::getenv("VELMOR_UPDATE_GOLDEN");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace gametest
