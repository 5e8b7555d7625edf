// Solid triangles: culling, the attribute planes, and the exact edge walk that
// gives each covered row its span.
//
// Coverage is decided on vertex positions snapped to 1/65536 pixel, in
// integers: the row r lies in the triangle when top <= r < bottom, and on a
// row the columns c with left <= c < right, where left and right are the
// first columns at or to the right of the left and right edge. So a sample
// exactly on a left or top edge is in, one on a right or bottom edge is out,
// and triangles sharing an edge split its pixels without gaps or overlaps.
//
// Attributes are planes through the three vertices in double precision,
// evaluated at each span's first pixel; the span routines step from there.
#include <algorithm>
#include <cmath>

#include "primitive.h"
#include "velmor_int128.h"

namespace velmor::d3d::raster {

namespace {

constexpr int64_t kOne = 65536;          // snapped units per pixel
constexpr double kGuard = 8388608.0;     // 2^23 pixels: farther vertices are clipped first

using velmor::Int128;

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

struct Point {
  int64_t x, y;
};

Point Snap(double x, double y) {
  return Point{int64_t(std::floor(x * double(kOne) + 0.5)), int64_t(std::floor(y * double(kOne) + 0.5))};
}

// One edge from a to b (a.y < b.y), walked row by row. On row r the edge is at
// x(r) = a.x + (r * kOne - a.y) * dx / dy snapped units; the first column at or
// to its right is c = ceil(n / d) with n = a.x * dy + (r * kOne - a.y) * dx and
// d = kOne * dy. The walk keeps c and the error e = c * d - n (0 <= e < d).
class EdgeWalk {
 public:
  EdgeWalk(Point a, Point b, int64_t row) {
    const int64_t dx = b.x - a.x, dy = b.y - a.y;
    d_ = kOne * dy;
    const Int128 n = Int128(a.x) * dy + Int128(row * kOne - a.y) * dx;
    Int128 q = n / d_;
    if (n > 0 && q * d_ != n) ++q;
    c_ = int64_t(q);
    e_ = int64_t(q * d_ - n);
    const int64_t step = kOne * dx;
    s_ = FloorDiv(step, d_);
    t_ = step - s_ * d_;
  }
  int64_t Column() const { return c_; }
  void Next() {
    c_ += s_;
    e_ -= t_;
    if (e_ < 0) {
      e_ += d_;
      ++c_;
    }
  }

 private:
  int64_t c_, e_, d_, s_, t_;
};

// Calls emit(row, left, right) for every covered row of the scissor, with the
// columns already limited to it (left < right).
template <typename Emit>
void WalkTriangle(Point p0, Point p1, Point p2, const ClipRect& clip, Emit&& emit) {
  if (p1.y < p0.y) std::swap(p0, p1);
  if (p2.y < p1.y) std::swap(p1, p2);
  if (p1.y < p0.y) std::swap(p0, p1);
  // Which side of the long edge p0-p2 the middle vertex lies on.
  const Int128 cross = Int128(p1.x - p0.x) * (p2.y - p0.y) - Int128(p2.x - p0.x) * (p1.y - p0.y);
  if (cross == 0) return;
  const bool longIsLeft = cross > 0;

  const int64_t top = CeilDiv(p0.y, kOne), mid = CeilDiv(p1.y, kOne), bottom = CeilDiv(p2.y, kOne);
  const int64_t first = std::max<int64_t>(top, clip.top), last = std::min<int64_t>(bottom, clip.bottom);
  if (first >= last) return;

  auto part = [&](Point a, Point b, int64_t from, int64_t to) {
    from = std::max(from, first);
    to = std::min(to, last);
    if (from >= to) return;
    EdgeWalk longEdge(p0, p2, from), shortEdge(a, b, from);
    for (int64_t r = from; r < to; ++r) {
      const int64_t l = longIsLeft ? longEdge.Column() : shortEdge.Column();
      const int64_t rt = longIsLeft ? shortEdge.Column() : longEdge.Column();
      const int64_t left = std::max<int64_t>(l, clip.left), right = std::min<int64_t>(rt, clip.right);
      if (left < right) emit(int32_t(r), int32_t(left), int32_t(right));
      longEdge.Next();
      shortEdge.Next();
    }
  };
  part(p0, p1, top, mid);
  part(p1, p2, mid, bottom);
}

struct Position {
  double x, y;
};

// The polygon left of a triangle inside the guard band (at most 7 vertices).
int ClipToGuard(const Position in[3], Position out[7]) {
  Position a[7], b[7];
  int n = 3;
  std::copy(in, in + 3, a);
  for (int plane = 0; plane < 4 && n > 0; ++plane) {
    auto inside = [&](const Position& p) {
      switch (plane) {
        case 0: return p.x >= -kGuard;
        case 1: return p.x <= kGuard;
        case 2: return p.y >= -kGuard;
        default: return p.y <= kGuard;
      }
    };
    auto cut = [&](const Position& p, const Position& q) {
      const bool vertical = plane < 2;
      const double bound = (plane & 1) ? kGuard : -kGuard;
      const double t = vertical ? (bound - p.x) / (q.x - p.x) : (bound - p.y) / (q.y - p.y);
      return vertical ? Position{bound, p.y + (q.y - p.y) * t} : Position{p.x + (q.x - p.x) * t, bound};
    };
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const Position& p = a[i];
      const Position& q = a[(i + 1) % n];
      const bool pin = inside(p), qin = inside(q);
      if (pin && m < 7) b[m++] = p;
      if (pin != qin && m < 7) b[m++] = cut(p, q);
    }
    n = m;
    std::copy(b, b + m, a);
  }
  std::copy(a, a + n, out);
  return n;
}

struct Plane {
  double x0, y0;
  double a0[kAttrCount];
  double dy[kAttrCount];
  int live[kAttrCount];  // indices of the attributes the routine reads
  int liveCount;
};

}  // namespace

void DrawSolidTriangle(const DrawCall& call, const TLVertex& a, const TLVertex& b0, const TLVertex& c0) {
  const ClipRect& clip = call.scissor;
  if (clip.right <= clip.left || clip.bottom <= clip.top) return;
  const PipelineChoice& p = *call.choice;
  const RasterState& s = *p.base.state;
  for (const TLVertex* v : {&a, &b0, &c0})
    if (!std::isfinite(v->sx) || !std::isfinite(v->sy)) return;
  const double area2 = SignedArea2(a, b0, c0);
  if (area2 == 0 || Culled(s, area2)) return;

  SpanContext ctx = p.base;
  TLVertex b = b0, c = c0;
  if (ctx.texture != nullptr) {
    AdjustWrap(s, a, &b);
    AdjustWrap(s, a, &c);
  }
  const TLVertex* vs[3] = {&a, &b, &c};
  if (ctx.perspective)
    for (const TLVertex* v : vs)
      if (!(v->rhw > 0) || !std::isfinite(v->rhw)) ctx.perspective = false;  // no valid 1/w: affine
  SetColours(ctx, vs, 3, a);

  // From here on the vertices go top to bottom (left to right on a row), so
  // that a triangle gives the same planes, bit for bit, whichever order its
  // vertices come in: a fan and a list of the same triangles draw alike.
  std::sort(vs, vs + 3, [](const TLVertex* p, const TLVertex* q) {
    return p->sy != q->sy ? p->sy < q->sy : p->sx < q->sx;
  });
  const TLVertex &o0 = *vs[0], &o1 = *vs[1], &o2 = *vs[2];
  const double det = SignedArea2(o0, o1, o2);
  if (det == 0) return;
  if (ctx.texture != nullptr) {
    const double w = ctx.texture->width, h = ctx.texture->height;
    const double texelArea = ((double(o1.tu) - o0.tu) * w) * ((double(o2.tv) - o0.tv) * h) -
                             ((double(o2.tu) - o0.tu) * w) * ((double(o1.tv) - o0.tv) * h);
    ctx.filter = ChooseFilter(s, texelArea, det);
  }
  ctx.needs = NeededAttributes(ctx);
  if ((ctx.needs & Need(kZ)) != 0)
    for (const TLVertex* v : vs)
      if (!std::isfinite(v->sz)) return;

  double at[3][kAttrCount];
  for (int i = 0; i < 3; ++i) VertexAttributes(ctx, *vs[i], ctx.texture, at[i]);
  Plane plane;
  plane.x0 = o0.sx;
  plane.y0 = o0.sy;
  const double dx1 = double(o1.sx) - o0.sx, dy1 = double(o1.sy) - o0.sy;
  const double dx2 = double(o2.sx) - o0.sx, dy2 = double(o2.sy) - o0.sy;
  plane.liveCount = 0;
  for (int i = 0; i < kAttrCount; ++i) {
    ctx.step[i] = 0;
    plane.dy[i] = 0;
    plane.a0[i] = at[0][i];
    if ((ctx.needs & Need(Attr(i))) == 0) continue;
    const double d1 = at[1][i] - at[0][i], d2 = at[2][i] - at[0][i];
    ctx.step[i] = (d1 * dy2 - d2 * dy1) / det;
    plane.dy[i] = (d2 * dx1 - d1 * dx2) / det;
    plane.live[plane.liveCount++] = i;
  }
  ctx.routine = ChooseSpanRoutine(ctx, call.general);

  uint64_t pixels = 0;
  auto emit = [&](int32_t row, int32_t left, int32_t right) {
    Span span;
    span.x = left;
    span.y = row;
    span.count = right - left;
    const double fx = double(left) - plane.x0, fy = double(row) - plane.y0;
    for (int k = 0; k < plane.liveCount; ++k) {
      const int i = plane.live[k];
      span.a[i] = plane.a0[i] + fx * ctx.step[i] + fy * plane.dy[i];
    }
    ctx.routine(ctx, span);
    pixels += uint64_t(span.count);
  };

  const Position pos[3] = {{o0.sx, o0.sy}, {o1.sx, o1.sy}, {o2.sx, o2.sy}};
  bool inGuard = true;
  for (const Position& q : pos) inGuard = inGuard && std::fabs(q.x) <= kGuard && std::fabs(q.y) <= kGuard;
  if (inGuard) {
    WalkTriangle(Snap(pos[0].x, pos[0].y), Snap(pos[1].x, pos[1].y), Snap(pos[2].x, pos[2].y), clip, emit);
  } else {
    // The far parts lie outside every target; the attribute planes stay those
    // of the whole triangle.
    Position poly[7];
    const int n = ClipToGuard(pos, poly);
    Point snapped[7];
    for (int i = 0; i < n; ++i) snapped[i] = Snap(poly[i].x, poly[i].y);
    for (int i = 1; i + 1 < n; ++i) WalkTriangle(snapped[0], snapped[i], snapped[i + 1], clip, emit);
  }
  *call.pixels += pixels;
}

}  // namespace velmor::d3d::raster
