// Primitive setup inside the rasterizer core: what triangles, lines and points
// share on their way from vertices to spans (the per-primitive part of the
// span context), and the entry points of each kind.
#pragma once

#include "raster.h"
#include "span.h"

namespace velmor::d3d::raster {

// The state part of every primitive's context, derived when the state or the
// target changes.
struct PipelineChoice {
  TexelSource texture;
  bool textured = false;
  SpanContext base;  // target, state, texture; per-primitive fields unset
};

struct DrawCall {
  const PipelineChoice* choice;
  ClipRect scissor;  // within the target; may be empty
  bool general;      // staged pipeline only
  uint64_t* pixels;  // counter of pixels handed to span routines
};

// The value of every attribute at a vertex, in the units of span.h. Texture
// coordinates are taken as given (see AdjustWrap for the cylinder modes).
void VertexAttributes(const SpanContext& c, const TLVertex& v, const TexelSource* t, double out[kAttrCount]);

// Fills the per-primitive colour fields of the context: constant colours when
// flat shading is on (from `flat`) or when every vertex has the same colour.
void SetColours(SpanContext& c, const TLVertex* const* v, int n, const TLVertex& flat);

// The texture coordinates of b made the short way round from a's, for the
// cylinder wrap modes: u (v) moves by whole turns so that |b - a| <= 0.5.
void AdjustWrap(const RasterState& s, const TLVertex& a, TLVertex* b);

// Twice the signed area of a screen triangle: positive when its vertices run
// clockwise on the screen (y grows downwards); NaN for non-finite positions.
double SignedArea2(const TLVertex& a, const TLVertex& b, const TLVertex& c);

// True when the cull mode removes a triangle of that area (and for NaN).
bool Culled(const RasterState& s, double area2);

// The filter of a primitive: the minification filter when it shows more texel
// area than it covers pixels, else the magnification filter.
Filter ChooseFilter(const RasterState& s, double texelArea, double pixelArea);

// Depth is read and written only with a depth buffer and the depth test on.
inline bool UsesDepth(const SpanContext& c) { return c.depth != nullptr; }

void DrawSolidTriangle(const DrawCall& call, const TLVertex& a, const TLVertex& b, const TLVertex& c);
void DrawLineSpans(const DrawCall& call, const TLVertex& a, const TLVertex& b, bool lastPixel);
void DrawPointSpan(const DrawCall& call, const TLVertex& a);

}  // namespace velmor::d3d::raster
