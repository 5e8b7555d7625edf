// Lines and points. A line steps one pixel at a time along its major axis
// (x when it is at least as wide as it is tall): from the pixel nearest its
// start to the one nearest its end, that last one only when asked, each at
// the minor coordinate rounded to nearest. Attributes are interpolated along
// the line in screen space, so the pixels of one row form a span whose
// attributes step by a constant per column, and the span routines draw them
// as they draw triangles.
#include <algorithm>
#include <cmath>

#include "primitive.h"

namespace velmor::d3d::raster {

namespace {

// Nearest pixel index, ties towards +infinity; far values are held where they
// can neither overflow nor reach a target.
int64_t PixelIndex(double v) {
  const double r = std::floor(v + 0.5);
  return r < -1e12 ? int64_t(-1e12) : r > 1e12 ? int64_t(1e12) : int64_t(r);
}

bool Finite(const TLVertex& v) { return std::isfinite(v.sx) && std::isfinite(v.sy); }

// The per-primitive part of a line's or point's context; false when it has
// nothing drawable.
bool PrepareContext(const DrawCall& call, const TLVertex* const* v, int n, SpanContext* ctx) {
  *ctx = call.choice->base;
  for (int i = 0; i < n; ++i)
    if (ctx->perspective && (!(v[i]->rhw > 0) || !std::isfinite(v[i]->rhw))) ctx->perspective = false;
  SetColours(*ctx, v, n, *v[0]);
  ctx->filter = ctx->state->magFilter;
  if (ctx->texture != nullptr && n == 2) {
    const double du = (double(v[1]->tu) - v[0]->tu) * ctx->texture->width;
    const double dv = (double(v[1]->tv) - v[0]->tv) * ctx->texture->height;
    const double dx = double(v[1]->sx) - v[0]->sx, dy = double(v[1]->sy) - v[0]->sy;
    ctx->filter = ChooseFilter(*ctx->state, du * du + dv * dv, dx * dx + dy * dy);
  }
  ctx->needs = NeededAttributes(*ctx);
  if ((ctx->needs & Need(kZ)) != 0)
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(v[i]->sz)) return false;
  return true;
}

bool Empty(const ClipRect& c) { return c.right <= c.left || c.bottom <= c.top; }

}  // namespace

void DrawPointSpan(const DrawCall& call, const TLVertex& a) {
  const ClipRect& clip = call.scissor;
  if (Empty(clip) || !Finite(a)) return;
  const int64_t x = PixelIndex(a.sx), y = PixelIndex(a.sy);
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  SpanContext ctx;
  const TLVertex* vs[1] = {&a};
  if (!PrepareContext(call, vs, 1, &ctx)) return;
  ctx.routine = ChooseSpanRoutine(ctx, call.general);
  Span span;
  span.x = int32_t(x);
  span.y = int32_t(y);
  span.count = 1;
  VertexAttributes(ctx, a, ctx.texture, span.a);
  ctx.routine(ctx, span);
  *call.pixels += 1;
}

void DrawLineSpans(const DrawCall& call, const TLVertex& a, const TLVertex& b0, bool lastPixel) {
  const ClipRect& clip = call.scissor;
  if (Empty(clip) || !Finite(a) || !Finite(b0)) return;
  const double dx = double(b0.sx) - a.sx, dy = double(b0.sy) - a.sy;
  if (dx == 0 && dy == 0) {
    if (lastPixel) DrawPointSpan(call, a);
    return;
  }
  TLVertex b = b0;
  if (call.choice->textured) AdjustWrap(*call.choice->base.state, a, &b);
  SpanContext ctx;
  const TLVertex* vs[2] = {&a, &b};
  if (!PrepareContext(call, vs, 2, &ctx)) return;

  double from[kAttrCount], to[kAttrCount], delta[kAttrCount];
  VertexAttributes(ctx, a, ctx.texture, from);
  VertexAttributes(ctx, b, ctx.texture, to);
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  const double major0 = xMajor ? a.sx : a.sy, minor0 = xMajor ? a.sy : a.sx;
  const double dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
  for (int i = 0; i < kAttrCount; ++i) {
    delta[i] = to[i] - from[i];
    // Along a row of an x-major line each column moves 1 / dx of the way.
    ctx.step[i] = xMajor ? delta[i] / dx : 0.0;
  }
  ctx.routine = ChooseSpanRoutine(ctx, call.general);

  const int64_t p0 = PixelIndex(major0), p1 = PixelIndex(xMajor ? b.sx : b.sy);
  int64_t lo, hi;
  if (p1 >= p0) {
    lo = p0;
    hi = lastPixel ? p1 : p1 - 1;
  } else {
    hi = p0;
    lo = lastPixel ? p1 : p1 + 1;
  }
  const int64_t majorMin = xMajor ? clip.left : clip.top, majorMax = (xMajor ? clip.right : clip.bottom) - 1;
  const int64_t minorMin = xMajor ? clip.top : clip.left, minorMax = (xMajor ? clip.bottom : clip.right) - 1;
  lo = std::max(lo, majorMin);
  hi = std::min(hi, majorMax);

  uint64_t pixels = 0;
  Span span;
  span.count = 0;
  auto flush = [&] {
    if (span.count == 0) return;
    ctx.routine(ctx, span);
    pixels += uint64_t(span.count);
    span.count = 0;
  };
  for (int64_t k = lo; k <= hi; ++k) {
    const double t = (double(k) - major0) / dMajor;
    const int64_t m = PixelIndex(minor0 + t * dMinor);
    if (m < minorMin || m > minorMax) {
      flush();
      continue;
    }
    const int32_t x = int32_t(xMajor ? k : m), y = int32_t(xMajor ? m : k);
    if (xMajor && span.count > 0 && span.y == y) {
      ++span.count;
      continue;
    }
    flush();
    span.x = x;
    span.y = y;
    span.count = 1;
    for (int i = 0; i < kAttrCount; ++i) span.a[i] = from[i] + t * delta[i];
  }
  flush();
  *call.pixels += pixels;
}

}  // namespace velmor::d3d::raster
