// The built DrawPrimitive driver as a client sees it: loaded by bare name,
// its 41 exports bound by name and nothing else exported, a polygon drawn
// through the bound exports, and the checked build's assertion reports,
// which name the driver's own units. Built once for `prim3d` and once for
// `prim3dchk`.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>

#include "d3d_library_fixture.h"
#include "elf_exports.h"
#include "rdv.h"
#include "velmor_testing/drives.h"

#ifndef PRIM3D_DRIVER_NAME
#error "PRIM3D_DRIVER_NAME names the library under test"
#endif

namespace prim3dtest {
namespace {

using namespace faked3d;

TEST(Prim3dLibrary, ExportsExactlyTheFortyOneNames) {
  const std::set<std::string> expected(std::begin(kRdvExportNames), std::end(kRdvExportNames));
  EXPECT_EQ(velmor::test::ExportedNames(PRIM3D_DRIVER_NAME ".so"), expected);
}

class Prim3dClient : public LoadedDriverTest {
 protected:
  const char* Library() const override { return PRIM3D_DRIVER_NAME; }
};

TEST_F(Prim3dClient, DrawsAPolygonThroughTheBoundExports) {
  ASSERT_NO_FATAL_FAILURE(DrawAFlatTriangleThroughTheExports());
  const std::vector<Primitive> drawn = world.device2.Primitives();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(drawn[0].vertices.size(), 3u);
  ASSERT_EQ(Bind<RdvVoidFn>("RDV_Release")(), RDV_OK);
  EXPECT_EQ(world.Unreleased(), "");
}

#if defined(PRIM3D_EXPECT_ASSERTIONS)
// The standard report names the expression, the driver's source unit and the line.
TEST_F(Prim3dClient, BrokenPreconditionsStopTheCheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto initialize = Bind<RdvInitializeFn>("RDV_Initialize");
  EXPECT_DEATH(initialize(nullptr, world.render.get()),
               "Assertion failed: lpDD != NULL, file RENDER\\\\dp\\\\src\\\\dp_init, line [0-9]+");
  EXPECT_DEATH(initialize(&world.dd, nullptr),
               "Assertion failed: lpSurface != NULL, file RENDER\\\\dp\\\\src\\\\dp_init, line [0-9]+");
  EXPECT_DEATH(Bind<RdvSetPaletteFn>("RDV_SetPalette")(nullptr),
               "Assertion failed: lp_palette != NULL, file RENDER\\\\dp\\\\src\\\\dp_palette, line [0-9]+");
  int32_t index = -1;
  EXPECT_DEATH(Bind<RdvCreateTextureFn>("RDV_CreateTexture")(nullptr, &index),
               "Assertion failed: texture != NULL, file RENDER\\\\dp\\\\src\\\\dp_texture");
  // A polygon before initialization: there is no device to draw on.
  EXPECT_DEATH(
      {
        Bind<RdvStartDrawPolyFn>("RDV_StartDrawPoly")(RDV_KIND_FLAT, 0, 0, 0, 1, nullptr);
        for (int i = 0; i < 3; ++i) Bind<RdvAddVertexFn>("RDV_AddVertex")(float(i), float(i * i), 1, 0, 0, 0, 0);
        Bind<RdvVoidFn>("RDV_EndDrawPoly")();
      },
      "Assertion failed: g_lpDevice != NULL, file RENDER\\\\dp\\\\src\\\\dp_poly");
  // The fatal report cannot open its file.
  EXPECT_DEATH(
      {
        const std::string blocked = drives.Write("c-is-a-file", "x");
        velmor::testing::SetDriveMap({}, blocked);
        initialize(&world.dd, world.render.get());
        world.Fail("Palette::GetEntries", DDERR_GENERIC);
        Bind<RdvSetPaletteFn>("RDV_SetPalette")(&world.palette);
      },
      "Assertion failed: fp != NULL, file RENDER\\\\dp\\\\src\\\\dx_err");
}
#else
TEST_F(Prim3dClient, TheReleaseBuildRefusesWhatTheCheckedBuildStopsOn) {
  EXPECT_EQ(Bind<RdvInitializeFn>("RDV_Initialize")(nullptr, world.render.get()), RDV_ERR_FAILED);
  EXPECT_EQ(Bind<RdvSetPaletteFn>("RDV_SetPalette")(nullptr), RDV_ERR_FAILED);
  int32_t index = -1;
  EXPECT_EQ(Bind<RdvCreateTextureFn>("RDV_CreateTexture")(nullptr, &index), RDV_ERR_FAILED);
}
#endif

}  // namespace
}  // namespace prim3dtest
