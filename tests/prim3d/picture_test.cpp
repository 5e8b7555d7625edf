// The two Direct3D drivers draw the same pictures: the DrawPrimitive driver
// (one call per polygon) and the execute-buffer driver (batched), both
// loaded by name as a client loads them and drawing on the platform's own
// device. Frames are compared pixel for pixel: the same clipping, vertices,
// triangles and render states must give the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ddraw.h"
#include "driver_table.h"
#include "rdv.h"
#include "scene.h"
#include "temp_folder.h"
#include "velmor_testing/d3d_device.h"
#include "velmor_testing/drives.h"
#include "windows.h"

namespace prim3dtest {
namespace {

// One driver library, its exports and the 16-bit surface it draws into.
class Driver {
 public:
  Driver(const char* name, IDirectDraw* dd, int width, int height) : width_(width), height_(height) {
    module_ = LoadLibraryA(name);
    const char* missing = nullptr;
    if (module_ == nullptr || !renderclient::BindDriver(module_, &rdv, &missing)) return;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = DWORD(width);
    d.dwHeight = DWORD(height);
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 16;
    d.ddpfPixelFormat.dwRBitMask = 0xF800;
    d.ddpfPixelFormat.dwGBitMask = 0x07E0;
    d.ddpfPixelFormat.dwBBitMask = 0x001F;
    bound_ = dd->CreateSurface(&d, &surface, nullptr) == DD_OK;
  }
  ~Driver() {
    if (initialized_) rdv.Release();
    if (surface != nullptr) surface->Release();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Initialized on the surface with the palette; 0 or the first failing result.
  int32_t Start(IDirectDraw* dd, IDirectDrawPalette* palette) {
    if (!bound_) return -1;
    int32_t r = rdv.Initialize(dd, surface);
    initialized_ = r == RDV_OK;
    if (r == RDV_OK) r = rdv.SetPalette(palette);
    return r;
  }

  // The surface's pixels, row after row, without the row padding.
  std::vector<uint16_t> Pixels() {
    std::vector<uint16_t> out;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
    out.resize(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
      std::memcpy(&out[size_t(y) * width_], static_cast<const uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch,
                  size_t(width_) * 2);
    surface->Unlock(nullptr);
    return out;
  }

  renderclient::DriverTable rdv{};
  IDirectDrawSurface* surface = nullptr;

 private:
  int width_, height_;
  HMODULE module_ = nullptr;
  bool bound_ = false, initialized_ = false;
};

class SamePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal report would go to drive C: keep it in a scratch folder.
    velmor::testing::SetDriveMap({}, drives_.path() + "/c");
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    renderclient::Scene::BuildPalette(colours);
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr), DD_OK);
  }
  void TearDown() override {
    if (palette) palette->Release();
    if (dd) dd->Release();
    EXPECT_FALSE(std::filesystem::exists(drives_.path() + "/c/dx_err.txt")) << "no fatal report";
    velmor::testing::ResetDriveMap();
  }

  // Where two frames differ, as "(x, y) exec3d 0x.... prim3d 0x....", the first few.
  static std::string Differences(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int width) {
    std::string out;
    int shown = 0, count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      ++count;
      if (shown++ < 8) {
        char line[96];
        std::snprintf(line, sizeof line, "(%d, %d) exec3d 0x%04X prim3d 0x%04X\n", int(i % width), int(i / width),
                      a[i], b[i]);
        out += line;
      }
    }
    return count == 0 ? out : std::to_string(count) + " pixels differ:\n" + out;
  }

  IDirectDraw* dd = nullptr;
  IDirectDrawPalette* palette = nullptr;
  PALETTEENTRY colours[256];

 private:
  velmor::test::TempFolder drives_;
};

// The render client's scene (every kind of polygon, textures opaque, keyed
// and translucent, outlines, render states) at two sizes and over frames
// that move its polygons across the viewport's edges.
TEST_F(SamePicture, TheRenderClientsSceneGivesIdenticalFrames) {
  const struct {
    int width, height;
    std::vector<int> frames;
  } cases[] = {{160, 120, {0, 17, 45}}, {640, 480, {0, 90}}};
  for (const auto& c : cases) {
    Driver exec("exec3d", dd, c.width, c.height), prim("prim3d", dd, c.width, c.height);
    ASSERT_EQ(exec.Start(dd, palette), RDV_OK);
    ASSERT_EQ(prim.Start(dd, palette), RDV_OK);
    renderclient::Scene execScene, primScene;
    ASSERT_EQ(execScene.Setup(exec.rdv, exec.surface, c.width, c.height, 0), RDV_OK);
    ASSERT_EQ(primScene.Setup(prim.rdv, prim.surface, c.width, c.height, 0), RDV_OK);
    for (int frame : c.frames) {
      ASSERT_EQ(execScene.DrawFrame(frame), RDV_OK);
      ASSERT_EQ(primScene.DrawFrame(frame), RDV_OK);
      const std::vector<uint16_t> a = exec.Pixels(), b = prim.Pixels();
      ASSERT_EQ(a.size(), size_t(c.width) * c.height);
      EXPECT_GT(std::set<uint16_t>(a.begin(), a.end()).size(), 20u) << "the scene draws many colours";
      EXPECT_EQ(Differences(a, b, c.width), "") << c.width << "x" << c.height << " frame " << frame;
    }
    EXPECT_EQ(primScene.polygonsLastFrame(), execScene.polygonsLastFrame());
    execScene.Teardown();
    primScene.Teardown();
  }
}

// An 18-sided polygon reaching past all four edges of a small viewport: the
// clipped ring has more vertices than one DrawPrimitive call of the driver
// takes, so prim3d draws it in several fans (or strips, for the outline);
// every pixel must still be the execute-buffer driver's.
TEST_F(SamePicture, APolygonClippedToMoreThanTenVerticesDrawsTheSamePixels) {
  constexpr int kW = 96, kH = 80;
  RECT rect{20, 16, 75, 63};  // 56 x 48
  std::vector<std::pair<float, float>> ring;
  for (int i = 0; i < 18; ++i) {
    const double a = 2 * M_PI * i / 18 + 0.1;
    ring.emplace_back(float(47.5 + 33.0 * std::cos(a)), float(39.5 + 29.0 * std::sin(a)));
  }
  const uint32_t kinds[] = {RDV_KIND_FLAT, RDV_KIND_OUTLINE};
  for (uint32_t kind : kinds) {
    std::vector<uint16_t> frames[2];
    const char* names[] = {"exec3d", "prim3d"};
    for (int d = 0; d < 2; ++d) {
      Driver driver(names[d], dd, kW, kH);
      ASSERT_EQ(driver.Start(dd, palette), RDV_OK) << names[d];
      int32_t viewport = -1;
      ASSERT_EQ(driver.rdv.CreateViewport(&viewport), RDV_OK);
      ViewportDesc desc{&rect, 0.0f, 1.0f};
      ASSERT_EQ(driver.rdv.SetViewport(viewport, driver.surface, &desc), RDV_OK);
      ASSERT_EQ(driver.rdv.BeginScene(viewport, 0), RDV_OK);
      ASSERT_EQ(driver.rdv.StartDrawPoly(kind, 0, 0, 0, 1, nullptr), RDV_OK);
      uint32_t colour = 0xFF204080;
      for (auto [x, y] : ring) driver.rdv.AddVertex(x, y, 1.0f, 0, 0, colour += 0x00030507, 0);
      ASSERT_EQ(driver.rdv.EndDrawPoly(), RDV_OK);
      ASSERT_EQ(driver.rdv.EndScene(), RDV_OK);
      frames[d] = driver.Pixels();
    }
    ASSERT_EQ(frames[0].size(), size_t(kW) * kH);
    int drawn = 0;
    for (uint16_t p : frames[0]) drawn += p != 0 ? 1 : 0;
    EXPECT_GT(drawn, kind == RDV_KIND_FLAT ? 56 * 48 / 2 : 56) << "kind " << kind;
    EXPECT_EQ(Differences(frames[0], frames[1], kW), "") << "kind " << kind;
  }
}

using OnThePlatformDevice = SamePicture;

// The device refuses the alpha-blend state: RDV_SetRenderState(3, 1) gives
// that result and sets neither blend factor; accepted again, all three are set.
TEST_F(OnThePlatformDevice, ARefusedAlphaBlendStateLeavesTheBlendFactors) {
  Driver prim("prim3d", dd, 32, 32);
  ASSERT_EQ(prim.Start(dd, palette), RDV_OK);
  IDirect3D2* d3d2 = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<LPVOID*>(&d3d2)), D3D_OK);
  IDirect3DDevice2* device = nullptr;  // the surface's one device, which the driver draws on
  ASSERT_EQ(d3d2->CreateDevice(IID_IDirect3DHALDevice, prim.surface, &device), D3D_OK);
  auto state = [&](D3DRENDERSTATETYPE s) {
    DWORD v = 0xDEAD;
    EXPECT_EQ(device->GetRenderState(s, &v), D3D_OK);
    return v;
  };
  const DWORD source = state(D3DRENDERSTATE_SRCBLEND), destination = state(D3DRENDERSTATE_DESTBLEND);
  ASSERT_NE(source, DWORD(D3DBLEND_SRCALPHA)) << "the device's own factors differ from the driver's";
  velmor::testing::RefuseRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, DDERR_UNSUPPORTED);
  EXPECT_EQ(prim.rdv.SetRenderState(3, 1), DDERR_UNSUPPORTED);
  EXPECT_EQ(state(D3DRENDERSTATE_ALPHABLENDENABLE), DWORD(FALSE));
  EXPECT_EQ(state(D3DRENDERSTATE_SRCBLEND), source);
  EXPECT_EQ(state(D3DRENDERSTATE_DESTBLEND), destination);
  velmor::testing::RefuseRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, D3D_OK);
  EXPECT_EQ(prim.rdv.SetRenderState(3, 1), RDV_OK) << "outside a scene, at once";
  EXPECT_EQ(state(D3DRENDERSTATE_ALPHABLENDENABLE), DWORD(TRUE));
  EXPECT_EQ(state(D3DRENDERSTATE_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
  EXPECT_EQ(state(D3DRENDERSTATE_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
  velmor::testing::ResetDevice();
  device->Release();
  d3d2->Release();
}

}  // namespace
}  // namespace prim3dtest
