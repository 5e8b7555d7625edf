// The execute-buffer driver, loaded by name as a client loads it, on the
// platform's own device: it finds the device, creates its buffers and
// textures, and draws the render client's scene into a 16-bit surface.
#include <filesystem>
#include <set>

#include "d3d_fixture.h"
#include "driver_table.h"
#include "scene.h"
#include "temp_folder.h"
#include "velmor_testing/drives.h"
#include "windows.h"

namespace d3d_test {
namespace {

class Exec3dOnTheDevice : public ::testing::Test {
 protected:
  static constexpr DWORD kW = 160, kH = 120;

  void SetUp() override {
    // A fatal report would go to drive C: keep it in a scratch folder.
    velmor::testing::SetDriveMap({}, drives.path() + "/c");
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat = Format565();
    ASSERT_EQ(dd->CreateSurface(&d, &surface, nullptr), DD_OK);
    PALETTEENTRY colours[256];
    renderclient::Scene::BuildPalette(colours);
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr), DD_OK);
    module = LoadLibraryA("exec3d");
    ASSERT_NE(module, nullptr);
    const char* missing = nullptr;
    ASSERT_TRUE(renderclient::BindDriver(module, &rdv, &missing)) << missing;
  }
  void TearDown() override {
    if (module != nullptr) {
      rdv.Release();
      FreeLibrary(module);
    }
    if (palette) palette->Release();
    if (surface) surface->Release();
    if (dd) dd->Release();
    velmor::testing::ResetDriveMap();
  }

  velmor::test::TempFolder drives;
  IDirectDraw* dd = nullptr;
  LPDIRECTDRAWSURFACE surface = nullptr;
  IDirectDrawPalette* palette = nullptr;
  HMODULE module = nullptr;
  renderclient::DriverTable rdv{};
};

TEST_F(Exec3dOnTheDevice, DrawsTheRenderClientsScene) {
  ASSERT_EQ(rdv.Initialize(dd, surface), RDV_OK);
  ASSERT_EQ(rdv.SetPalette(palette), RDV_OK);
  renderclient::Scene scene;
  ASSERT_EQ(scene.Setup(rdv, surface, int(kW), int(kH), 0), RDV_OK);
  ASSERT_EQ(scene.DrawFrame(0), RDV_OK);
  ASSERT_EQ(scene.DrawFrame(40), RDV_OK);
  scene.Teardown();

  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // The scene covers the whole surface in many colours.
  std::set<uint16_t> colours;
  for (DWORD y = 0; y < kH; ++y)
    for (DWORD x = 0; x < kW; ++x) {
      uint16_t p;
      std::memcpy(&p, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2, 2);
      colours.insert(p);
    }
  surface->Unlock(nullptr);
  EXPECT_GT(colours.size(), 20u);
  EXPECT_FALSE(std::filesystem::exists(drives.path() + "/c/dx_err.txt"));
}

}  // namespace
}  // namespace d3d_test
