// What triangles, lines and points share in their setup: vertex attributes in
// span units, constant colours, the cylinder wrap of texture coordinates,
// culling and the choice between the magnification and minification filter.
#include <cmath>

#include "primitive.h"

namespace velmor::d3d::raster {

void VertexAttributes(const SpanContext& c, const TLVertex& v, const TexelSource* t, double out[kAttrCount]) {
  const double q = c.perspective ? double(v.rhw) : 1.0;
  out[kQ] = q;
  out[kUQ] = t != nullptr ? double(v.tu) * t->width * q : 0.0;
  out[kVQ] = t != nullptr ? double(v.tv) * t->height * q : 0.0;
  out[kZ] = double(v.sz) * 65535.0;
  out[kDR] = double((v.color >> 16) & 0xFF);
  out[kDG] = double((v.color >> 8) & 0xFF);
  out[kDB] = double(v.color & 0xFF);
  out[kDA] = double(v.color >> 24);
  out[kSR] = double((v.specular >> 16) & 0xFF);
  out[kSG] = double((v.specular >> 8) & 0xFF);
  out[kSB] = double(v.specular & 0xFF);
  out[kSF] = double(v.specular >> 24);
}

void SetColours(SpanContext& c, const TLVertex* const* v, int n, const TLVertex& flat) {
  c.diffuse = flat.color;
  c.specular = flat.specular;
  c.diffuseVaries = c.specularVaries = false;
  if (c.state->shade == Shade::kFlat) return;
  for (int i = 0; i < n; ++i) {
    c.diffuseVaries = c.diffuseVaries || v[i]->color != flat.color;
    c.specularVaries = c.specularVaries || v[i]->specular != flat.specular;
  }
}

void AdjustWrap(const RasterState& s, const TLVertex& a, TLVertex* b) {
  auto shortWay = [](float from, float* to) {
    const double d = double(*to) - from;
    if (d > 0.5 || d < -0.5) *to = float(double(*to) - std::floor(d + 0.5));
  };
  if (s.wrapU) shortWay(a.tu, &b->tu);
  if (s.wrapV) shortWay(a.tv, &b->tv);
}

double SignedArea2(const TLVertex& a, const TLVertex& b, const TLVertex& c) {
  return (double(b.sx) - a.sx) * (double(c.sy) - a.sy) - (double(c.sx) - a.sx) * (double(b.sy) - a.sy);
}

bool Culled(const RasterState& s, double area2) {
  if (!(area2 == area2)) return true;
  return (s.cull == Cull::kClockwise && area2 > 0) || (s.cull == Cull::kCounterClockwise && area2 < 0);
}

Filter ChooseFilter(const RasterState& s, double texelArea, double pixelArea) {
  if (s.magFilter == s.minFilter) return s.magFilter;
  return std::fabs(texelArea) > std::fabs(pixelArea) ? s.minFilter : s.magFilter;
}

uint32_t NeededAttributes(const SpanContext& c) {
  const RasterState& s = *c.state;
  uint32_t n = 0;
  if (c.texture != nullptr) n |= Need(kUQ) | Need(kVQ) | (c.perspective ? Need(kQ) : 0);
  if (c.depth != nullptr) n |= Need(kZ);
  const bool diffuseUsed =
      c.texture == nullptr || (s.textureBlend != TextureBlend::kDecal && s.textureBlend != TextureBlend::kCopy);
  if (c.diffuseVaries && diffuseUsed) n |= Need(kDR) | Need(kDG) | Need(kDB) | Need(kDA);
  if (c.specularVaries && (s.specular || s.fog)) n |= Need(kSR) | Need(kSG) | Need(kSB) | Need(kSF);
  return n;
}

}  // namespace velmor::d3d::raster
