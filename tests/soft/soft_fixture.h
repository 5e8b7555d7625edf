// Drives the software driver's exports (linked in directly) on fake surfaces.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "fake_ddraw.h"
#include "rdv.h"

namespace softtest {

using fakedd::FakePalette;
using fakedd::FakeSurface;

struct Vtx {
  float x, y;
  float u = 0, v = 0, z = 1;
};

inline constexpr uint32_t kFlat = RDV_KIND_FLAT | RDV_MODE_FILL;
inline constexpr uint32_t kTextured = RDV_KIND_TEXTURED | RDV_MODE_FILL;

// One polygon bracket; the result of RDV_StartDrawPoly if it failed, else of RDV_EndDrawPoly.
inline int32_t Poly(uint32_t mode, int32_t value, const std::vector<Vtx>& vs, const uint8_t* table = nullptr) {
  const int32_t start = RDV_StartDrawPoly(mode, value, 0.0f, 0.0f, 1.0f, table);
  for (const Vtx& v : vs) RDV_AddVertex(v.x, v.y, v.z, v.u, v.v, 0xFFFFFFFFu, 0u);
  const int32_t end = RDV_EndDrawPoly();
  return start != RDV_OK ? start : end;
}

// A table whose blend counts: every write adds one to the destination.
inline std::vector<uint8_t> CountingTable() {
  std::vector<uint8_t> t(65536);
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) t[s * 256 + d] = uint8_t(d + 1);
  return t;
}

class SoftDriver : public ::testing::Test {
 protected:
  // Initializes the driver and opens a scene on viewport 0 over a new surface.
  void Open(int width, int height, const RECT* rect = nullptr, int sceneMode = 0) {
    surface = std::make_unique<FakeSurface>(width, height);
    ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
    int32_t index = -1;
    ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
    ASSERT_EQ(index, 0);
    RECT r = rect != nullptr ? *rect : RECT{0, 0, width - 1, height - 1};
    ViewportDesc desc{rect != nullptr ? &r : nullptr, 0.0f, 1.0f};
    ASSERT_EQ(RDV_SetViewport(0, surface.get(), &desc), RDV_OK);
    ASSERT_EQ(RDV_BeginScene(0, sceneMode), RDV_OK);
  }
  void TearDown() override {
    RDV_EndScene();
    RDV_Release();
    if (surface) {
      EXPECT_TRUE(surface->GuardsIntact()) << "a write landed outside the surface";
    }
  }
  std::unique_ptr<FakeSurface> surface;
};

}  // namespace softtest
