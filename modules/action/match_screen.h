// Where the match is drawn and how it reaches the shell's display: the
// render driver draws into an off-screen surface of the display's DirectDraw
// object (8 bits in the game palette for the software driver; 16 bits, 5-6-5,
// for the Direct3D drivers), which keeps its memory from frame to frame (the
// static spans of the score bar rely on it). Each frame is copied into the
// display's back buffer (16-bit frames through a table to the nearest
// palette colour), the score bar over it unless the frame already holds it,
// and flipped.
#pragma once

#include <cstdint>
#include <vector>

#include "core/module_context.h"
#include "ddraw.h"

namespace match {

// The two lines of the score bar.
struct BarText {
  char home[40] = "";     // side 0's team and player, left
  char away[40] = "";     // side 1's, right
  char score[16] = "";    // in the middle, large
  char clock[16] = "";    // second line, left
  char message[96] = "";  // second line, middle
  char info[48] = "";     // second line, right
  uint8_t homeColour = 15, awayColour = 15;  // palette indices of the team names
};

class MatchScreen {
 public:
  ~MatchScreen() { Close(); }

  // false with *why set when a surface or the palette cannot be made.
  bool Open(ModuleContext* context, bool sixteenBit, const PALETTEENTRY palette[256], const char** why);
  void Close();

  IDirectDrawSurface* Target() const { return target_; }
  IDirectDrawPalette* Palette() const { return palette_; }
  int Width() const { return 640; }
  int Height() const { return 480; }

  // Draws the bar's text into the bar's own surface.
  void DrawBar(const BarText& text);
  // Copies the bar into the top rows of the target (between scenes).
  bool CopyBarToTarget();
  // Shows the target on the display; barInTarget: the frame holds the bar
  // already. false when the display cannot take the frame now (lost
  // surfaces are restored for the next one).
  bool Present(bool barInTarget);

 private:
  bool CopyTarget(IDirectDrawSurface* back);

  ModuleContext* context_ = nullptr;
  IDirectDraw* dd_ = nullptr;
  IDirectDrawSurface* target_ = nullptr;
  IDirectDrawSurface* bar_ = nullptr;
  IDirectDrawPalette* palette_ = nullptr;
  bool sixteenBit_ = false;
};

// An off-screen system-memory surface of the DirectDraw object: 8-bit
// palette-indexed, or 16-bit 5-6-5 that a Direct3D device renders to; null
// when it cannot be made.
IDirectDrawSurface* MakeMatchSurface(IDirectDraw* dd, int width, int height, bool sixteenBit);

// The palette index nearest to each 5-6-5 colour (built once per process).
const std::vector<uint8_t>& NearestIndexOf565();

}  // namespace match
