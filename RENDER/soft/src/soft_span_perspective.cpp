// Perspective textured span routines: 1/z, u/z and v/z are stepped in 8-pixel
// runs, with one division per run; inside a run u and v step linearly.
//
// The next run's division depends only on the 1/z chain, not on the pixels of
// the current run, so the processor overlaps it with the run's writes.
#include "soft_span_kernels.h"

namespace soft {

namespace {

struct PerspectiveSteps {
  long double iz, uz, vz;  // per pixel
};

// Draws len pixels from d, starting at (1/z, u/z, v/z) = (iz, uz, vz).
template <class W>
inline void DrawPerspective(uint8_t* d, int32_t len, long double iz, long double uz, long double vz,
                            const PerspectiveSteps& st, const TexelAddress& a) {
  const long double iz8 = st.iz * 8.0L, uz8 = st.uz * 8.0L, vz8 = st.vz * 8.0L;
  long double z = 1.0L / iz;
  long double u = uz * z, v = vz * z;
  while (len > 0) {
    const int32_t n = len < 8 ? len : 8;
    iz += iz8;
    uz += uz8;
    vz += vz8;
    const long double z2 = 1.0L / iz;
    const long double u2 = uz * z2, v2 = vz * z2;
    DrawAffineRun<W>(d, n, ToFixed(u), ToFixed(v), RoundLow32((u2 - u) * 8192.0L), RoundLow32((v2 - v) * 8192.0L),
                     a);
    u = u2;
    v = v2;
    d += n;
    len -= n;
  }
}

template <class W>
inline void DrawSpanPerspective(const SpanRecord& s, const PerspectiveSteps& st, const TexelAddress& a) {
  const long double iz = s.p1Start, uz = s.p2Start, vz = s.p3Start;
  ForEachVisible(s, [&](int32_t off, int32_t len) {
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
    const long double r = 1.0L / static_cast<long double>(s.count);
    const PerspectiveSteps st{(static_cast<long double>(s.p1End) - s.p1Start) * r,
                              (static_cast<long double>(s.p2End) - s.p2Start) * r,
                              (static_cast<long double>(s.p3End) - s.p3Start) * r};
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
