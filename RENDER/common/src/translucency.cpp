// Translucency table fill: the blend of every pair of palette colours and the
// palette entry nearest to it.
//
// 65536 look-ups over 256 entries each are 16.8 million distance evaluations
// in the plain form. The search here goes through a grid of 8 x 8 x 8 cells,
// each 32 levels per channel wide. A cell's candidate list holds every palette
// entry that can be nearest to (or tie with the nearest of) some point of the
// cell; only those are examined. The result is exactly the plain search's.
//
// Order of work, for the cache and the branch predictor: the targets (the
// blends) are first sorted by cell, then each cell that has targets gets its
// list built and all its targets searched at once, so a list is built once
// and stays in the first-level cache while it is used, and every search of a
// cell runs the same number of steps. With AVX2 a search examines eight
// candidates per step over the whole list; without, it walks the list in
// ascending order of each candidate's least distance to the cell and stops
// as soon as no further candidate can come as close. A candidate's distance
// and rank form one key, distance times 256 plus rank (255 - index when ties
// go to the highest index, the index when they go to the lowest), whose
// minimum is the winner including the tie rule. For factors from 0 to 1
// every blended channel is a byte, and the blend is a 64 KB byte table.
#include "translucency.h"

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace render {
namespace {

constexpr int kCellShift = 5;
constexpr int kCellsPerAxis = 256 >> kCellShift;
constexpr int kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

int CellOf(int32_t r, int32_t g, int32_t b) {
  return ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
}

// The candidates of one cell: colour, rank, and bound (the least squared
// distance to the cell, times 256, comparable with keys). Lanes from n up to
// the next multiple of 8 have rank 0xFFFFFFFF, a key no candidate reaches.
struct CellList {
  int n;
  alignas(32) int32_t r[256 + 8];
  alignas(32) int32_t g[256 + 8];
  alignas(32) int32_t b[256 + 8];
  alignas(32) uint32_t rank[256 + 8];
  uint32_t bound[256];
};

struct Palette {
  alignas(32) int32_t r[256];
  alignas(32) int32_t g[256];
  alignas(32) int32_t b[256];
  uint32_t rank[256];
};

// Distance from c to [lo, hi], and to the farther end of it.
int32_t AxisMin(int32_t c, int32_t lo, int32_t hi) {
  const int32_t below = lo - c, above = c - hi;
  return below > 0 ? below : (above > 0 ? above : 0);
}
int32_t AxisMax(int32_t c, int32_t lo, int32_t hi) {
  const int32_t a = c - lo, b = hi - c;
  return a > b ? a : b;
}

// Each entry's least squared distance to the cell from (r0, g0, b0), and the
// least of the entries' greatest distances: no entry whose least distance
// exceeds that can be nearest anywhere in the cell.
int32_t CellDistances(const Palette& p, int32_t r0, int32_t g0, int32_t b0, int32_t* minDist) {
  const int32_t span = (1 << kCellShift) - 1;
  int32_t threshold = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    const int32_t dr = AxisMin(p.r[i], r0, r0 + span), dg = AxisMin(p.g[i], g0, g0 + span),
                  db = AxisMin(p.b[i], b0, b0 + span);
    minDist[i] = dr * dr + dg * dg + db * db;
    const int32_t mr = AxisMax(p.r[i], r0, r0 + span), mg = AxisMax(p.g[i], g0, g0 + span),
                  mb = AxisMax(p.b[i], b0, b0 + span);
    const int32_t maxDist = mr * mr + mg * mg + mb * mb;
    threshold = maxDist < threshold ? maxDist : threshold;
  }
  return threshold;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define RENDER_TRANSLUCENCY_AVX2 1
__attribute__((target("avx2"), always_inline)) inline __m256i Square(__m256i v) { return _mm256_mullo_epi32(v, v); }
__attribute__((target("avx2"))) int32_t CellDistancesAvx2(const Palette& p, int32_t r0, int32_t g0, int32_t b0,
                                                          int32_t* minDist) {
  const int32_t span = (1 << kCellShift) - 1;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i rl = _mm256_set1_epi32(r0), rh = _mm256_set1_epi32(r0 + span);
  const __m256i gl = _mm256_set1_epi32(g0), gh = _mm256_set1_epi32(g0 + span);
  const __m256i bl = _mm256_set1_epi32(b0), bh = _mm256_set1_epi32(b0 + span);
  __m256i threshold = _mm256_set1_epi32(INT32_MAX);
  for (int i = 0; i < 256; i += 8) {
    const __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.r + i));
    const __m256i g = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.g + i));
    const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.b + i));
    const __m256i dr = _mm256_max_epi32(_mm256_max_epi32(_mm256_sub_epi32(rl, r), _mm256_sub_epi32(r, rh)), zero);
    const __m256i dg = _mm256_max_epi32(_mm256_max_epi32(_mm256_sub_epi32(gl, g), _mm256_sub_epi32(g, gh)), zero);
    const __m256i db = _mm256_max_epi32(_mm256_max_epi32(_mm256_sub_epi32(bl, b), _mm256_sub_epi32(b, bh)), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(minDist + i),
                        _mm256_add_epi32(_mm256_add_epi32(Square(dr), Square(dg)), Square(db)));
    const __m256i mr = _mm256_max_epi32(_mm256_sub_epi32(r, rl), _mm256_sub_epi32(rh, r));
    const __m256i mg = _mm256_max_epi32(_mm256_sub_epi32(g, gl), _mm256_sub_epi32(gh, g));
    const __m256i mb = _mm256_max_epi32(_mm256_sub_epi32(b, bl), _mm256_sub_epi32(bh, b));
    threshold = _mm256_min_epi32(threshold, _mm256_add_epi32(_mm256_add_epi32(Square(mr), Square(mg)), Square(mb)));
  }
  __m128i m = _mm_min_epi32(_mm256_castsi256_si128(threshold), _mm256_extracti128_si256(threshold, 1));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
  return _mm_cvtsi128_si32(m);
}

// The candidates of BuildCell from the distances, eight entries per test.
__attribute__((target("avx2"))) int CollectAvx2(const Palette& p, const int32_t* minDist, int32_t threshold,
                                                CellList* list) {
  const __m256i limit = _mm256_set1_epi32(threshold);
  int n = 0;
  for (int i = 0; i < 256; i += 8) {
    const __m256i far = _mm256_cmpgt_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(minDist + i)), limit);
    unsigned keep = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(far))) & 0xFFu;
    for (; keep != 0; keep &= keep - 1) {
      const int k = i + __builtin_ctz(keep);
      list->r[n] = p.r[k];
      list->g[n] = p.g[k];
      list->b[n] = p.b[k];
      list->rank[n] = p.rank[k];
      list->bound[n] = static_cast<uint32_t>(minDist[k]) << 8;
      ++n;
    }
  }
  return n;
}
#else
#define RENDER_TRANSLUCENCY_AVX2 0
#endif
bool HasAvx2();
bool g_vectorChoice = HasAvx2();  // AVX2 where the processor has it, unless a test turned it off
bool g_vectorSearch = false;      // the choice, taken at the start of each fill

// Every entry that can be nearest to (or tie with the nearest of) some point
// of the cell, in palette order; sorted by bound only for the early stop of
// the portable search.
void BuildCell(const Palette& p, int cell, CellList* list) {
  const int32_t r0 = (cell / (kCellsPerAxis * kCellsPerAxis)) << kCellShift;
  const int32_t g0 = ((cell / kCellsPerAxis) % kCellsPerAxis) << kCellShift;
  const int32_t b0 = (cell % kCellsPerAxis) << kCellShift;
  alignas(32) int32_t minDist[256];
  int n = 0;
#if RENDER_TRANSLUCENCY_AVX2
  if (g_vectorSearch) {
    n = CollectAvx2(p, minDist, CellDistancesAvx2(p, r0, g0, b0, minDist), list);
  } else
#endif
  {
    const int32_t threshold = CellDistances(p, r0, g0, b0, minDist);
    for (int i = 0; i < 256; ++i) {  // written always, kept when it can win
      list->r[n] = p.r[i];
      list->g[n] = p.g[i];
      list->b[n] = p.b[i];
      list->rank[n] = p.rank[i];
      list->bound[n] = static_cast<uint32_t>(minDist[i]) << 8;
      n += minDist[i] <= threshold;
    }
  }
  list->n = n;
  for (int k = n; k < ((n + 7) & ~7); ++k) {
    list->r[k] = list->g[k] = list->b[k] = 0;
    list->rank[k] = 0xFFFFFFFFu;
  }
}

// Ascending order of bound, for the portable search's early stop.
void SortByBound(CellList* list) {
  for (int i = 1; i < list->n; ++i) {
    const int32_t r = list->r[i], g = list->g[i], b = list->b[i];
    const uint32_t rank = list->rank[i], bound = list->bound[i];
    int k = i;
    for (; k > 0 && list->bound[k - 1] > bound; --k) {
      list->r[k] = list->r[k - 1];
      list->g[k] = list->g[k - 1];
      list->b[k] = list->b[k - 1];
      list->rank[k] = list->rank[k - 1];
      list->bound[k] = list->bound[k - 1];
    }
    list->r[k] = r;
    list->g[k] = g;
    list->b[k] = b;
    list->rank[k] = rank;
    list->bound[k] = bound;
  }
}

// The key (distance * 256 + rank) of the nearest entry to (r, g, b), each 0..255.
uint32_t NearestKey(const CellList& list, int32_t r, int32_t g, int32_t b) {
  uint32_t best = UINT32_MAX;
  for (int k = 0; k < list.n; ++k) {
    // bound > best means a least distance beyond the best distance: no later
    // candidate can come as close, nor tie.
    if (list.bound[k] > best) break;
    const int32_t dr = r - list.r[k], dg = g - list.g[k], db = b - list.b[k];
    const uint32_t key = static_cast<uint32_t>(dr * dr + dg * dg + db * db) << 8 | list.rank[k];
    best = key < best ? key : best;
  }
  return best;
}

uint8_t IndexOfKey(uint32_t key, PaletteTies ties) {
  const uint8_t rank = static_cast<uint8_t>(key & 0xFF);
  return ties == PaletteTies::kHighestIndex ? static_cast<uint8_t>(255 - rank) : rank;
}

// A target sorted into its cell: the table entry in bits 15-30, the target's
// offsets within the cell (0..31 per channel) in bits 10-14 (red), 5-9
// (green) and 0-4 (blue).
uint32_t SortedTarget(int entry, int32_t r, int32_t g, int32_t b) {
  constexpr int32_t kLow = (1 << kCellShift) - 1;
  return static_cast<uint32_t>(entry) << 15 | static_cast<uint32_t>(r & kLow) << 10 |
         static_cast<uint32_t>(g & kLow) << 5 | static_cast<uint32_t>(b & kLow);
}

struct CellOrigin {
  int32_t r, g, b;
};
CellOrigin OriginOf(int cell) {
  return {(cell / (kCellsPerAxis * kCellsPerAxis)) << kCellShift, ((cell / kCellsPerAxis) % kCellsPerAxis) << kCellShift,
          (cell % kCellsPerAxis) << kCellShift};
}

void SearchCell(const CellList& list, CellOrigin o, const uint32_t* targets, uint32_t count, uint8_t* table,
                PaletteTies ties) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t v = targets[t];
    const uint32_t key =
        NearestKey(list, o.r + int32_t((v >> 10) & 31), o.g + int32_t((v >> 5) & 31), o.b + int32_t(v & 31));
    table[v >> 15] = IndexOfKey(key, ties);
  }
}

#if RENDER_TRANSLUCENCY_AVX2
// The same with AVX2: eight candidates per step over the whole list, no early
// stop (every search of the cell then runs the same steps).
__attribute__((target("avx2"))) void SearchCellAvx2(const CellList& list, CellOrigin o, const uint32_t* targets,
                                                    uint32_t count, uint8_t* table, PaletteTies ties) {
  const int steps = (list.n + 7) / 8;
  const __m256i* const lr = reinterpret_cast<const __m256i*>(list.r);
  const __m256i* const lg = reinterpret_cast<const __m256i*>(list.g);
  const __m256i* const lb = reinterpret_cast<const __m256i*>(list.b);
  const __m256i* const lk = reinterpret_cast<const __m256i*>(list.rank);
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t v = targets[t];
    const __m256i R = _mm256_set1_epi32(o.r + int32_t((v >> 10) & 31));
    const __m256i G = _mm256_set1_epi32(o.g + int32_t((v >> 5) & 31));
    const __m256i B = _mm256_set1_epi32(o.b + int32_t(v & 31));
    __m256i best = _mm256_set1_epi32(-1);
    for (int k = 0; k < steps; ++k) {
      const __m256i dr = _mm256_sub_epi32(R, _mm256_load_si256(lr + k));
      const __m256i dg = _mm256_sub_epi32(G, _mm256_load_si256(lg + k));
      const __m256i db = _mm256_sub_epi32(B, _mm256_load_si256(lb + k));
      const __m256i d = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dr, dr), _mm256_mullo_epi32(dg, dg)),
                                         _mm256_mullo_epi32(db, db));
      best = _mm256_min_epu32(best, _mm256_or_si256(_mm256_slli_epi32(d, 8), _mm256_load_si256(lk + k)));
    }
    __m128i m = _mm_min_epu32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, 0xB1));
    table[v >> 15] = IndexOfKey(static_cast<uint32_t>(_mm_cvtsi128_si32(m)), ties);
  }
}
#endif

uint32_t g_targets[65536];  // the target of each entry as red | green << 8 | blue << 16; kOutside when not in the cube
uint32_t g_sorted[65536];   // the targets of a fill, cell after cell
constexpr uint32_t kOutside = 0xFFFFFFFFu;

// Every entry of the table: targetOf(entry, &r, &g, &b) gives its target and
// whether it lies in the colour cube; targets outside it go to the plain
// search, the others are sorted by cell and searched cell by cell.
template <class TargetOf>
void FillByCells(const PALETTEENTRY* palette, const Palette& p, uint8_t* table, PaletteTies ties, TargetOf targetOf) {
  uint32_t first[kCells + 1] = {};
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) {
      const int e = s * 256 + d;
      int64_t r, g, b;
      if (targetOf(s, d, &r, &g, &b)) {
        g_targets[e] = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
        ++first[CellOf(int32_t(r), int32_t(g), int32_t(b)) + 1];
      } else {
        g_targets[e] = kOutside;
        table[e] = NearestPaletteEntry(palette, r, g, b, ties);
      }
    }
  uint32_t cursor[kCells];
  for (int c = 0; c < kCells; ++c) {
    first[c + 1] += first[c];
    cursor[c] = first[c];
  }
  for (int e = 0; e < 65536; ++e) {
    const uint32_t v = g_targets[e];
    if (v == kOutside) continue;
    const int32_t r = int32_t(v & 0xFF), g = int32_t((v >> 8) & 0xFF), b = int32_t(v >> 16);
    g_sorted[cursor[CellOf(r, g, b)]++] = SortedTarget(e, r, g, b);
  }
  static CellList list;
  for (int c = 0; c < kCells; ++c) {
    const uint32_t count = first[c + 1] - first[c];
    if (count == 0) continue;
    BuildCell(p, c, &list);
#if RENDER_TRANSLUCENCY_AVX2
    if (g_vectorSearch) {
      SearchCellAvx2(list, OriginOf(c), g_sorted + first[c], count, table, ties);
      continue;
    }
#endif
    SortByBound(&list);
    SearchCell(list, OriginOf(c), g_sorted + first[c], count, table, ties);
  }
}

// A / 255 rounded to single precision, for every channel byte.
void ChannelFloats(float* f) {
  for (int a = 0; a < 256; ++a) f[a] = static_cast<float>(static_cast<long double>(a) / 255.0L);
}

// The blend of channel values fa and fb (each byte / 255 as a float), 255 * C
// before truncation; exact in long double.
long double Blend(float fa, float fb, float factor) {
  const float c = static_cast<float>((static_cast<long double>(fb) - fa) * static_cast<long double>(factor) + fa);
  return 255.0L * c;
}

}  // namespace

int64_t BlendChannel(uint8_t a, uint8_t b, float factor) {
  const float fa = static_cast<float>(static_cast<long double>(a) / 255.0L);
  const float fb = static_cast<float>(static_cast<long double>(b) / 255.0L);
  const long double t = Blend(fa, fb, factor);
  if (std::isnan(t)) return 0;
  if (t >= 1073741824.0L) return 1073741824;
  if (t <= -1073741824.0L) return -1073741824;
  return static_cast<int64_t>(t);  // truncation toward zero
}

uint8_t NearestPaletteEntry(const PALETTEENTRY* palette, int64_t r, int64_t g, int64_t b, PaletteTies ties) {
  int64_t best = INT64_MAX;
  uint8_t bestIndex = 0;
  // Strictly smaller wins, so the first of equally near entries in the walk
  // order stays: walking down keeps the highest index, walking up the lowest.
  for (int k = 0; k < 256; ++k) {
    const int i = ties == PaletteTies::kHighestIndex ? 255 - k : k;
    const int64_t dr = r - palette[i].peRed, dg = g - palette[i].peGreen, db = b - palette[i].peBlue;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      bestIndex = static_cast<uint8_t>(i);
    }
  }
  return bestIndex;
}

void FillTranslucencyTable(const PALETTEENTRY* palette, uint8_t* table, float factor, PaletteTies ties) {
  const int savedRounding = std::fegetround();
  std::fesetround(FE_TONEAREST);
  g_vectorSearch = g_vectorChoice;
  Palette p;
  uint8_t pr[256], pg[256], pb[256];
  for (int i = 0; i < 256; ++i) {
    p.r[i] = pr[i] = palette[i].peRed;
    p.g[i] = pg[i] = palette[i].peGreen;
    p.b[i] = pb[i] = palette[i].peBlue;
    p.rank[i] = static_cast<uint32_t>(ties == PaletteTies::kHighestIndex ? 255 - i : i);
  }
  // The blend of one channel depends only on the two channel bytes.
  if (factor >= 0.0f && factor <= 1.0f) {
    // Inside the cube: every blend is a byte. 255 * C is an integer times a
    // float, exact in double, so the truncation needs no x87 mode switch.
    float ch[256];
    ChannelFloats(ch);
    static uint8_t blend[256][256];
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b)
        blend[a][b] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<double>(Blend(ch[a], ch[b], factor))));
    FillByCells(palette, p, table, ties, [&](int s, int d, int64_t* r, int64_t* g, int64_t* b) {
      *r = blend[pr[s]][pr[d]];
      *g = blend[pg[s]][pg[d]];
      *b = blend[pb[s]][pb[d]];
      return true;
    });
  } else {
    static int64_t blend[256][256];
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) blend[a][b] = BlendChannel(uint8_t(a), uint8_t(b), factor);
    FillByCells(palette, p, table, ties, [&](int s, int d, int64_t* r, int64_t* g, int64_t* b) {
      *r = blend[pr[s]][pr[d]];
      *g = blend[pg[s]][pg[d]];
      *b = blend[pb[s]][pb[d]];
      return *r >= 0 && *r <= 255 && *g >= 0 && *g <= 255 && *b >= 0 && *b <= 255;
    });
  }
  std::fesetround(savedRounding);
}

namespace {
bool HasAvx2() {
#if RENDER_TRANSLUCENCY_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}
}  // namespace

void SetTranslucencyVectorSearch(bool on) { g_vectorChoice = on && HasAvx2(); }

}  // namespace render
