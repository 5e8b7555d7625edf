// Perspective textured span routines: 1/z, u/z and v/z are stepped in 8-pixel
// runs, with one division per run; inside a run u and v step linearly.
//
// Precision. The run arithmetic is in double precision, and run boundary k
// of a span or piece is computed from its start directly (start + k * the
// 8-pixel step) instead of by adding the step k times in extended precision.
// Both give the same 16.16 run starts and steps except when a value lies
// within about 2^-40 (relative) of a rounding tie: the random-span test
// against the extended-precision model found no differing pixel, and over
// millions of runs no differing 16.16 value. The direct form lets the vector
// loop work out many boundaries at once (soft_span_avx2.cpp).
//
// The portable loop works over chunks of runs: first the starts and steps of
// the runs, then the pixels.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_span_perspective"

#include <algorithm>

#include "soft_span_kernels.h"

namespace soft {

namespace {

struct PerspectiveSteps {
  double iz, uz, vz;  // per pixel
};

constexpr int32_t kRunChunk = 32;

// Draws len pixels from d, starting at (1/z, u/z, v/z) = (iz, uz, vz).
template <class W>
inline void DrawPerspective(uint8_t* d, int32_t len, double iz, double uz, double vz, const PerspectiveSteps& st,
                            const TexelAddress& a) {
  const PerspectiveStart p{iz, uz, vz, st.iz * 8.0, st.uz * 8.0, st.vz * 8.0};
#if SOFT_SPAN_AVX2
  if (g_spanAvx2) {
    if constexpr (std::is_same_v<W, OpaqueWrite>) {
      DrawPerspectiveOpaqueAvx2(d, len, p, a);
    } else if constexpr (std::is_same_v<W, KeyedWrite>) {
      DrawPerspectiveKeyedAvx2(d, len, p, a);
    } else {
      DrawPerspectiveTranslucentAvx2(d, len, p, a);
    }
    return;
  }
#endif
  RunStep runs[kRunChunk];
  for (int32_t first = 0; len > 0; first += kRunChunk) {
    const int32_t count = std::min(kRunChunk, (len + 7) / 8);
    PerspectiveRunsScalar(runs, first, count, p);
    for (int32_t r = 0; r < count; ++r) {
      const int32_t n = len < 8 ? len : 8;
      DrawAffineRun<W>(d, n, runs[r].u, runs[r].v, runs[r].du, runs[r].dv, a);
      d += n;
      len -= n;
    }
  }
}

template <class W>
inline void DrawSpanPerspective(const SpanRecord& s, const PerspectiveSteps& st, const TexelAddress& a) {
  const double iz = s.p1Start, uz = s.p2Start, vz = s.p3Start;
  ForEachVisible(s, [&](int32_t off, int32_t len) {
    RENDER_ASSERT(InsideViewport(s.first + off, len));
    DrawPerspective<W>(s.first + off, len, iz + off * st.iz, uz + off * st.uz, vz + off * st.vz, st, a);
  });
}

// Plane-perspective: per-pixel steps from the plane gradients.
template <class W>
void PlanePerspective(PolyContext* ctx) {
  const TexelAddress a = ContextTexels(ctx);
  if (!CanDraw<W>(a)) return;
  const Gradients& g = ctx->gradients;
  const PerspectiveSteps st{g.dizDx, g.duzDx, g.dvzDx};
  for (int32_t i = 0; i < ctx->spanCount; ++i) {
    const SpanRecord& s = ctx->spans[i];
    if (s.count > 0) DrawSpanPerspective<W>(s, st, a);
  }
}

// Span-perspective: per-pixel steps from the span's own ends, over the whole
// span's count even when it is drawn in pieces.
template <class W>
void SpanPerspective(PolyContext* ctx) {
  const TexelAddress a = ContextTexels(ctx);
  if (!CanDraw<W>(a)) return;
  for (int32_t i = 0; i < ctx->spanCount; ++i) {
    const SpanRecord& s = ctx->spans[i];
    if (s.count <= 0) continue;
    const double r = 1.0 / static_cast<double>(s.count);
    const PerspectiveSteps st{(static_cast<double>(s.p1End) - s.p1Start) * r,
                              (static_cast<double>(s.p2End) - s.p2Start) * r,
                              (static_cast<double>(s.p3End) - s.p3Start) * r};
    DrawSpanPerspective<W>(s, st, a);
  }
}

}  // namespace

void SpanPlanePerspectiveOpaque(PolyContext* ctx) { PlanePerspective<OpaqueWrite>(ctx); }
void SpanPlanePerspectiveKeyed(PolyContext* ctx) { PlanePerspective<KeyedWrite>(ctx); }
void SpanPlanePerspectiveTranslucent(PolyContext* ctx) { PlanePerspective<TranslucentWrite>(ctx); }
void SpanSpanPerspectiveOpaque(PolyContext* ctx) { SpanPerspective<OpaqueWrite>(ctx); }
void SpanSpanPerspectiveKeyed(PolyContext* ctx) { SpanPerspective<KeyedWrite>(ctx); }
void SpanSpanPerspectiveTranslucent(PolyContext* ctx) { SpanPerspective<TranslucentWrite>(ctx); }

}  // namespace soft
