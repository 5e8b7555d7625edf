// The built execute-buffer driver as a client sees it: loaded by bare name,
// its 41 exports bound by name and nothing else exported, a scene drawn
// through the bound exports, and the checked build's assertion reports.
// Built once for `exec3d` and once for `exec3dchk`.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>

#include "d3d_library_fixture.h"
#include "elf_exports.h"
#include "rdv.h"
#include "velmor_testing/drives.h"

#ifndef EXEC3D_DRIVER_NAME
#error "EXEC3D_DRIVER_NAME names the library under test"
#endif

namespace exec3dtest {
namespace {

using namespace faked3d;

TEST(Exec3dLibrary, ExportsExactlyTheFortyOneNames) {
  const std::set<std::string> expected(std::begin(kRdvExportNames), std::end(kRdvExportNames));
  EXPECT_EQ(velmor::test::ExportedNames(EXEC3D_DRIVER_NAME ".so"), expected);
}

class Exec3dClient : public LoadedDriverTest {
 protected:
  const char* Library() const override { return EXEC3D_DRIVER_NAME; }
};

TEST_F(Exec3dClient, RecordsASceneThroughTheBoundExports) {
  ASSERT_NO_FATAL_FAILURE(DrawAFlatTriangleThroughTheExports());
  ASSERT_EQ(world.device.executions.size(), 1u);
  EXPECT_EQ(world.device.executions[0].data.dwVertexCount, 3u);
  EXPECT_EQ(world.device.executions[0].data.dwInstructionLength, 52u + 32u + 4u);
  ASSERT_EQ(Bind<RdvVoidFn>("RDV_Release")(), RDV_OK);
  EXPECT_EQ(world.Unreleased(), "");
}

#if defined(EXEC3D_EXPECT_ASSERTIONS)
// The standard report names the expression, the source unit and the line.
TEST_F(Exec3dClient, BrokenPreconditionsStopTheCheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto initialize = Bind<RdvInitializeFn>("RDV_Initialize");
  EXPECT_DEATH(initialize(nullptr, world.render.get()),
               "Assertion failed: lpDD != NULL, file RENDER\\\\d3d\\\\src\\\\d3d_init, line [0-9]+");
  EXPECT_DEATH(initialize(&world.dd, nullptr),
               "Assertion failed: lpSurface != NULL, file RENDER\\\\d3d\\\\src\\\\d3d_init, line [0-9]+");
  EXPECT_DEATH(Bind<RdvSetPaletteFn>("RDV_SetPalette")(nullptr),
               "Assertion failed: lp_palette != NULL, file RENDER\\\\d3d\\\\src\\\\d3d_palette, line [0-9]+");
  auto create = Bind<RdvCreateTextureFn>("RDV_CreateTexture");
  uint8_t texels[4] = {};
  int32_t index = -1;
  const struct {
    TextureDesc desc;
    const char* expression;
  } textures[] = {{{0, 2, 0, texels}, "texture->width > 0"},
                  {{2, -1, 0, texels}, "texture->height > 0"},
                  {{2, 2, 0, nullptr}, "texture->map != NULL"}};
  EXPECT_DEATH(create(nullptr, &index), "Assertion failed: texture != NULL, file RENDER\\\\d3d\\\\src\\\\d3d_texture");
  for (const auto& t : textures)
    EXPECT_DEATH(create(&t.desc, &index),
                 std::string("Assertion failed: ") + t.expression + ", file RENDER\\\\d3d\\\\src\\\\d3d_texture");
  // A polygon before initialization: the driver has no buffer to record into.
  EXPECT_DEATH(
      {
        Bind<RdvStartDrawPolyFn>("RDV_StartDrawPoly")(RDV_KIND_FLAT, 0, 0, 0, 1, nullptr);
        for (int i = 0; i < 3; ++i) Bind<RdvAddVertexFn>("RDV_AddVertex")(float(i), float(i * i), 1, 0, 0, 0, 0);
        Bind<RdvVoidFn>("RDV_EndDrawPoly")();
      },
      "Assertion failed: g_lpCurrentExBuf != NULL, file RENDER\\\\d3d\\\\src\\\\d3d_poly");
  // The fatal report cannot open its file.
  EXPECT_DEATH(
      {
        const std::string blocked = drives.Write("c-is-a-file", "x");
        velmor::testing::SetDriveMap({}, blocked);
        initialize(&world.dd, world.render.get());
        world.Fail("Palette::GetEntries", DDERR_GENERIC);
        Bind<RdvSetPaletteFn>("RDV_SetPalette")(&world.palette);
      },
      "Assertion failed: fp != NULL, file RENDER\\\\d3d\\\\src\\\\dx_err");
}
#else
TEST_F(Exec3dClient, TheReleaseBuildRefusesWhatTheCheckedBuildStopsOn) {
  EXPECT_EQ(Bind<RdvInitializeFn>("RDV_Initialize")(nullptr, world.render.get()), RDV_ERR_FAILED);
  EXPECT_EQ(Bind<RdvSetPaletteFn>("RDV_SetPalette")(nullptr), RDV_ERR_FAILED);
  int32_t index = -1;
  EXPECT_EQ(Bind<RdvCreateTextureFn>("RDV_CreateTexture")(nullptr, &index), RDV_ERR_FAILED);
}
#endif

}  // namespace
}  // namespace exec3dtest
