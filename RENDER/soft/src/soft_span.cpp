// Affine textured span routines (per-span and plane steps), the perspective
// span fix-up and the textured routine table.
//
// Per-span arithmetic runs in extended precision (long double), the width the
// driver's stepping was defined in; per-pixel work is integer only.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_span"

#include "soft_span_kernels.h"

namespace soft {

// Span-affine: per span the steps are (end - start) / count, the span's own count.
template <class W>
static void SpanAffine(PolyContext* ctx) {
  const TexelAddress a = ContextTexels(ctx);
  if (!CanDraw<W>(a)) return;
  SpanRecord* spans = ctx->spans;
  for (int32_t i = 0; i < ctx->spanCount; ++i) {
    const SpanRecord& s = spans[i];
    if (s.count <= 0) continue;
    const long double r = 1.0L / static_cast<long double>(s.count);
    const long double us = s.p1Start, vs = s.p2Start;
    const long double du = (static_cast<long double>(s.p1End) - us) * r;
    const long double dv = (static_cast<long double>(s.p2End) - vs) * r;
    const uint32_t DU = ToFixed(du), DV = ToFixed(dv);
    if (s.pieces == nullptr) {
      RENDER_ASSERT(InsideViewport(s.first, s.count));
      DrawAffineRun<W>(s.first, s.count, ToFixed(us), ToFixed(vs), DU, DV, a);
      continue;
    }
    ForEachVisible(s, [&](int32_t off, int32_t len) {
      RENDER_ASSERT(InsideViewport(s.first + off, len));
      DrawAffineRun<W>(s.first + off, len, ToFixed(us + off * du), ToFixed(vs + off * dv), DU, DV, a);
    });
  }
}

// Plane-affine: the steps come once per polygon from the plane's du/dx, dv/dx.
template <class W>
static void SpanPlaneAffine(PolyContext* ctx) {
  const TexelAddress a = ContextTexels(ctx);
  if (!CanDraw<W>(a)) return;
  const long double du = ctx->gradients.duDx, dv = ctx->gradients.dvDx;
  const uint32_t DU = ToFixed(du), DV = ToFixed(dv);
  SpanRecord* spans = ctx->spans;
  for (int32_t i = 0; i < ctx->spanCount; ++i) {
    const SpanRecord& s = spans[i];
    if (s.count <= 0) continue;
    const long double us = s.p1Start, vs = s.p2Start;
    ForEachVisible(s, [&](int32_t off, int32_t len) {
      RENDER_ASSERT(InsideViewport(s.first + off, len));
      DrawAffineRun<W>(s.first + off, len, ToFixed(us + off * du), ToFixed(vs + off * dv), DU, DV, a);
    });
  }
}

void SpanPlaneAffineOpaque(PolyContext* ctx) { SpanPlaneAffine<OpaqueWrite>(ctx); }
void SpanPlaneAffineKeyed(PolyContext* ctx) { SpanPlaneAffine<KeyedWrite>(ctx); }
void SpanPlaneAffineTranslucent(PolyContext* ctx) { SpanPlaneAffine<TranslucentWrite>(ctx); }

void SpanFixupPerspective(PolyContext* ctx) {
  SpanRecord* spans = ctx->spans;
  for (int32_t i = 0; i < ctx->spanCount; ++i) {
    SpanRecord& s = spans[i];
    if (s.count <= 0) continue;
    const long double a = 1.0L / static_cast<long double>(s.p1Start);
    const long double b = 1.0L / static_cast<long double>(s.p1End);
    const float us = static_cast<float>(s.p2Start * a), vs = static_cast<float>(s.p3Start * a);
    const float ue = static_cast<float>(s.p2End * b), ve = static_cast<float>(s.p3End * b);
    s.p1Start = us;
    s.p1End = ue;
    s.p2Start = vs;
    s.p2End = ve;
  }
}

// Defined in the perspective unit.
void SpanPlanePerspectiveOpaque(PolyContext* ctx);
void SpanPlanePerspectiveKeyed(PolyContext* ctx);
void SpanPlanePerspectiveTranslucent(PolyContext* ctx);
void SpanSpanPerspectiveOpaque(PolyContext* ctx);
void SpanSpanPerspectiveKeyed(PolyContext* ctx);
void SpanSpanPerspectiveTranslucent(PolyContext* ctx);

static void SpanAffineOpaque(PolyContext* ctx) { SpanAffine<OpaqueWrite>(ctx); }
static void SpanAffineKeyed(PolyContext* ctx) { SpanAffine<KeyedWrite>(ctx); }
static void SpanAffineTranslucent(PolyContext* ctx) { SpanAffine<TranslucentWrite>(ctx); }

// Four entries per group: the lighting bits never choose a routine.
#define SOFT_GROUP(fn) fn, fn, fn, fn
const SpanRoutine kTexturedSpanRoutines[kTexturedRoutines] = {
    // opaque: none, precise, span_steps, precise + span_steps
    SOFT_GROUP(SpanAffineOpaque), SOFT_GROUP(SpanPlanePerspectiveOpaque),
    SOFT_GROUP(SpanAffineOpaque), SOFT_GROUP(SpanSpanPerspectiveOpaque),
    // keyed
    SOFT_GROUP(SpanAffineKeyed), SOFT_GROUP(SpanPlanePerspectiveKeyed),
    SOFT_GROUP(SpanAffineKeyed), SOFT_GROUP(SpanSpanPerspectiveKeyed),
    // translucent
    SOFT_GROUP(SpanAffineTranslucent), SOFT_GROUP(SpanPlanePerspectiveTranslucent),
    SOFT_GROUP(SpanAffineTranslucent), SOFT_GROUP(SpanSpanPerspectiveTranslucent),
};
#undef SOFT_GROUP

}  // namespace soft
