// The game palette: the fixed points modules and bitmaps rely on, ramps that
// grow brighter shade by shade, and the nearest-colour lookup the bitmap
// generator quantizes with.
#include <gtest/gtest.h>

#include <set>

#include "game_palette.h"

namespace {

// Checks the 256-colour table through its RGB values, its PALETTEENTRY form and the nearest-colour
// search. Both tests address it by index, where a ramp starts at its number times kShades and its
// shades follow. The weighted sum here orders colours by brightness, so a shade can be compared
// with the one before it.
int Brightness(uint32_t rgb) { return static_cast<int>(((rgb >> 16) & 0xFF) * 3 + ((rgb >> 8) & 0xFF) * 4 + (rgb & 0xFF) * 2); }

TEST(GamePalette, FixedPointsAndRamps) {
  const uint32_t* rgb = GamePaletteRgb();
  EXPECT_EQ(rgb[kIndexBlack], 0x000000u);
  EXPECT_EQ(rgb[kIndexWhite], 0xFFFFFFu);
  EXPECT_EQ(PaletteIndex(kRampRed, 9), 25);
  EXPECT_EQ(PaletteIndex(kRampSkin, 99), 255) << "shades are clamped into the ramp";
  std::set<uint32_t> distinct(rgb, rgb + 256);
  EXPECT_EQ(distinct.size(), 256u) << "no two indices share a colour";
  for (int ramp = 0; ramp < kRampCount; ++ramp)
    for (int shade = 1; shade < kShades; ++shade)
      EXPECT_GT(Brightness(rgb[ramp * kShades + shade]), Brightness(rgb[ramp * kShades + shade - 1]))
          << "ramp " << ramp << " shade " << shade;

  PALETTEENTRY entries[256];
  GamePaletteEntries(entries);
  EXPECT_EQ(entries[PaletteIndex(kRampRed, 9)].peRed, 0xDC);
  EXPECT_EQ(entries[PaletteIndex(kRampRed, 9)].peGreen, 0x28);
  EXPECT_EQ(entries[255].peFlags, 0);
}

TEST(GamePalette, NearestIndex) {
  const uint32_t* rgb = GamePaletteRgb();
  // This holds only because the colours are distinct: with two equal entries the search could
  // return just one of their indices.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(NearestPaletteIndex(rgb[i]), i) << "a palette colour is its own nearest";
  EXPECT_EQ(NearestPaletteIndex(0x010101), kIndexBlack);
  EXPECT_EQ(NearestPaletteIndex(0xFEFEFE), kIndexWhite);
  // Two steps off the entry checked above in red (0xDC) and in green (0x28).
  EXPECT_EQ(NearestPaletteIndex(0xDA2A2A), PaletteIndex(kRampRed, 9));
}

}  // namespace
