// The game palette's colours: computed once from the sixteen ramp colours.
#include "game_palette.h"

#include <cmath>

namespace {

// The colour each ramp passes through at shade 9, its fullest.
constexpr uint32_t kRampColours[kRampCount] = {
    0x808080, 0xDC2828, 0xEB781E, 0xDCAA28, 0xF0E13C, 0x96D232, 0x28A03C, 0x1E9682,
    0x28BEDC, 0x5A96E6, 0x2846C8, 0x4B32AA, 0x8C3CBE, 0xD232A0, 0x8C5A32, 0xE6AA82,
};
constexpr int kFullestShade = 9;

// Filled in the constructor, one channel at a time, at index ramp * 16 + shade.
struct Table {
  uint32_t rgb[256];
  Table() {
    for (int ramp = 0; ramp < kRampCount; ++ramp) {
      for (int shade = 0; shade < kShades; ++shade) {
        uint32_t out = 0;
        for (int channel = 0; channel < 3; ++channel) {
          // Red is shifted by 16, green by 8 and blue by 0.
          int shift = 16 - 8 * channel;
          double base = (kRampColours[ramp] >> shift) & 0xFF;
          double v;
          if (ramp == kRampGrey) {
            // Grey runs in steps of 17, from 0 at shade 0 to 255 at shade 15, which makes index 0
            // pure black and index 15 pure white.
            v = 255.0 * shade / (kShades - 1);
          } else if (shade <= kFullestShade) {
            // Rises from 8% of the base to all of it at shade 9: a base of 220 gives 18 at shade
            // 0.
            v = base * (0.08 + 0.92 * shade / kFullestShade);
          } else {
            // Goes at most 80% of the way to white: a base of 40 reaches 212 at shade 15.
            double k = 0.8 * (shade - kFullestShade) / (kShades - 1 - kFullestShade);
            v = base + (255.0 - base) * k;
          }
          out |= static_cast<uint32_t>(std::lround(v)) << shift;
        }
        rgb[ramp * kShades + shade] = out;
      }
    }
  }
};

// The table is built on the first call and lives until the process ends, so pointers into it stay
// valid.
const Table& TheTable() {
  static const Table table;
  return table;
}

}  // namespace

const uint32_t* GamePaletteRgb() { return TheTable().rgb; }

void GamePaletteEntries(PALETTEENTRY out[256]) {
  const uint32_t* rgb = GamePaletteRgb();
  for (int i = 0; i < 256; ++i) {
    out[i].peRed = static_cast<BYTE>(rgb[i] >> 16);
    out[i].peGreen = static_cast<BYTE>(rgb[i] >> 8);
    out[i].peBlue = static_cast<BYTE>(rgb[i]);
    out[i].peFlags = 0;
  }
}

// Bits above the low 24 are ignored. The whole table is searched.
uint8_t NearestPaletteIndex(uint32_t rgb) {
  const uint32_t* table = GamePaletteRgb();
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    long dr = static_cast<long>((table[i] >> 16) & 0xFF) - r;
    long dg = static_cast<long>((table[i] >> 8) & 0xFF) - g;
    long db = static_cast<long>(table[i] & 0xFF) - b;
    // Weighted towards green, as the eye is.
    long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    // A negative bestDistance means nothing has been compared yet. The strict comparison gives a
    // tie to the lowest index.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}
