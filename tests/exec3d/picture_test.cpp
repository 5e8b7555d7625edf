// The software driver and the execute-buffer driver draw the same polygons
// with the same coverage: the same edges, the same fill rule, the same
// clipping; only the colour conversion differs (palette indices into 8 bits
// against 5-6-5 colours into 16 bits). Both drivers are loaded by name, as a
// client loads them, and draw on the platform's own DirectDraw and Direct3D.
//
// Both sample a pixel at its integer position and count samples on a left or
// top edge in, on a right or bottom edge out. A sample exactly on a slanted
// edge is decided by each rasterizer's arithmetic (the software driver steps
// its edges in floating point, the device walks them exactly), so there, and
// only there, the two may differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rdv.h"
#include "windows.h"

namespace exec3dtest {
namespace {

constexpr int kW = 80, kH = 60;

struct Vertex {
  float x, y, u = 0, v = 0;  // texture coordinates only for textured polygons
};
struct Polygon {
  uint32_t kind;  // RDV_KIND_FLAT or RDV_KIND_TEXTURED
  std::vector<Vertex> vertices;
};

// One driver library and the surface it draws into.
class Driver {
 public:
  Driver(const char* name, IDirectDraw* dd, int bits, IDirectDrawPalette* palette) : bits_(bits) {
    module_ = LoadLibraryA(name);
    if (module_ == nullptr) return;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | (bits == 16 ? DDSCAPS_3DDEVICE : 0u);
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB | (bits == 8 ? DDPF_PALETTEINDEXED8 : 0u);
    d.ddpfPixelFormat.dwRGBBitCount = DWORD(bits);
    if (bits == 16) {
      d.ddpfPixelFormat.dwRBitMask = 0xF800;
      d.ddpfPixelFormat.dwGBitMask = 0x07E0;
      d.ddpfPixelFormat.dwBBitMask = 0x001F;
    }
    if (dd->CreateSurface(&d, &surface_, nullptr) != DD_OK) return;
    if (bits == 8) surface_->SetPalette(palette);
    ok_ = Fn<RdvInitializeFn>("RDV_Initialize")(dd, surface_) == RDV_OK &&
          Fn<RdvSetPaletteFn>("RDV_SetPalette")(palette) == RDV_OK &&
          Fn<RdvIndexOutFn>("RDV_CreateViewport")(&viewport_) == RDV_OK;
  }
  ~Driver() {
    if (module_ != nullptr) {
      if (ok_) Fn<RdvVoidFn>("RDV_Release")();
      FreeLibrary(module_);
    }
    if (surface_ != nullptr) surface_->Release();
  }
  bool ok() const { return ok_; }

  template <typename F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module_, name));
  }

  int32_t CreateTexture(const TextureDesc& desc) {
    int32_t index = -1;
    return Fn<RdvCreateTextureFn>("RDV_CreateTexture")(&desc, &index) == RDV_OK ? index : -1;
  }

  // Draws the polygons as one scene on a viewport (the whole surface without
  // a rectangle) over a cleared surface; flat polygons in palette colour 7.
  void Draw(const std::vector<Polygon>& polygons, int32_t texture, RECT* rect, uint32_t colour7) {
    Clear();
    ViewportDesc desc{rect, 0.0f, 1.0f};
    ASSERT_EQ(Fn<RdvSetViewportFn>("RDV_SetViewport")(viewport_, surface_, &desc), RDV_OK);
    ASSERT_EQ(Fn<RdvBeginSceneFn>("RDV_BeginScene")(viewport_, 0), RDV_OK);
    auto start = Fn<RdvStartDrawPolyFn>("RDV_StartDrawPoly");
    auto add = Fn<RdvAddVertexFn>("RDV_AddVertex");
    auto end = Fn<RdvVoidFn>("RDV_EndDrawPoly");
    for (const Polygon& p : polygons) {
      const bool textured = p.kind == RDV_KIND_TEXTURED;
      ASSERT_EQ(start(p.kind, textured ? texture : 7, 0, 0, 1, nullptr), RDV_OK);
      for (const Vertex& v : p.vertices) add(v.x, v.y, 1, v.u, v.v, textured ? 0xFFFFFFFFu : colour7, 0);
      ASSERT_EQ(end(), RDV_OK);
    }
    ASSERT_EQ(Fn<RdvVoidFn>("RDV_EndScene")(), RDV_OK);
  }

  // Rows of the surface: '#' where a polygon was drawn, '.' where the cleared surface shows.
  std::vector<std::string> Coverage() {
    std::vector<std::string> rows;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (surface_->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return rows;
    for (int y = 0; y < kH; ++y) {
      std::string row;
      const uint8_t* line = static_cast<const uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch;
      for (int x = 0; x < kW; ++x) {
        const bool drawn = bits_ == 8 ? line[x] != 0 : (line[2 * x] | line[2 * x + 1]) != 0;
        row += drawn ? '#' : '.';
      }
      rows.push_back(row);
    }
    surface_->Unlock(nullptr);
    return rows;
  }

 private:
  void Clear() {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (surface_->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return;
    for (int y = 0; y < kH; ++y) std::memset(static_cast<uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch, 0, kW * (bits_ / 8));
    surface_->Unlock(nullptr);
  }

  int bits_;
  HMODULE module_ = nullptr;
  IDirectDrawSurface* surface_ = nullptr;
  int32_t viewport_ = -1;
  bool ok_ = false;
};

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    // No colour of the palette but entry 0 is black, so a black pixel of the
    // 16-bit surface is one the driver did not write.
    for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i / 2), uint8_t(i / 3 + 1), 0};
    colours[0] = {0, 0, 0, 0};
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr), DD_OK);
    for (int i = 0; i < 64; ++i) texels[i] = uint8_t(1 + (i * 37) % 250);  // no texel is index 0
  }
  void TearDown() override {
    if (palette) palette->Release();
    if (dd) dd->Release();
  }
  uint32_t Colour7() const {
    return 0xFF000000u | (uint32_t(colours[7].peRed) << 16) | (uint32_t(colours[7].peGreen) << 8) | colours[7].peBlue;
  }
  // Draws with both drivers and compares what each covered.
  void ExpectSameCoverage(const std::vector<Polygon>& polygons, RECT* rect = nullptr) {
    Driver soft("soft", dd, 8, palette), exec("exec3d", dd, 16, palette);
    ASSERT_TRUE(soft.ok());
    ASSERT_TRUE(exec.ok());
    TextureDesc desc{8, 8, 0, texels};
    const int32_t softTexture = soft.CreateTexture(desc), execTexture = exec.CreateTexture(desc);
    ASSERT_GE(softTexture, 0);
    ASSERT_GE(execTexture, 0);
    soft.Draw(polygons, softTexture, rect, Colour7());
    exec.Draw(polygons, execTexture, rect, Colour7());
    const std::vector<std::string> a = soft.Coverage(), b = exec.Coverage();
    ASSERT_EQ(a.size(), size_t(kH));
    ASSERT_EQ(b.size(), size_t(kH));
    int covered = 0, offEdge = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        covered += a[size_t(y)][size_t(x)] == '#';
        if (a[size_t(y)][size_t(x)] != b[size_t(y)][size_t(x)] && !OnAnEdge(polygons, x, y)) ++offEdge;
      }
    EXPECT_GT(covered, 0) << "the polygons cover something";
    if (offEdge > 0) {
      std::string picture = "soft | exec3d\n";
      for (int y = 0; y < kH; ++y) picture += a[size_t(y)] + " | " + b[size_t(y)] + "\n";
      ADD_FAILURE() << offEdge << " pixels differ away from the edges:\n" << picture;
    }
  }
  // Whether the sample point (x, y) lies exactly on an edge of a polygon.
  static bool OnAnEdge(const std::vector<Polygon>& polygons, int x, int y) {
    for (const Polygon& p : polygons)
      for (size_t i = 0; i < p.vertices.size(); ++i) {
        const Vertex& a = p.vertices[i];
        const Vertex& b = p.vertices[(i + 1) % p.vertices.size()];
        const long double cross = (static_cast<long double>(b.x) - a.x) * (y - a.y) -
                                  (static_cast<long double>(b.y) - a.y) * (x - a.x);
        if (cross == 0 && y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y)) return true;
      }
    return false;
  }

  IDirectDraw* dd = nullptr;
  IDirectDrawPalette* palette = nullptr;
  PALETTEENTRY colours[256];
  uint8_t texels[64];
};

// Counter-clockwise on the screen (y grows downwards), as the software driver draws them.
TEST_F(PictureTest, FlatPolygonsOnWholePixels) {
  ExpectSameCoverage({{RDV_KIND_FLAT, {{10, 10}, {10, 30}, {40, 30}, {40, 10}}},
                      {RDV_KIND_FLAT, {{50, 5}, {45, 40}, {75, 20}}}});
}

TEST_F(PictureTest, FlatPolygonsOnFractionalPositions) {
  ExpectSameCoverage({{RDV_KIND_FLAT, {{10.3f, 10.7f}, {12.5f, 30.2f}, {40.8f, 31.5f}, {39.1f, 9.5f}}},
                      {RDV_KIND_FLAT, {{52.25f, 3.75f}, {44.5f, 41.5f}, {75.9f, 22.1f}}},
                      {RDV_KIND_FLAT, {{5.5f, 45.5f}, {5.5f, 55.5f}, {20.5f, 55.5f}, {20.5f, 45.5f}}}});
}

TEST_F(PictureTest, TexturedPolygons) {
  ExpectSameCoverage({{RDV_KIND_TEXTURED, {{10.4f, 8.6f, 0, 0}, {11.2f, 40.3f, 0, 8}, {45.7f, 38.1f, 8, 8}, {44.9f, 9.2f, 8, 0}}},
                      {RDV_KIND_TEXTURED, {{60.5f, 10.5f, 0, 0}, {50.5f, 50.5f, 4, 8}, {78.5f, 45.5f, 8, 0}}}});
}

TEST_F(PictureTest, PolygonsClippedByTheViewport) {
  RECT rect{8, 6, 69, 49};
  ExpectSameCoverage({{RDV_KIND_FLAT, {{-20.3f, -10.6f}, {0.5f, 70.2f}, {95.4f, 66.1f}, {88.8f, -5.5f}}}}, &rect);
}

}  // namespace
}  // namespace exec3dtest
