// Inner loops of the textured span routines: texel addressing, the 16.16
// conversions and the pixel writers. Shared by the affine and perspective
// units; nothing here knows about span records or polygon contexts.
//
// Fixed point: texture coordinates are signed 16.16 values that wrap modulo
// 2^32; the texel of (U, V) is map[((V >> 16) mod 2^LH) * 2^LW + ((U >> 16) mod 2^LW)].
// U and V are kept apart (not packed), so the result is exact.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "soft_internal.h"

// The vector loops use 64-bit lane extraction: x86-64 only.
#if defined(__x86_64__) && defined(__GNUC__)
#define SOFT_SPAN_AVX2 1
#else
#define SOFT_SPAN_AVX2 0
#endif

namespace soft {

// Per-polygon texel addressing constants, computed once before the spans.
struct TexelAddress {
  const uint8_t* map = nullptr;
  uint32_t umask = 0;   // 2^LW - 1
  uint32_t vmask = 0;   // (2^LH - 1) << LW
  uint32_t vshift = 16; // 16 - LW: moves the integer part of V to the row bits
  uint8_t key = 0;      // transparent colour of keyed routines
  const uint8_t* table = nullptr;  // translucency table [texel * 256 + destination]
};

// LW + LH must not exceed 16; larger (or negative) logs are clamped so that the index
// never leaves a 65536-texel map (the registry refuses such textures anyway).
inline TexelAddress MakeTexelAddress(const uint8_t* map, uint32_t lw, uint32_t lh) {
  if (lw > 16) lw = 16;
  if (lh > 16) lh = 16;
  if (lw + lh > 16) lh = 16 - lw;
  TexelAddress t;
  t.map = map;
  t.umask = (1u << lw) - 1u;
  t.vmask = ((1u << lh) - 1u) << lw;
  t.vshift = 16u - lw;
  return t;
}

inline uint32_t TexelIndex(const TexelAddress& t, uint32_t u, uint32_t v) {
  return ((v >> t.vshift) & t.vmask) | ((u >> 16) & t.umask);
}

// Round to nearest (ties to even, in the default rounding mode) and keep the
// low 32 bits. Adding 1.5 * 2^63 puts the integer part of the value into the
// low bits of the 64-bit mantissa of an extended-precision number; defined
// (if meaningless) for huge or non-finite values, never a trap.
inline uint32_t RoundLow32(long double s) {
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
  long double sum = s + 0x1.8p63L;
  uint32_t lo;
  std::memcpy(&lo, &sum, sizeof lo);
  return lo;
#else
  if (!(std::fabs(s) < 0x1p62L)) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llrint(s)));
#endif
}

// Float to 16.16.
inline uint32_t ToFixed(long double f) { return RoundLow32(f * 65536.0L); }

// The same in double precision, for the perspective runs: adding 1.5 * 2^52
// leaves the rounded integer in the low mantissa bits (exact for
// |s| < 2^51, some wrapped value beyond, never a trap).
inline uint32_t RoundLow32(double s) {
  const double sum = s + 6755399441055744.0;
  uint64_t bits;
  std::memcpy(&bits, &sum, sizeof bits);
  return static_cast<uint32_t>(bits);
}
inline uint32_t ToFixed(double f) { return RoundLow32(f * 65536.0); }

// Start and per-pixel step of one 8-pixel perspective run, in 16.16.
struct RunStep {
  uint32_t u, v, du, dv;
};

// The perspective parameters of a span or piece: their values at its first
// pixel and their steps over 8 pixels.
struct PerspectiveStart {
  double iz, uz, vz;
  double iz8, uz8, vz8;
};

// Runs first .. first + count - 1 of a piece. Boundary k (k * 8 pixels on)
// has 1/z = iz + k * iz8 (likewise u/z, v/z), u = (u/z) / (1/z) taken as
// (u/z) * (1 / (1/z)); run k starts at the 16.16 u of boundary k and steps
// (u(k + 1) - u(k)) * 8192 per pixel, rounded to nearest.
inline double Boundary(double p, double step8, int32_t k) { return p + static_cast<double>(k) * step8; }
inline void PerspectiveRunsScalar(RunStep* runs, int32_t first, int32_t count, const PerspectiveStart& p) {
  double z = 1.0 / Boundary(p.iz, p.iz8, first);
  double u = Boundary(p.uz, p.uz8, first) * z, v = Boundary(p.vz, p.vz8, first) * z;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t k = first + r + 1;
    const double z2 = 1.0 / Boundary(p.iz, p.iz8, k);
    const double u2 = Boundary(p.uz, p.uz8, k) * z2, v2 = Boundary(p.vz, p.vz8, k) * z2;
    runs[r] = RunStep{ToFixed(u), ToFixed(v), RoundLow32((u2 - u) * 8192.0), RoundLow32((v2 - v) * 8192.0)};
    u = u2;
    v = v2;
  }
}

// Pixel writers: Put4 writes four consecutive pixels from four texels
// (pixel 0 in the lowest byte), Put1 one pixel.
struct OpaqueWrite {
  static constexpr bool kQuad = true;
  static inline void Put4(uint8_t* d, uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3, const TexelAddress&) {
    uint32_t p = t0 | (t1 << 8) | (t2 << 16) | (t3 << 24);
    std::memcpy(d, &p, 4);
  }
  static inline void Put1(uint8_t* d, uint32_t t, const TexelAddress&) { *d = static_cast<uint8_t>(t); }
};

struct KeyedWrite {
  static constexpr bool kQuad = false;  // every pixel may be skipped
  static inline void Put4(uint8_t* d, uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3, const TexelAddress& a) {
    Put1(d, t0, a);
    Put1(d + 1, t1, a);
    Put1(d + 2, t2, a);
    Put1(d + 3, t3, a);
  }
  static inline void Put1(uint8_t* d, uint32_t t, const TexelAddress& a) {
    if (t != a.key) *d = static_cast<uint8_t>(t);
  }
};

struct TranslucentWrite {
  static constexpr bool kQuad = true;
  static inline void Put4(uint8_t* d, uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3, const TexelAddress& a) {
    uint32_t q;
    std::memcpy(&q, d, 4);
    const uint8_t* tb = a.table;
    uint32_t p = tb[(t0 << 8) | (q & 0xFF)] | (uint32_t(tb[(t1 << 8) | ((q >> 8) & 0xFF)]) << 8) |
                 (uint32_t(tb[(t2 << 8) | ((q >> 16) & 0xFF)]) << 16) | (uint32_t(tb[(t3 << 8) | (q >> 24)]) << 24);
    std::memcpy(d, &p, 4);
  }
  static inline void Put1(uint8_t* d, uint32_t t, const TexelAddress& a) { *d = a.table[(t << 8) | *d]; }
};

#if SOFT_SPAN_AVX2
// Sixteen pixels per step with AVX2 (soft_span_avx2.cpp): draws the largest
// multiple of 16 of the n pixels, advances *u and *v past them and returns
// how many it drew. Only when g_spanAvx2.
int32_t DrawAffine16Opaque(uint8_t* d, int32_t n, uint32_t* u, uint32_t* v, uint32_t du, uint32_t dv,
                          const TexelAddress& a);
int32_t DrawAffine16Keyed(uint8_t* d, int32_t n, uint32_t* u, uint32_t* v, uint32_t du, uint32_t dv,
                         const TexelAddress& a);
int32_t DrawAffine16Translucent(uint8_t* d, int32_t n, uint32_t* u, uint32_t* v, uint32_t du, uint32_t dv,
                               const TexelAddress& a);
// PerspectiveRunsScalar four boundaries at a time; the same values. May
// write up to 3 records past count, so runs has room for count + 3.
void PerspectiveRunsAvx2(RunStep* runs, int32_t first, int32_t count, const PerspectiveStart& p);
// Every run of a span or piece of len pixels from d, the records of the next
// four runs worked out while the current four are drawn.
void DrawPerspectiveOpaqueAvx2(uint8_t* d, int32_t len, const PerspectiveStart& p, const TexelAddress& a);
void DrawPerspectiveKeyedAvx2(uint8_t* d, int32_t len, const PerspectiveStart& p, const TexelAddress& a);
void DrawPerspectiveTranslucentAvx2(uint8_t* d, int32_t len, const PerspectiveStart& p, const TexelAddress& a);
// The processor has AVX2. Cleared only by tests, to run the portable loops.
extern bool g_spanAvx2;
#endif

// Writes n pixels with pixel k at (u + k*du, v + k*dv): sixteen per step where
// the processor allows, else four per step (one 32-bit store when opaque or
// translucent), then the remaining pixels one by one.
template <class W>
inline void DrawAffineRun(uint8_t* d, int32_t n, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                          const TexelAddress& a) {
#if SOFT_SPAN_AVX2
  if (n >= 16 && g_spanAvx2) {
    int32_t done;
    if constexpr (std::is_same_v<W, OpaqueWrite>) {
      done = DrawAffine16Opaque(d, n, &u, &v, du, dv, a);
    } else if constexpr (std::is_same_v<W, KeyedWrite>) {
      done = DrawAffine16Keyed(d, n, &u, &v, du, dv, a);
    } else {
      done = DrawAffine16Translucent(d, n, &u, &v, du, dv, a);
    }
    d += done;
    n -= done;
  }
#endif
  const uint8_t* map = a.map;
  const uint32_t um = a.umask, vm = a.vmask, vs = a.vshift;
  auto at = [&](uint32_t uu, uint32_t vv) -> uint32_t { return map[((vv >> vs) & vm) | ((uu >> 16) & um)]; };
  while (n >= 4) {
    uint32_t t0 = at(u, v);
    uint32_t t1 = at(u + du, v + dv);
    uint32_t t2 = at(u + 2 * du, v + 2 * dv);
    uint32_t t3 = at(u + 3 * du, v + 3 * dv);
    W::Put4(d, t0, t1, t2, t3, a);
    u += 4 * du;
    v += 4 * dv;
    d += 4;
    n -= 4;
  }
  while (n > 0) {
    W::Put1(d, at(u, v), a);
    u += du;
    v += dv;
    ++d;
    --n;
  }
}

// Calls draw(offset, length) for each visible part of a span record: the
// whole span when it has no piece list, else each piece clipped to the span
// (so that a damaged list can never reach outside the record's pixels).
template <class F>
inline void ForEachVisible(const SpanRecord& s, F&& draw) {
  if (s.pieces == nullptr) {
    draw(0, s.count);
    return;
  }
  const int32_t lo = s.x;
  const int32_t hi = s.x + s.count;
  for (const RunNode* p = s.pieces; p != nullptr; p = p->next) {
    const int32_t a = p->start < lo ? lo : p->start;
    const int32_t b = p->end > hi ? hi : p->end;
    if (a < b) draw(a - lo, b - a);
  }
}

// Addressing constants of a polygon's texture, with the transparent colour
// and translucency table in force when it is drawn.
inline TexelAddress ContextTexels(const PolyContext* ctx) {
  TexelAddress a = MakeTexelAddress(ctx->texture.map, static_cast<uint32_t>(ctx->texture.priv0),
                                    static_cast<uint32_t>(ctx->texture.priv1));
  a.key = g_transparentColour;
  a.table = ctx->table;
  return a;
}

// A polygon can be drawn only with texels, and a translucent one only with a table.
template <class W>
inline bool CanDraw(const TexelAddress& a) {
  if (a.map == nullptr) return false;
  if constexpr (std::is_same_v<W, TranslucentWrite>) return a.table != nullptr;
  return true;
}

}  // namespace soft
