// The fixture of the tests that load a built Direct3D driver by bare name, as
// a client does: its 41 exports bound by name, a recording fake world to draw
// on, drive C in a scratch folder (the fatal report goes there). Each test
// file names its library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "fake_d3d.h"
#include "rdv.h"
#include "temp_folder.h"
#include "velmor_testing/drives.h"
#include "windows.h"

namespace faked3d {

class LoadedDriverTest : public ::testing::Test {
 protected:
  // The library's bare name ("exec3d", "prim3dchk", ...).
  virtual const char* Library() const = 0;

  void SetUp() override {
    velmor::testing::SetDriveMap({}, drives.path() + "/c");
    module = LoadLibraryA(Library());
    ASSERT_NE(module, nullptr);
    for (int i = 0; i < kRdvExportCount; ++i) {
      procs[i] = reinterpret_cast<void*>(GetProcAddress(module, kRdvExportNames[i]));
      ASSERT_NE(procs[i], nullptr) << kRdvExportNames[i];
    }
  }
  void TearDown() override {
    if (module != nullptr) {
      Bind<RdvVoidFn>("RDV_Release")();
      FreeLibrary(module);
    }
    velmor::testing::ResetDriveMap();
  }
  template <typename Fn>
  Fn Bind(const char* name) {
    for (int i = 0; i < kRdvExportCount; ++i)
      if (std::strcmp(kRdvExportNames[i], name) == 0) return reinterpret_cast<Fn>(procs[i]);
    return nullptr;
  }

  // Through the bound exports only, as a client: initialize on the fake
  // world, one viewport over the render surface, and one flat triangle in a
  // scene that is then ended. Each family checks what reached its device.
  void DrawAFlatTriangleThroughTheExports() {
    ASSERT_EQ(Bind<RdvInitializeFn>("RDV_Initialize")(&world.dd, world.render.get()), RDV_OK);
    EXPECT_EQ(Bind<RdvVoidFn>("RDV_UsingHardware")(), 1);
    ASSERT_EQ(Bind<RdvSetPaletteFn>("RDV_SetPalette")(&world.palette), RDV_OK);
    int32_t vp = -1;
    ASSERT_EQ(Bind<RdvIndexOutFn>("RDV_CreateViewport")(&vp), RDV_OK);
    ViewportDesc desc{nullptr, 0, 1};
    ASSERT_EQ(Bind<RdvSetViewportFn>("RDV_SetViewport")(vp, world.render.get(), &desc), RDV_OK);
    ASSERT_EQ(Bind<RdvBeginSceneFn>("RDV_BeginScene")(vp, 0), RDV_OK);
    ASSERT_EQ(Bind<RdvStartDrawPolyFn>("RDV_StartDrawPoly")(RDV_KIND_FLAT, 9, 0, 0, 1, nullptr), RDV_OK);
    for (auto [x, y] : {std::pair{0.f, 0.f}, {0.f, 30.f}, {40.f, 30.f}})
      Bind<RdvAddVertexFn>("RDV_AddVertex")(x, y, 1, 0, 0, 0xFF00FF00u, 0);
    ASSERT_EQ(Bind<RdvVoidFn>("RDV_EndDrawPoly")(), RDV_OK);
    ASSERT_EQ(Bind<RdvVoidFn>("RDV_EndScene")(), RDV_OK);
  }

  velmor::test::TempFolder drives;
  FakeWorld world;
  HMODULE module = nullptr;
  void* procs[kRdvExportCount] = {};
};

}  // namespace faked3d
