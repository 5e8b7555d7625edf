// A small 16-bit target (and depth buffer) for the rasterizer core's tests,
// with helpers to build vertices and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "raster.h"

namespace raster_test {

using namespace velmor::d3d::raster;

inline TLVertex V(float x, float y, uint32_t color = 0xFFFFFFFFu, float u = 0, float v = 0, float z = 0.5f,
                  float rhw = 1.0f, uint32_t specular = 0xFF000000u) {
  return TLVertex{x, y, z, rhw, color, specular, u, v};
}

struct Target {
  int width, height;
  std::vector<uint16_t> color, depth;
  Rasterizer r;

  explicit Target(int w = 16, int h = 16, bool withDepth = false, TargetFormat f = TargetFormat::kRgb565)
      : width(w), height(h), color(size_t(w) * h, 0), depth(withDepth ? size_t(w) * h : 0, 0xFFFF) {
    ColorBuffer cb{reinterpret_cast<uint8_t*>(color.data()), w * 2, w, h, f};
    DepthBuffer db{reinterpret_cast<uint8_t*>(depth.data()), w * 2, w, h};
    r.SetTarget(cb, withDepth ? &db : nullptr);
  }

  uint16_t At(int x, int y) const { return color[size_t(y) * width + x]; }
  uint16_t DepthAt(int x, int y) const { return depth[size_t(y) * width + x]; }
  void Fill(uint16_t c) { std::fill(color.begin(), color.end(), c); }
  void FillDepth(uint16_t z) { std::fill(depth.begin(), depth.end(), z); }

  // Pixels different from `background`, as a picture of '#' and '.' rows.
  std::string Mask(uint16_t background = 0) const {
    std::string s;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) s += At(x, y) != background ? '#' : '.';
      s += '\n';
    }
    return s;
  }

  void Tri(const TLVertex& a, const TLVertex& b, const TLVertex& c) { r.DrawTriangle(a, b, c); }
};

inline uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

// A state with culling off, the usual start of a test.
inline RasterState NoCull() {
  RasterState s;
  s.cull = Cull::kNone;
  return s;
}

}  // namespace raster_test
