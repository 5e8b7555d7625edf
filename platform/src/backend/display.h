// What a backend needs from DirectDraw: the picture the display shows now.
// DirectDraw registers one source when the library loads; a backend reads
// frames from it whenever Backend::FrameReady says the picture changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::backend {

// One picture of the display, in its own format.
struct Frame {
  unsigned serial = 0;      // the display's change counter this picture belongs to
  bool shown = false;       // false: nothing of the program's is on the screen (black)
  int width = 0, height = 0;
  int bitsPerPixel = 8;     // 8: palette indices; 16: 5-6-5 RGB
  std::vector<uint8_t> pixels;  // rows of width * bitsPerPixel / 8 bytes, no padding
  uint32_t palette[256] = {};   // 8-bit frames: 0xRRGGBB of each index
};

class DisplaySource {
 public:
  virtual ~DisplaySource() = default;
  // The change counter: bumped whenever the visible picture may have changed.
  virtual unsigned FrameSerial() const = 0;
  // Copies the visible picture into *out, reusing its storage.
  virtual void ReadFrame(Frame* out) = 0;
  // The host took the screen away from the program (its full-screen window
  // lost the focus) or gave it back: the display is lost meanwhile.
  virtual void SetTakenByHost(bool taken) = 0;
};

// Registration, once per process; null until DirectDraw has registered.
void RegisterDisplaySource(DisplaySource* source);
DisplaySource* RegisteredDisplaySource();

// The colour of every pixel as 0xRRGGBB, row by row.
void FrameToRgb(const Frame& frame, std::vector<uint32_t>* out);
// Writes the frame as a PNG file (paletted for 8-bit frames); false when it
// cannot be written.
bool WriteFramePng(const Frame& frame, const std::string& path);

}  // namespace velmor::backend
