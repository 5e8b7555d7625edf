// Texture registry: slots, LW/LH, result codes and refused sizes.
#include "soft_fixture.h"

namespace softtest {
namespace {

// Exercises the driver's texture registry through its RDV_ calls, from taking slots to drawing
// with one. Each test runs between RDV_Initialize and RDV_Release and relies on a registry that
// starts empty, so the first texture gets index 0. Created entries point at the fixture's texels
// rather than at a copy, so that buffer has to stay alive while they are in use.
class SoftTextures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK); }
  void TearDown() override { RDV_Release(); }
  uint8_t texels[65536] = {};
};

TEST_F(SoftTextures, SlotsAreTakenLowestFirstAndReusedAfterRelease) {
  TextureDesc desc{4, 4, 0, texels};
  int32_t index = -1;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(RDV_ReleaseTexture(0), RDV_OK);
  ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  EXPECT_EQ(index, 0);
  // Slots 0 to 2 are taken again by now, so this fills 3 to 199 and leaves none of the 200 free.
  for (int i = 3; i < 200; ++i) ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  EXPECT_EQ(index, 199);
  // A value no call would return shows that the refused create leaves the out argument untouched.
  index = -7;
  EXPECT_EQ(RDV_CreateTexture(&desc, &index), RDV_ERR_TEXTURE_INDEX) << "the 201st";
  EXPECT_EQ(index, -7);
  EXPECT_EQ(RDV_ClearTextures(), RDV_OK);
  ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  EXPECT_EQ(index, 0);
}

TEST_F(SoftTextures, EntryCarriesTheSizesTheirLogarithmsAndUnitScales) {
  // lw and lh are base-2 logarithms rounded down: 100 lies between 64 and 128 and gives 6, 3 gives
  // 1. The last three cases hold exactly 65536 texels, the largest area accepted here.
  struct Case {
    int32_t width, height, lw, lh;
  } cases[] = {{64, 32, 6, 5}, {100, 3, 6, 1}, {1, 1, 0, 0}, {256, 256, 8, 8}, {65536, 1, 16, 0}, {1, 65536, 0, 16}};
  for (const Case& c : cases) {
    TextureDesc desc{c.width, c.height, 1, texels};
    int32_t index;
    ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK) << c.width << "x" << c.height;
    TextureEntry e;
    ASSERT_EQ(RDV_GetTexture(index, &e), RDV_OK);
    EXPECT_EQ(e.width, c.width);
    EXPECT_EQ(e.height, c.height);
    EXPECT_EQ(e.transparent, 1);
    EXPECT_EQ(e.map, texels);
    EXPECT_EQ(e.priv0, c.lw);
    EXPECT_EQ(e.priv1, c.lh);
    EXPECT_EQ(e.uScale, 1.0f);
    EXPECT_EQ(e.vScale, 1.0f);
    EXPECT_EQ(e.inUse, 1);
  }
}

TEST_F(SoftTextures, InvalidDescriptionsAndIndices) {
  int32_t index = -1;
  // 512 x 256 and 131072 x 1 both come to 131072 texels, so the area is refused whatever its
  // shape.
  const TextureDesc bad[] = {{0, 4, 0, texels},     {4, -1, 0, texels},     {4, 4, 0, nullptr},
                             {512, 256, 0, texels}, {1 << 30, 1, 0, texels}, {1 << 17, 1, 0, texels}};
  EXPECT_EQ(RDV_CreateTexture(nullptr, &index), RDV_ERR_FAILED);
  const TextureDesc good{4, 4, 0, texels};
  EXPECT_EQ(RDV_CreateTexture(&good, nullptr), RDV_ERR_FAILED) << "no out argument: no slot taken";
  for (const TextureDesc& d : bad) EXPECT_EQ(RDV_CreateTexture(&d, &index), RDV_ERR_FAILED) << d.width << "x" << d.height;
  EXPECT_EQ(index, -1);
  TextureEntry e;
  EXPECT_EQ(RDV_GetTexture(200, &e), RDV_ERR_TEXTURE_INDEX);
  EXPECT_EQ(RDV_GetTexture(-1, &e), RDV_ERR_TEXTURE_INDEX);
  // Also proves that none of the refused creates above took slot 0.
  EXPECT_EQ(RDV_GetTexture(0, &e), RDV_ERR_FAILED) << "free slot";
  TextureDesc ok{8, 8, 0, texels};
  ASSERT_EQ(RDV_CreateTexture(&ok, &index), RDV_OK);
  EXPECT_EQ(RDV_ReleaseTexture(250), RDV_OK);
  EXPECT_EQ(RDV_ReleaseTexture(-3), RDV_OK);
  EXPECT_EQ(RDV_GetTexture(0, &e), RDV_OK) << "out-of-range releases change nothing";
  EXPECT_EQ(RDV_ReleaseTexture(0), RDV_OK);
  EXPECT_EQ(RDV_GetTexture(0, &e), RDV_ERR_FAILED);
}

TEST_F(SoftTextures, PolygonKeepsTheEntryItStartedWith) {
  FakeSurface surface(8, 8);
  int32_t vp;
  ASSERT_EQ(RDV_CreateViewport(&vp), RDV_OK);
  ViewportDesc full{nullptr, 0, 1};
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  std::memset(texels, 9, 16);
  TextureDesc desc{4, 4, 0, texels};
  int32_t index;
  ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  ASSERT_EQ(RDV_StartDrawPoly(kTextured, index, 0, 0, 1, nullptr), RDV_OK);
  // Released between start and vertices: the polygon must go on with the entry it looked up at the
  // start.
  RDV_ReleaseTexture(index);
  for (const Vtx& v : std::vector<Vtx>{{0, 0}, {0, 4}, {4, 4}, {4, 0}}) RDV_AddVertex(v.x, v.y, 1, v.x, v.y, 0, 0);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_OK);
  EXPECT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(surface.At(1, 1), 9);
  EXPECT_EQ(RDV_StartDrawPoly(kTextured, index, 0, 0, 1, nullptr), RDV_ERR_FAILED) << "released slot";
}

}  // namespace
}  // namespace softtest
