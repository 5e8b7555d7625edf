// The rasterizer core's object: target, clip rectangle and state, and the
// state-derived part of every primitive's span context, rebuilt only when one
// of them changes.
#include "raster.h"

#include <algorithm>

#include "pixel.h"
#include "primitive.h"

namespace velmor::d3d::raster {

namespace {

// Texture coordinates are stepped as 16.16 texels; larger textures would
// leave that range.
constexpr int32_t kMaxTextureSize = 16384;
// Texel offsets (row * pitch + column) stay within 32 bits.
constexpr int32_t kMaxPitch = 65536;

bool IsPow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

ClipRect Intersect(const ClipRect& a, const ClipRect& b) {
  ClipRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

}  // namespace

void Texture::SetPalette(const uint8_t (*rgbx)[4]) {
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = rgbx[i][0], g = rgbx[i][1], b = rgbx[i][2];
    palette[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    palette565[i] = Pack565(r, g, b);
    palette555[i] = Pack555(r, g, b);
    paletteLanes[i] = Lanes(palette[i]);
  }
}

bool Texture::Usable() const {
  const int32_t bytes = BytesPerTexel(format);
  return texels != nullptr && width > 0 && height > 0 && width <= kMaxTextureSize && height <= kMaxTextureSize &&
         pitch >= width * bytes && pitch <= kMaxPitch && pitch % bytes == 0;
}

Rasterizer::Rasterizer() : choice_(new PipelineChoice) {}
Rasterizer::~Rasterizer() { delete choice_; }

void Rasterizer::SetTarget(const ColorBuffer& color, const DepthBuffer* depth) {
  color_ = color;
  if (color_.pixels == nullptr || color_.width <= 0 || color_.height <= 0 || color_.pitch < color_.width * 2)
    color_ = ColorBuffer{};
  depth_ = DepthBuffer{};
  if (depth != nullptr && depth->depth != nullptr && depth->width > 0 && depth->height > 0 &&
      depth->pitch >= depth->width * 2)
    depth_ = *depth;
  clip_ = ClipRect{0, 0, color_.width, color_.height};
  counters_ = Counters{};
  dirty_ = true;
}

void Rasterizer::SetClip(const ClipRect& clip) {
  clip_ = clip;
  dirty_ = true;
}

void Rasterizer::SetState(const RasterState& state) {
  state_ = state;
  dirty_ = true;
}

void Rasterizer::Prepare() {
  PipelineChoice& p = *choice_;
  const bool depth = state_.zEnable && depth_.depth != nullptr;
  scissor_ = Intersect(clip_, ClipRect{0, 0, color_.width, color_.height});
  if (depth) scissor_ = Intersect(scissor_, ClipRect{0, 0, depth_.width, depth_.height});

  const Texture* t = state_.texture;
  p.textured = t != nullptr && t->Usable();
  p.texture = TexelSource{};
  if (p.textured) {
    TexelSource& s = p.texture;
    s.texels = t->texels;
    s.pitch = t->pitch;
    s.width = t->width;
    s.height = t->height;
    s.pow2 = IsPow2(t->width) && IsPow2(t->height);
    s.maskU = uint32_t(t->width - 1);
    s.maskV = uint32_t(t->height - 1);
    s.format = t->format;
    s.alpha = HasAlpha(t->format);
    s.palette = t->palette;
    s.palettePacked = color_.format == TargetFormat::kRgb565 ? t->palette565 : t->palette555;
    s.paletteLanes = t->paletteLanes;
    s.keyed = state_.colorKey && t->keyed;
    s.keyLow = t->keyLow;
    s.keyHigh = t->keyHigh < t->keyLow ? t->keyLow : t->keyHigh;
    s.addressU = state_.addressU;
    s.addressV = state_.addressV;
    s.border = state_.borderColor;
  }

  SpanContext& b = p.base;
  b = SpanContext{};
  b.color = color_.pixels;
  b.colorPitch = color_.pitch;
  b.format = color_.format;
  b.depth = depth ? depth_.depth : nullptr;
  b.depthPitch = depth ? depth_.pitch : 0;
  b.state = &state_;
  b.texture = p.textured ? &p.texture : nullptr;
  b.perspective = p.textured && state_.perspective;
  dirty_ = false;
}

// Culling and the fill mode are decided here; solid triangles, lines and
// points then go to their setup.
void Rasterizer::DrawTriangle(const TLVertex& a, const TLVertex& b, const TLVertex& c, unsigned edges) {
  if (color_.pixels == nullptr) return;
  if (dirty_) Prepare();
  ++counters_.triangles;
  const DrawCall call{choice_, scissor_, forceGeneral_, &counters_.spanPixels};
  if (state_.fill == FillMode::kSolid) {
    DrawSolidTriangle(call, a, b, c);
    return;
  }
  if (Culled(state_, SignedArea2(a, b, c))) return;
  if (state_.fill == FillMode::kPoint) {
    DrawPointSpan(call, a);
    DrawPointSpan(call, b);
    DrawPointSpan(call, c);
    return;
  }
  // Each edge without its end point, so that a closed outline writes every
  // vertex once.
  if (edges & 1) DrawLineSpans(call, a, b, false);
  if (edges & 2) DrawLineSpans(call, b, c, false);
  if (edges & 4) DrawLineSpans(call, c, a, false);
}

void Rasterizer::DrawLine(const TLVertex& a, const TLVertex& b) {
  if (color_.pixels == nullptr) return;
  if (dirty_) Prepare();
  ++counters_.lines;
  DrawLineSpans(DrawCall{choice_, scissor_, forceGeneral_, &counters_.spanPixels}, a, b, state_.drawLastPixel);
}

void Rasterizer::DrawPoint(const TLVertex& a) {
  if (color_.pixels == nullptr) return;
  if (dirty_) Prepare();
  ++counters_.points;
  DrawPointSpan(DrawCall{choice_, scissor_, forceGeneral_, &counters_.spanPixels}, a);
}

}  // namespace velmor::d3d::raster
