// The sample game's one 256-colour palette: sixteen ramps of sixteen shades,
// from near-black through the ramp's colour to near-white. Every module
// shows it and every generated bitmap is drawn in it, so a bitmap's indices
// are the screen's indices and nothing is remapped when it is copied.
//
// Index = ramp * 16 + shade. Index 0 is black, index 15 white.
#pragma once

#include <cstdint>

#include "windows.h"

enum PaletteRamp : uint8_t {
  kRampGrey = 0,
  kRampRed = 1,
  kRampOrange = 2,
  kRampGold = 3,
  kRampYellow = 4,
  kRampLime = 5,
  kRampGreen = 6,
  kRampTeal = 7,
  kRampCyan = 8,
  kRampSky = 9,
  kRampBlue = 10,
  kRampIndigo = 11,
  kRampPurple = 12,
  kRampMagenta = 13,
  kRampBrown = 14,
  kRampSkin = 15,
  kRampCount = 16,
};

inline constexpr int kShades = 16;
inline constexpr uint8_t kIndexBlack = 0;
inline constexpr uint8_t kIndexWhite = 15;

constexpr uint8_t PaletteIndex(PaletteRamp ramp, int shade) {
  return static_cast<uint8_t>(ramp * kShades + (shade < 0 ? 0 : shade > 15 ? 15 : shade));
}

// The 256 colours as 0x00RRGGBB.
const uint32_t* GamePaletteRgb();

// The palette as PALETTEENTRY records (flags 0).
void GamePaletteEntries(PALETTEENTRY out[256]);

// The palette index whose colour is nearest to 0x00RRGGBB.
uint8_t NearestPaletteIndex(uint32_t rgb);
