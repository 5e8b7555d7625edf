// Test control: what the display shows, and another program taking it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace velmor::testing {

// The visible picture through the current palette, as RGB colours
// (COLORREF order: red in the low byte), row by row.
struct DisplayImage {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // depth of the display mode
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
DisplayImage ReadDisplay();
// One pixel of the visible picture; CLR_INVALID outside the display.
COLORREF DisplayPixel(int x, int y);
// The palette index shown at (x, y) in an 8-bit mode; -1 otherwise.
int DisplayIndex(int x, int y);
// Writes the visible picture as a PNG file (an 8-bit mode with its indices
// and palette, exactly as shown); false when it cannot be written.
bool SaveDisplayPng(const std::string& path);
// Bumped whenever the visible picture may have changed (flip, palette, GDI).
unsigned DisplayFrame();

// Another program takes the display: the primary chain and video-memory
// surfaces are lost (DDERR_SURFACELOST) until it is given back and Restore
// is called.
void TakeDisplay();
void GiveBackDisplay();

}  // namespace velmor::testing
