// Sixteen pixels per step with AVX2, used by the span routines on processors
// that have it (chosen at run time; the rest of the driver is built for the
// baseline instruction set). Integer arithmetic only, so the pixels are
// exactly those of the one-pixel-at-a-time loop. (Vector gathers were
// measured slower than reading the texels one by one into a vector.)
#include "soft_span_kernels.h"

#if SOFT_SPAN_AVX2

#include <immintrin.h>

#define SOFT_AVX2 __attribute__((target("avx2")))
#define SOFT_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace soft {

namespace {

enum class Mode { kOpaque, kKeyed, kTranslucent };

// Sixteen bytes of a table, at the sixteen indices of lanes 0..7 of i0, then
// 0..7 of i1 (indices below 2^16). The indices go through memory on purpose,
// read back two lanes per load: moving lanes into general registers would
// compete with the byte inserts for the same shuffle port.
SOFT_AVX2_INLINE __m128i Lookup16(const uint8_t* table, __m256i i0, __m256i i1) {
  alignas(32) uint64_t ix[8];  // two 32-bit lanes each, lane 2j in the low half
  _mm256_store_si256(reinterpret_cast<__m256i*>(ix), i0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(ix + 4), i1);
  asm("" : "+m"(ix));  // read the lanes back from memory
  auto lo = [&](int j) { return table[static_cast<uint32_t>(ix[j])]; };
  auto hi = [&](int j) { return table[ix[j] >> 32]; };
  __m128i b = _mm_cvtsi32_si128(lo(0));
  b = _mm_insert_epi8(b, hi(0), 1);
  b = _mm_insert_epi8(b, lo(1), 2);
  b = _mm_insert_epi8(b, hi(1), 3);
  b = _mm_insert_epi8(b, lo(2), 4);
  b = _mm_insert_epi8(b, hi(2), 5);
  b = _mm_insert_epi8(b, lo(3), 6);
  b = _mm_insert_epi8(b, hi(3), 7);
  b = _mm_insert_epi8(b, lo(4), 8);
  b = _mm_insert_epi8(b, hi(4), 9);
  b = _mm_insert_epi8(b, lo(5), 10);
  b = _mm_insert_epi8(b, hi(5), 11);
  b = _mm_insert_epi8(b, lo(6), 12);
  b = _mm_insert_epi8(b, hi(6), 13);
  b = _mm_insert_epi8(b, lo(7), 14);
  b = _mm_insert_epi8(b, hi(7), 15);
  return b;
}

// Writes the 16 texels to 16 pixels in the write mode.
template <Mode M>
SOFT_AVX2_INLINE void WriteTexels16(uint8_t* out, __m128i texels, __m128i key, const uint8_t* table) {
  if constexpr (M == Mode::kOpaque) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), texels);
  } else if constexpr (M == Mode::kKeyed) {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_blendv_epi8(texels, old, _mm_cmpeq_epi8(texels, key)));
  } else {
    // Table indices texel * 256 + destination: the bytes interleaved
    // (destination low, texel high) are the sixteen 16-bit indices.
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    alignas(16) uint64_t ix[4];  // four 16-bit indices each, pixel 4j in the low bits
    _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_unpacklo_epi8(old, texels));
    _mm_store_si128(reinterpret_cast<__m128i*>(ix + 2), _mm_unpackhi_epi8(old, texels));
    asm("" : "+m"(ix));  // read the indices back from memory
    auto at = [&](int k) { return table[(ix[k >> 2] >> (16 * (k & 3))) & 0xFFFF]; };
    __m128i b = _mm_cvtsi32_si128(at(0));
    b = _mm_insert_epi8(b, at(1), 1);
    b = _mm_insert_epi8(b, at(2), 2);
    b = _mm_insert_epi8(b, at(3), 3);
    b = _mm_insert_epi8(b, at(4), 4);
    b = _mm_insert_epi8(b, at(5), 5);
    b = _mm_insert_epi8(b, at(6), 6);
    b = _mm_insert_epi8(b, at(7), 7);
    b = _mm_insert_epi8(b, at(8), 8);
    b = _mm_insert_epi8(b, at(9), 9);
    b = _mm_insert_epi8(b, at(10), 10);
    b = _mm_insert_epi8(b, at(11), 11);
    b = _mm_insert_epi8(b, at(12), 12);
    b = _mm_insert_epi8(b, at(13), 13);
    b = _mm_insert_epi8(b, at(14), 14);
    b = _mm_insert_epi8(b, at(15), 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b);
  }
}

// Writes 16 pixels whose texel indices are the lanes of i0, then of i1.
template <Mode M>
SOFT_AVX2_INLINE void Write16(uint8_t* out, __m256i i0, __m256i i1, const uint8_t* map, __m128i key,
                              const uint8_t* table) {
  WriteTexels16<M>(out, Lookup16(map, i0, i1), key, table);
}

// Texel indices of the 8 lanes (u, v) of one run.
SOFT_AVX2_INLINE __m256i Indices(__m256i U, __m256i V, __m256i umask, __m256i vmask, __m128i vshift) {
  return _mm256_or_si256(_mm256_and_si256(_mm256_srl_epi32(V, vshift), vmask),
                         _mm256_and_si256(_mm256_srli_epi32(U, 16), umask));
}

// Two full perspective runs per step, each with its own start and step.
template <Mode M>
SOFT_AVX2_INLINE int32_t Runs16(uint8_t* d, const RunStep* runs, int32_t count, const TexelAddress& a) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i umask = _mm256_set1_epi32(int32_t(a.umask)), vmask = _mm256_set1_epi32(int32_t(a.vmask));
  const __m128i vshift = _mm_cvtsi32_si128(int32_t(a.vshift));
  const __m128i key = _mm_set1_epi8(static_cast<char>(a.key));
  // Held in registers: the byte stores below could otherwise alias them.
  const uint8_t* const map = a.map;
  const uint8_t* const table = a.table;
  int32_t r = 0;
  for (; r + 2 <= count; r += 2) {
    const RunStep& p = runs[r];
    const RunStep& q = runs[r + 1];
    const __m256i i0 = Indices(
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(p.u)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(p.du)))),
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(p.v)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(p.dv)))),
        umask, vmask, vshift);
    const __m256i i1 = Indices(
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(q.u)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(q.du)))),
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(q.v)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(q.dv)))),
        umask, vmask, vshift);
    Write16<M>(d + r * 8, i0, i1, map, key, table);
  }
  return r;
}

// Sixteen pixels per step: the vector unit works out sixteen texel indices,
// the texels are read one by one and written four per 32-bit store.
template <Mode M>
SOFT_AVX2_INLINE int32_t Draw16(uint8_t* d, int32_t n, uint32_t* pu, uint32_t* pv, uint32_t du, uint32_t dv,
                                const TexelAddress& a) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i U = _mm256_add_epi32(_mm256_set1_epi32(int32_t(*pu)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(du))));
  __m256i V = _mm256_add_epi32(_mm256_set1_epi32(int32_t(*pv)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(dv))));
  const __m256i U8 = _mm256_set1_epi32(int32_t(du * 8u)), V8 = _mm256_set1_epi32(int32_t(dv * 8u));
  const __m256i umask = _mm256_set1_epi32(int32_t(a.umask)), vmask = _mm256_set1_epi32(int32_t(a.vmask));
  const __m128i vshift = _mm_cvtsi32_si128(int32_t(a.vshift));
  const __m128i key = _mm_set1_epi8(static_cast<char>(a.key));
  const uint8_t* const map = a.map;
  const uint8_t* const table = a.table;
  int32_t done = 0;
  for (; done + 16 <= n; done += 16) {
    const __m256i i0 = Indices(U, V, umask, vmask, vshift);
    U = _mm256_add_epi32(U, U8);
    V = _mm256_add_epi32(V, V8);
    const __m256i i1 = Indices(U, V, umask, vmask, vshift);
    U = _mm256_add_epi32(U, U8);
    V = _mm256_add_epi32(V, V8);
    Write16<M>(d + done, i0, i1, map, key, table);
  }
  *pu += uint32_t(done) * du;
  *pv += uint32_t(done) * dv;
  return done;
}

}  // namespace

SOFT_AVX2 int32_t DrawAffine16Opaque(uint8_t* d, int32_t n, uint32_t* u, uint32_t* v, uint32_t du, uint32_t dv,
                          const TexelAddress& a) {
  return Draw16<Mode::kOpaque>(d, n, u, v, du, dv, a);
}
SOFT_AVX2 int32_t DrawAffine16Keyed(uint8_t* d, int32_t n, uint32_t* u, uint32_t* v, uint32_t du, uint32_t dv,
                         const TexelAddress& a) {
  return Draw16<Mode::kKeyed>(d, n, u, v, du, dv, a);
}
SOFT_AVX2 int32_t DrawAffine16Translucent(uint8_t* d, int32_t n, uint32_t* u, uint32_t* v, uint32_t du, uint32_t dv,
                               const TexelAddress& a) {
  return Draw16<Mode::kTranslucent>(d, n, u, v, du, dv, a);
}

// Boundary values and their u, v for 4 consecutive boundaries from k.
SOFT_AVX2_INLINE void Boundaries4(const PerspectiveStart& p, int32_t k, __m256d* u, __m256d* v) {
  const __m256d kk = _mm256_add_pd(_mm256_set1_pd(double(k)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
  const __m256d iz = _mm256_add_pd(_mm256_set1_pd(p.iz), _mm256_mul_pd(kk, _mm256_set1_pd(p.iz8)));
  const __m256d uz = _mm256_add_pd(_mm256_set1_pd(p.uz), _mm256_mul_pd(kk, _mm256_set1_pd(p.uz8)));
  const __m256d vz = _mm256_add_pd(_mm256_set1_pd(p.vz), _mm256_mul_pd(kk, _mm256_set1_pd(p.vz8)));
  const __m256d z = _mm256_div_pd(_mm256_set1_pd(1.0), iz);
  *u = _mm256_mul_pd(uz, z);
  *v = _mm256_mul_pd(vz, z);
}

// Low 32 bits of round-to-nearest(x * scale) for 4 lanes (|x * scale| < 2^51).
SOFT_AVX2_INLINE __m128i Round4(__m256d x, double scale) {
  const __m256d biased = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(scale)), _mm256_set1_pd(6755399441055744.0));
  const __m256i bits = _mm256_castpd_si256(biased);
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bits, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

SOFT_AVX2 void PerspectiveRunsAvx2(RunStep* runs, int32_t first, int32_t count, const PerspectiveStart& p) {
  if (count <= 0) return;
  // u and v at boundaries first .. first + count (and a few beyond, read by
  // the records past count), each worked out once.
  constexpr int32_t kMax = 64;
  if (count > kMax - 4) {
    PerspectiveRunsScalar(runs, first, count, p);
    return;
  }
  alignas(32) double ub[kMax + 4], vb[kMax + 4];
  for (int32_t j = 0; j < count + 4; j += 4) {  // every boundary the groups below read
    __m256d u, v;
    Boundaries4(p, first + j, &u, &v);
    _mm256_store_pd(ub + j, u);
    _mm256_store_pd(vb + j, v);
  }
  for (int32_t r = 0; r < count; r += 4) {  // the last group may fill records past count: runs has room
    const __m256d u0 = _mm256_load_pd(ub + r), v0 = _mm256_load_pd(vb + r);
    const __m256d u1 = _mm256_loadu_pd(ub + r + 1), v1 = _mm256_loadu_pd(vb + r + 1);
    const __m128i U = Round4(u0, 65536.0), V = Round4(v0, 65536.0);
    const __m128i DU = Round4(_mm256_sub_pd(u1, u0), 8192.0), DV = Round4(_mm256_sub_pd(v1, v0), 8192.0);
    // Transpose the four (u, v, du, dv) columns into four RunStep records.
    const __m128i uv01 = _mm_unpacklo_epi32(U, V), uv23 = _mm_unpackhi_epi32(U, V);
    const __m128i dd01 = _mm_unpacklo_epi32(DU, DV), dd23 = _mm_unpackhi_epi32(DU, DV);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&runs[r]), _mm_unpacklo_epi64(uv01, dd01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&runs[r + 1]), _mm_unpackhi_epi64(uv01, dd01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&runs[r + 2]), _mm_unpacklo_epi64(uv23, dd23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&runs[r + 3]), _mm_unpackhi_epi64(uv23, dd23));
  }
}

namespace {

template <Mode M>
struct WriterOf;
template <>
struct WriterOf<Mode::kOpaque> {
  using Type = OpaqueWrite;
};
template <>
struct WriterOf<Mode::kKeyed> {
  using Type = KeyedWrite;
};
template <>
struct WriterOf<Mode::kTranslucent> {
  using Type = TranslucentWrite;
};

// Low 32 bits of round-to-nearest(x * scale) of two groups of four values
// (as Round4), in one vector: lane 2i from a[i], lane 2i + 1 from b[i].
SOFT_AVX2_INLINE __m256i Round8(__m256d a, __m256d b, double scale) {
  const __m256d s = _mm256_set1_pd(scale), m = _mm256_set1_pd(6755399441055744.0);
  const __m256i x = _mm256_castpd_si256(_mm256_add_pd(_mm256_mul_pd(a, s), m));
  const __m256i y = _mm256_castpd_si256(_mm256_add_pd(_mm256_mul_pd(b, s), m));
  return _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
}

// Boundaries k + 1 .. k + 4 from k .. k + 3 (a) and k + 4 .. k + 7 (b).
SOFT_AVX2_INLINE __m256d NextBoundaries(__m256d a, __m256d b) {
  return _mm256_blend_pd(_mm256_permute4x64_pd(a, 0x39), _mm256_permute4x64_pd(b, 0x00), 0x8);
}

// The texels of runs 2q, 2q + 1 (into *lo) and 2q + 4, 2q + 5 (into *hi):
// ix[k][j] holds the texel indices of pixel k of run j (low half) and of
// run j + 4 (high half), so one load serves two runs.
#define INSERT_PAIR(q, pos)                                                        \
  do {                                                                             \
    const uint64_t pair = (q);                                                     \
    *lo = _mm_insert_epi8(*lo, map[static_cast<uint32_t>(pair)], pos);             \
    *hi = _mm_insert_epi8(*hi, map[pair >> 32], pos);                              \
  } while (0)
template <int Q>
SOFT_AVX2_INLINE void RunQuadTexels(const uint8_t* map, const uint64_t (&ix)[8][4], __m128i* lo, __m128i* hi) {
  constexpr int j0 = 2 * Q, j1 = 2 * Q + 1;
  *lo = _mm_cvtsi32_si128(map[static_cast<uint32_t>(ix[0][j0])]);
  *hi = _mm_cvtsi32_si128(map[ix[0][j0] >> 32]);
  INSERT_PAIR(ix[1][j0], 1);
  INSERT_PAIR(ix[2][j0], 2);
  INSERT_PAIR(ix[3][j0], 3);
  INSERT_PAIR(ix[4][j0], 4);
  INSERT_PAIR(ix[5][j0], 5);
  INSERT_PAIR(ix[6][j0], 6);
  INSERT_PAIR(ix[7][j0], 7);
  INSERT_PAIR(ix[0][j1], 8);
  INSERT_PAIR(ix[1][j1], 9);
  INSERT_PAIR(ix[2][j1], 10);
  INSERT_PAIR(ix[3][j1], 11);
  INSERT_PAIR(ix[4][j1], 12);
  INSERT_PAIR(ix[5][j1], 13);
  INSERT_PAIR(ix[6][j1], 14);
  INSERT_PAIR(ix[7][j1], 15);
}
#undef INSERT_PAIR

// All runs of a span or piece. Full runs go eight at a time with the runs
// across the vector lanes: one vector holds the 16.16 values of pixel k of
// eight runs, so the run starts and steps (two vector divisions per eight
// runs) never have to be spread over lanes; the texel reads put the pixels
// back in order. The remaining runs go through run records. Boundary values
// are those of PerspectiveRunsScalar.
template <Mode M>
SOFT_AVX2_INLINE void Perspective(uint8_t* d, int32_t len, const PerspectiveStart& start, const TexelAddress& a) {
  const PerspectiveStart p = start;  // a copy of our own: the pixel stores cannot change it
  const int32_t runs = (len + 7) / 8, fullRuns = len / 8;
  int32_t r = 0;
  if (fullRuns >= 8) {
    const __m256i umask = _mm256_set1_epi32(int32_t(a.umask)), vmask = _mm256_set1_epi32(int32_t(a.vmask));
    const __m128i vshift = _mm_cvtsi32_si128(int32_t(a.vshift));
    const __m128i key = _mm_set1_epi8(static_cast<char>(a.key));
    const uint8_t* const map = a.map;
    const uint8_t* const table = a.table;
    // Boundaries r .. r + 3, r + 4 .. r + 7 (a, b) and those of the next
    // group (c, d): the divisions for a group are issued a whole group ahead.
    __m256d au, av, bu, bv, cu, cv, du, dv;
    Boundaries4(p, 0, &au, &av);
    Boundaries4(p, 4, &bu, &bv);
    Boundaries4(p, 8, &cu, &cv);
    Boundaries4(p, 12, &du, &dv);
    for (; r + 8 <= fullRuns; r += 8) {
      __m256d eu, ev, fu, fv;  // r + 16 .. r + 23, for the group after the next
      Boundaries4(p, r + 16, &eu, &ev);
      Boundaries4(p, r + 20, &fu, &fv);
      __m256i U = Round8(au, bu, 65536.0), V = Round8(av, bv, 65536.0);
      const __m256i DU = Round8(_mm256_sub_pd(NextBoundaries(au, bu), au), _mm256_sub_pd(NextBoundaries(bu, cu), bu),
                                8192.0);
      const __m256i DV = Round8(_mm256_sub_pd(NextBoundaries(av, bv), av), _mm256_sub_pd(NextBoundaries(bv, cv), bv),
                                8192.0);
      alignas(32) uint64_t ix[8][4];  // [pixel][run j and j + 4]
      for (int k = 0; k < 8; ++k) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix[k]), Indices(U, V, umask, vmask, vshift));
        U = _mm256_add_epi32(U, DU);
        V = _mm256_add_epi32(V, DV);
      }
      asm("" : "+m"(ix));  // read the indices back from memory
      uint8_t* out = d + r * 8;
      __m128i t01, t45, t23, t67;
      RunQuadTexels<0>(map, ix, &t01, &t45);
      RunQuadTexels<1>(map, ix, &t23, &t67);
      WriteTexels16<M>(out, t01, key, table);
      WriteTexels16<M>(out + 16, t23, key, table);
      WriteTexels16<M>(out + 32, t45, key, table);
      WriteTexels16<M>(out + 48, t67, key, table);
      au = cu, av = cv, bu = du, bv = dv;
      cu = eu, cv = ev, du = fu, dv = fv;
    }
  }
  if (r == runs) return;
  RunStep rest[8 + 3];  // at most 7 full runs and a short one; the vector fill may write 3 more
  PerspectiveRunsAvx2(rest, r, runs - r, p);
  d += r * 8;
  len -= r * 8;
  int32_t j = Runs16<M>(d, rest, fullRuns - r, a);
  d += j * 8;
  len -= j * 8;
  for (; len > 0; ++j) {
    const int32_t n = len < 8 ? len : 8;
    DrawAffineRun<typename WriterOf<M>::Type>(d, n, rest[j].u, rest[j].v, rest[j].du, rest[j].dv, a);
    d += n;
    len -= n;
  }
}

}  // namespace

SOFT_AVX2 void DrawPerspectiveOpaqueAvx2(uint8_t* d, int32_t len, const PerspectiveStart& p, const TexelAddress& a) {
  Perspective<Mode::kOpaque>(d, len, p, a);
}
SOFT_AVX2 void DrawPerspectiveKeyedAvx2(uint8_t* d, int32_t len, const PerspectiveStart& p, const TexelAddress& a) {
  Perspective<Mode::kKeyed>(d, len, p, a);
}
SOFT_AVX2 void DrawPerspectiveTranslucentAvx2(uint8_t* d, int32_t len, const PerspectiveStart& p,
                                             const TexelAddress& a) {
  Perspective<Mode::kTranslucent>(d, len, p, a);
}

static bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
bool g_spanAvx2 = DetectAvx2();

}  // namespace soft

#endif
