// The palette, the transparent colour and the translucency table as the
// Direct3D drivers fill it (ties towards the lower index).
#include "d3d_internal.h"
#include "exec3d_fixture.h"

namespace exec3dtest {
namespace {

using PaletteTest = Exec3dTest;

TEST_F(PaletteTest, SetPaletteReadsAllEntries) {
  InitOrFail();
  world.palette.entries[200] = {1, 2, 3, 0};
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  EXPECT_EQ(d3d::g_lpPalette, &world.palette);
  EXPECT_EQ(d3d::g_ColorTable[200].peBlue, 3);
#if !defined(RENDER_CHECKED)  // the checked build stops on it instead
  EXPECT_EQ(RDV_SetPalette(nullptr), RDV_ERR_FAILED);
  EXPECT_EQ(d3d::g_lpPalette, &world.palette);
#endif
}

TEST_F(PaletteTest, AFailingGetEntriesIsFatal) {
  InitOrFail();
  world.Fail("Palette::GetEntries", DDERR_INVALIDOBJECT);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { RDV_SetPalette(&world.palette); }), "", "d3d_palette",
                            "A pointer to an object that is not valid was received."));
}

TEST_F(PaletteTest, TheTransparentColourKeepsItsLowByte) {
  EXPECT_EQ(RDV_SetTransparentColor(0x1FF), RDV_OK);
  EXPECT_EQ(d3d::g_TransparentIndex, 0xFF);
  InitOrFail();
  EXPECT_EQ(d3d::g_TransparentIndex, 0) << "RDV_Initialize starts again from 0";
}

class TableTest : public Exec3dTest {
 protected:
  void SetUp() override {
    Exec3dTest::SetUp();
    InitOrFail();
  }
  void Load() { ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK); }
  std::vector<uint8_t> table = std::vector<uint8_t>(65536, 0xAB);
};

// With duplicate colours the lowest index of equal entries wins, at both ends.
TEST_F(TableTest, FactorsZeroAndOneGiveTheLowestEqualEntry) {
  for (int i = 0; i < 256; ++i) world.palette.entries[i] = {uint8_t(i / 4 * 4), uint8_t(i / 4), uint8_t(7), 0};
  Load();
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.0f), RDV_OK);
  for (int a = 0; a < 256; a += 17)
    for (int b = 0; b < 256; b += 13) ASSERT_EQ(table[a * 256 + b], a / 4 * 4) << a << "," << b;
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 1.0f), RDV_OK);
  for (int a = 0; a < 256; a += 17)
    for (int b = 0; b < 256; b += 13) ASSERT_EQ(table[a * 256 + b], b / 4 * 4) << a << "," << b;
}

TEST_F(TableTest, HalfwayBetweenBlackAndWhite) {
  for (int i = 0; i < 256; ++i) world.palette.entries[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  world.palette.entries[0] = {0, 0, 0, 0};
  world.palette.entries[1] = {255, 255, 255, 0};
  Load();
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.5f), RDV_OK);
  EXPECT_EQ(table[0 * 256 + 1], 127) << "nearest to (127, 127, 127)";
  EXPECT_EQ(d3d::NearestPaletteIndex(127, 127, 127), 127);
}

TEST_F(TableTest, AnAllEqualPaletteFillsWithIndexZero) {
  Load();  // loads a palette whose colours all differ; then one of equal colours
  for (auto& e : world.palette.entries) e = {40, 50, 60, 0};
  Load();
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.3f), RDV_OK);
  EXPECT_EQ(std::count(table.begin(), table.end(), 0), 65536);
  EXPECT_EQ(RDV_FillTranslucencyTable(nullptr, 0.5f), RDV_ERR_FAILED);
}

}  // namespace
}  // namespace exec3dtest
