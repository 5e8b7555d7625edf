// The fast translucency fill gives, byte for byte, what the plain loop gives:
// for every pair of colours the blend, then a search over all 256 entries.
// Checked on random, tied, ramp and uniform palettes, for factors inside and
// outside 0 to 1, with both tie rules.
#include "translucency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using render::PaletteTies;

// The table as the plain loop defines it (every rowStep-th row, the others 0).
std::vector<uint8_t> PlainTable(const PALETTEENTRY* palette, float factor, PaletteTies ties, int rowStep = 1) {
  auto channel = [factor](uint8_t a, uint8_t b) -> int64_t {
    const float fa = static_cast<float>(a / 255.0L), fb = static_cast<float>(b / 255.0L);
    const float m = static_cast<float>(fa + (static_cast<long double>(fb) - fa) * factor);
    return static_cast<int64_t>(255.0L * m);
  };
  std::vector<uint8_t> table(65536);
  for (int a = 0; a < 256; a += rowStep)
    for (int b = 0; b < 256; ++b) {
      const int64_t r = channel(palette[a].peRed, palette[b].peRed);
      const int64_t g = channel(palette[a].peGreen, palette[b].peGreen);
      const int64_t bl = channel(palette[a].peBlue, palette[b].peBlue);
      int64_t best = INT64_MAX;
      int bestIndex = 0;
      for (int k = 0; k < 256; ++k) {
        const int64_t dr = r - palette[k].peRed, dg = g - palette[k].peGreen, db = bl - palette[k].peBlue;
        const int64_t d = dr * dr + dg * dg + db * db;
        if (d < best || (d == best && ties == PaletteTies::kHighestIndex)) {
          best = d;
          bestIndex = k;
        }
      }
      table[a * 256 + b] = uint8_t(bestIndex);
    }
  return table;
}

struct NamedPalette {
  const char* name;
  std::vector<PALETTEENTRY> entries;
};

std::vector<NamedPalette> Palettes() {
  std::vector<NamedPalette> all;
  std::mt19937 random(1998);
  NamedPalette r{"random", std::vector<PALETTEENTRY>(256)};
  for (auto& e : r.entries) e = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
  all.push_back(r);
  // Few distinct colours, each many times, scattered: ties everywhere.
  NamedPalette t{"tied", std::vector<PALETTEENTRY>(256)};
  const PALETTEENTRY few[5] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {128, 0, 64, 0}, {10, 200, 30, 0}, {127, 127, 127, 0}};
  for (int i = 0; i < 256; ++i) t.entries[i] = few[(i * 7) % 5];
  all.push_back(t);
  // Equidistant neighbours: every mean of two adjacent levels ties.
  NamedPalette g{"ramp", std::vector<PALETTEENTRY>(256)};
  for (int i = 0; i < 256; ++i) g.entries[i] = {uint8_t(i / 2 * 2), uint8_t(i / 2 * 2), uint8_t(i / 2 * 2), 0};
  all.push_back(g);
  NamedPalette u{"uniform", std::vector<PALETTEENTRY>(256, PALETTEENTRY{40, 50, 60, 0})};
  all.push_back(u);
  // Entries on the corners of the search's 32-level cells and one level off
  // them, many near one another: long candidate lists, blends on cell borders.
  NamedPalette c{"cell corners", std::vector<PALETTEENTRY>(256)};
  for (int i = 0; i < 256; ++i) {
    const auto level = [&](int k) { return uint8_t(std::min(255, ((i >> k) & 7) * 32 + (i & 1) * 31)); };
    c.entries[i] = {level(0), level(3), level(5), 0};
  }
  all.push_back(c);
  // A dense cluster of dark colours and a few bright ones far away.
  NamedPalette k{"clustered", std::vector<PALETTEENTRY>(256)};
  for (int i = 0; i < 256; ++i)
    k.entries[i] = i < 250 ? PALETTEENTRY{uint8_t(random() % 12), uint8_t(random() % 12), uint8_t(random() % 12), 0}
                           : PALETTEENTRY{uint8_t(200 + i), uint8_t(255 - i), uint8_t(180 + i), 0};
  all.push_back(k);
  return all;
}

// Differences between the fast fill and the plain loop over the rows compared.
int Differences(const NamedPalette& p, float factor, PaletteTies ties, int rowStep) {
  std::vector<uint8_t> table(65536);
  render::FillTranslucencyTable(p.entries.data(), table.data(), factor, ties);
  const std::vector<uint8_t> plain = PlainTable(p.entries.data(), factor, ties, rowStep);
  int differences = 0;
  for (int a = 0; a < 256; a += rowStep)
    for (int b = 0; b < 256; ++b) differences += table[a * 256 + b] != plain[a * 256 + b];
  return differences;
}

const char* TieName(PaletteTies ties) { return ties == PaletteTies::kHighestIndex ? "highest" : "lowest"; }

// The vector search where the processor has one, and the portable search.
class TranslucencyFill : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { render::SetTranslucencyVectorSearch(GetParam()); }
  void TearDown() override { render::SetTranslucencyVectorSearch(true); }
};

// Whole tables for the factors a client uses.
TEST_P(TranslucencyFill, TheFastFillMatchesThePlainLoop) {
  for (const NamedPalette& p : Palettes())
    for (float factor : {1.0f / 3, 0.5f, 0.375f})
      for (PaletteTies ties : {PaletteTies::kHighestIndex, PaletteTies::kLowestIndex})
        EXPECT_EQ(Differences(p, factor, ties, 1), 0) << p.name << ", factor " << factor << ", " << TieName(ties);
}

// The ends of the range, factors just inside and beyond it, on every 8th row.
TEST_P(TranslucencyFill, TheFastFillMatchesThePlainLoopAtAndBeyondTheEnds) {
  for (const NamedPalette& p : Palettes())
    for (float factor : {0.0f, 1.0f, 0x1p-24f, 1.0f - 0x1p-24f, -0.5f, 1.5f, -0x1p-24f})
      for (PaletteTies ties : {PaletteTies::kHighestIndex, PaletteTies::kLowestIndex})
        EXPECT_EQ(Differences(p, factor, ties, 8), 0) << p.name << ", factor " << factor << ", " << TieName(ties);
}

INSTANTIATE_TEST_SUITE_P(Searches, TranslucencyFill, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "vector" : "portable"; });

TEST(Translucency, TiesGoWhereTheRuleSays) {
  const std::vector<PALETTEENTRY> uniform(256, PALETTEENTRY{40, 50, 60, 0});
  EXPECT_EQ(render::NearestPaletteEntry(uniform.data(), 0, 0, 0, PaletteTies::kHighestIndex), 255);
  EXPECT_EQ(render::NearestPaletteEntry(uniform.data(), 0, 0, 0, PaletteTies::kLowestIndex), 0);
  std::vector<PALETTEENTRY> two(256, PALETTEENTRY{255, 255, 255, 0});
  two[3] = {0, 0, 0, 0};
  two[9] = {2, 2, 2, 0};
  EXPECT_EQ(render::NearestPaletteEntry(two.data(), 1, 1, 1, PaletteTies::kLowestIndex), 3);
  EXPECT_EQ(render::NearestPaletteEntry(two.data(), 1, 1, 1, PaletteTies::kHighestIndex), 9);
}

TEST(Translucency, BlendChannelTruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(render::BlendChannel(0, 255, 0.5f), 127);
  EXPECT_EQ(render::BlendChannel(255, 0, 0.5f), 127);
  EXPECT_EQ(render::BlendChannel(10, 200, 0.0f), 10);
  EXPECT_EQ(render::BlendChannel(10, 200, 1.0f), 200);
  EXPECT_EQ(render::BlendChannel(0, 255, 2.0f), 510);
  EXPECT_EQ(render::BlendChannel(255, 0, 2.0f), -255);
  EXPECT_EQ(render::BlendChannel(0, 255, 1e30f), 1073741824);
  EXPECT_EQ(render::BlendChannel(0, 255, __builtin_nanf("")), 0);
}

}  // namespace
