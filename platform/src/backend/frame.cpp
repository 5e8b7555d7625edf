// Frames as colours and as PNG files, for every backend and the test control.
#include <cstring>

#include "backend/display.h"
#include "png_writer.h"

namespace velmor::backend {

namespace {

// Turns a display frame into 24-bit colours or a PNG. PixelCount guards both public functions,
// giving zero when the size is not positive or the pixel storage is too short. WriteFramePng keeps
// a usable 8-bit picture as indices and sends everything else through FrameToRgb, where hidden or
// short frames come out black.
uint32_t Rgb565(uint16_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  // The top bits refill the low ones so full intensity stays full: red 31 becomes 248 | 7 = 255,
  // not 248.
  return ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

size_t PixelCount(const Frame& f) {
  if (f.width <= 0 || f.height <= 0) return 0;
  size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
  // A frame whose pixels fall short of its size shows as black, never read past.
  return f.pixels.size() >= n * static_cast<size_t>(f.bitsPerPixel / 8) ? n : 0;
}

}  // namespace

void FrameToRgb(const Frame& frame, std::vector<uint32_t>* out) {
  size_t n = PixelCount(frame);
  // Sized and blackened before the early return, so callers get width times height entries even
  // for a frame that cannot be shown.
  out->assign(static_cast<size_t>(frame.width > 0 ? frame.width : 0) * (frame.height > 0 ? frame.height : 0), 0);
  if (!frame.shown || n == 0) return;
  uint32_t* dst = out->data();
  const uint8_t* src = frame.pixels.data();
  if (frame.bitsPerPixel == 8) {
    for (size_t i = 0; i < n; ++i) dst[i] = frame.palette[src[i]];
  } else {
    for (size_t i = 0; i < n; ++i) {
      uint16_t v;
      // Copied rather than cast, since the byte buffer is not an array of uint16_t.
      std::memcpy(&v, src + i * 2, 2);
      dst[i] = Rgb565(v);
    }
  }
}

bool WriteFramePng(const Frame& frame, const std::string& path) {
  png::Image img;
  img.width = frame.width;
  img.height = frame.height;
  if (frame.bitsPerPixel == 8 && frame.shown && PixelCount(frame) != 0) {
    // The indices as they are: the file holds exactly what the display holds.
    uint8_t palette[256 * 3];
    for (int i = 0; i < 256; ++i) {
      palette[i * 3] = static_cast<uint8_t>(frame.palette[i] >> 16);
      palette[i * 3 + 1] = static_cast<uint8_t>(frame.palette[i] >> 8);
      palette[i * 3 + 2] = static_cast<uint8_t>(frame.palette[i]);
    }
    img.format = png::Image::kIndexed;
    img.pixels = frame.pixels.data();
    img.pitch = frame.width;
    // img only points at this local array and at the frame's pixels, so both must outlive the
    // Write call.
    img.palette = palette;
    img.paletteSize = 256;
    return png::Write(path, img);
  }
  std::vector<uint32_t> colours;
  FrameToRgb(frame, &colours);
  std::vector<uint8_t> rgb(colours.size() * 3);
  for (size_t i = 0; i < colours.size(); ++i) {
    rgb[i * 3] = static_cast<uint8_t>(colours[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(colours[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(colours[i]);
  }
  img.format = png::Image::kRgb;
  img.pixels = rgb.data();
  img.pitch = static_cast<ptrdiff_t>(frame.width) * 3;
  return png::Write(path, img);
}

}  // namespace velmor::backend
