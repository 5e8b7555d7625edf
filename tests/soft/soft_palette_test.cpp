// Palette copy, transparent colour and translucency tables against a plain
// reference search written from the blend rules.
#include <cmath>
#include <random>

#include "soft_fixture.h"

namespace softtest {
namespace {

// The blend of one channel as the rules give it, for factors whose products
// and sums are exact in double precision (0, 0.5, 1, 2, -1).
int64_t RefChannel(uint8_t s, uint8_t d, float factor) {
  // Both channels are scaled to 0..1 in single precision, and the blend is formed in double and
  // rounded once to float. Levels 10 and 20 at factor 0.5 give 15.
  const float a = float(s / 255.0), b = float(d / 255.0);
  const float c = float((double(b) - a) * factor + a);
  // The result is not clamped: factor 2 from 200 towards 250 aims at about 300. The nearest-colour
  // search therefore takes signed 64-bit targets.
  return int64_t(std::trunc(255.0 * c));
}

uint8_t RefNearest(const PALETTEENTRY* pal, int64_t r, int64_t g, int64_t b) {
  int64_t best = INT64_MAX;
  int bestIndex = -1;
  // Scanning downwards with a strict comparison means that the highest index wins among equal
  // distances. The first candidate always beats INT64_MAX, so the -1 never gets out.
  for (int i = 255; i >= 0; --i) {
    const int64_t dr = r - pal[i].peRed, dg = g - pal[i].peGreen, db = b - pal[i].peBlue;
    const int64_t dist = dr * dr + dg * dg + db * db;
    if (dist < best) {
      best = dist;
      bestIndex = i;
    }
  }
  return uint8_t(bestIndex);
}

// Rows are sources and columns are destinations, the layout the driver fills. Each of the 65536
// cells runs a full search, with no shortcut that could hide a mistake.
std::vector<uint8_t> RefTable(const PALETTEENTRY* pal, float factor) {
  std::vector<uint8_t> t(65536);
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d)
      t[s * 256 + d] = RefNearest(pal, RefChannel(pal[s].peRed, pal[d].peRed, factor),
                                  RefChannel(pal[s].peGreen, pal[d].peGreen, factor),
                                  RefChannel(pal[s].peBlue, pal[d].peBlue, factor));
  return t;
}

// SetUp starts the driver and prepares a palette but does not hand it over. Each test calls
// RDV_SetPalette itself, which leaves the unset palette testable.
class SoftPalette : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
    // A random palette with runs of duplicated colours, so that ties matter.
    std::mt19937 rng(42);
    for (int i = 0; i < 256; ++i) {
      // Entry 4 repeats entry 1, entry 13 repeats entry 10, and so on. The source of a copy has
      // remainder 1 and is never itself a copy.
      if (i % 9 == 4) {
        palette.entries[i] = palette.entries[i - 3];
      } else {
        // The flags byte is random too, so a search that took it into account would disagree with
        // the reference.
        palette.entries[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      }
    }
    palette.entries[0] = {0, 0, 0, 0};
    palette.entries[255] = {255, 255, 255, 0};
  }
  void TearDown() override { RDV_Release(); }
  FakePalette palette;
  std::vector<uint8_t> table = std::vector<uint8_t>(65536, 0xCC);
};

TEST_F(SoftPalette, SetPaletteReadsAllEntriesAndReportsAFailedRead) {
  EXPECT_EQ(RDV_SetPalette(&palette), RDV_OK);
  EXPECT_EQ(palette.Calls("GetEntries"), 1);
  EXPECT_EQ(palette.lastFlags, 0u);
  EXPECT_EQ(palette.lastBase, 0u);
  EXPECT_EQ(palette.lastCount, 256u);
  EXPECT_EQ(palette.refs, 1u) << "the driver keeps no reference";
  // The fake palette now fails its read, and the driver has to pass that on as an error.
  palette.results.Set("GetEntries", DDERR_GENERIC);
  EXPECT_EQ(RDV_SetPalette(&palette), RDV_ERR_FAILED);
}

TEST_F(SoftPalette, FactorZeroGivesTheHighestEntryWithTheSourceColour) {
  ASSERT_EQ(RDV_SetPalette(&palette), RDV_OK);
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.0f), RDV_OK);
  for (int s = 0; s < 256; ++s) {
    int highest = -1;
    // Three bytes are compared, which are red, green and blue; the flags may differ between
    // duplicates. Source 1, for instance, has a twin at entry 4, so its answer is 4 or higher.
    for (int i = 0; i < 256; ++i)
      if (std::memcmp(&palette.entries[i], &palette.entries[s], 3) == 0) highest = i;
    for (int d = 0; d < 256; ++d) ASSERT_EQ(table[s * 256 + d], highest) << s << "," << d;
  }
}

TEST_F(SoftPalette, FactorOneGivesTheHighestEntryWithTheDestinationColour) {
  ASSERT_EQ(RDV_SetPalette(&palette), RDV_OK);
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 1.0f), RDV_OK);
  for (int d = 0; d < 256; ++d) {
    int highest = -1;
    for (int i = 0; i < 256; ++i)
      if (std::memcmp(&palette.entries[i], &palette.entries[d], 3) == 0) highest = i;
    // Here a column is constant where factor 0 made a row constant. Swapped source and destination
    // would fail one of the two tests.
    for (int s = 0; s < 256; ++s) ASSERT_EQ(table[s * 256 + d], highest) << s << "," << d;
  }
}

TEST_F(SoftPalette, BlendsMatchThePlainSearch) {
  ASSERT_EQ(RDV_SetPalette(&palette), RDV_OK);
  // Factors 2 and -1 go past the two colours and produce targets outside 0..255, which must still
  // find their nearest entry.
  for (float factor : {0.5f, 0.0f, 1.0f, 2.0f, -1.0f}) {
    ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), factor), RDV_OK);
    EXPECT_EQ(table, RefTable(palette.entries, factor)) << "factor " << factor;
  }
  // A smooth palette, where many targets fall between close entries.
  for (int i = 0; i < 256; ++i) palette.entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 255), 0};
  ASSERT_EQ(RDV_SetPalette(&palette), RDV_OK);
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.5f), RDV_OK);
  EXPECT_EQ(table, RefTable(palette.entries, 0.5f));
}

TEST_F(SoftPalette, EqualColoursAndAnUnsetPaletteGiveTheHighestIndex) {
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.5f), RDV_OK);  // nothing set: all black
  EXPECT_EQ(table, std::vector<uint8_t>(65536, 255));
  for (auto& e : palette.entries) e = {17, 99, 3, 0};
  ASSERT_EQ(RDV_SetPalette(&palette), RDV_OK);
  // The table is cleared because it already holds 255 everywhere. Without this the last comparison
  // would pass even if the second fill wrote nothing.
  std::fill(table.begin(), table.end(), 0);
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.3f), RDV_OK);
  EXPECT_EQ(table, std::vector<uint8_t>(65536, 255));
}

TEST_F(SoftPalette, UnusableArgumentsAreSafe) {
  ASSERT_EQ(RDV_SetPalette(&palette), RDV_OK);
  EXPECT_EQ(RDV_FillTranslucencyTable(nullptr, 0.5f), RDV_ERR_FAILED);
  // For these factors the result code is checked and the table contents are left open.
  for (float factor : {NAN, INFINITY, -1e30f, 1e30f}) EXPECT_EQ(RDV_FillTranslucencyTable(table.data(), factor), RDV_OK);
#if !defined(RENDER_CHECKED)
  EXPECT_EQ(RDV_SetPalette(nullptr), RDV_ERR_FAILED) << "release build: refused";
#endif
}

TEST_F(SoftPalette, TransparentColourKeepsTheLowByteAndAppliesWhenDrawing) {
  FakeSurface surface(8, 4, 0, 0x40);
  int32_t vp, tex;
  ASSERT_EQ(RDV_CreateViewport(&vp), RDV_OK);
  ViewportDesc full{nullptr, 0, 1};
  ASSERT_EQ(RDV_SetViewport(vp, &surface, &full), RDV_OK);
  uint8_t texels[8] = {0xFF, 1, 0xFF, 2, 0x07, 3, 0x07, 4};  // one row of eight, repeated
  TextureDesc desc{8, 1, 1, texels};
  ASSERT_EQ(RDV_CreateTexture(&desc, &tex), RDV_OK);
  // Draws a strip one pixel high. With u running from 0.5 to 8.5 over eight pixels, pixel x
  // samples at x + 0.5, the middle of texel x.
  auto draw = [&](int row) {
    ASSERT_EQ(RDV_StartDrawPoly(kTextured, tex, 0, 0, 1, nullptr), RDV_OK);
    const float y0 = float(row), y1 = float(row + 1);
    RDV_AddVertex(0, y0, 1, 0.5f, 0.5f, 0, 0);
    RDV_AddVertex(0, y1, 1, 0.5f, 0.5f, 0, 0);
    RDV_AddVertex(8, y1, 1, 8.5f, 0.5f, 0, 0);
    RDV_AddVertex(8, y0, 1, 8.5f, 0.5f, 0, 0);
    ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  };
  ASSERT_EQ(RDV_BeginScene(vp, 0), RDV_OK);
  // The argument is cut to its low byte, so 0x1FF makes 0xFF the transparent colour.
  EXPECT_EQ(RDV_SetTransparentColor(0x1FF), RDV_OK);
  draw(0);
  // The colour changes within the scene after row 0 was drawn. Row 0 must keep the result of 0xFF,
  // which shows that each strip used the colour set at its own time.
  RDV_SetTransparentColor(7);
  draw(1);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  // Row 0 skips the 0xFF texels, row 1 the 7s ('.' is the untouched 0x40, '#' is 0xFF).
  const std::vector<std::string> expected = {".1.27374", "#1#2.3.4", "........", "........"};
  EXPECT_EQ(surface.Picture(8, 4, 0x40), expected);
}

}  // namespace
}  // namespace softtest
