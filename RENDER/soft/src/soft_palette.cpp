// Palette copy, transparent colour and translucency tables. The driver draws
// palette indices only; the colours serve to build the tables that translucent
// spans look their blends up in.
//
// A translucency table has 65536 entries, [source * 256 + destination]: the
// palette index nearest to the blend of the two colours. Per channel, with
// A and B the source and destination bytes divided by 255 and rounded to
// single precision, the blend is C = (B - A) * factor + A, rounded to single
// precision, and the target is 255 * C truncated toward zero. Factor 0 gives
// the source colour, 1 the destination, 0.5 the average.
//
// Nearest means the least exact squared distance over red, green and blue;
// of equally near entries the highest index wins. Every entry takes part,
// the transparent colour too. The keyed span routines read the transparent
// colour when they draw, so the value set last before drawing applies. The
// search below makes the 65536 look-ups far cheaper than a plain scan.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_palette"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "soft_assert.h"
#include "soft_internal.h"
#include "soft_rounding.h"

namespace soft {

RENDER_GUARDED(PALETTEENTRY, g_palette, [256]);
IDirectDrawPalette* g_paletteObject;
uint8_t g_transparentColour;

}  // namespace soft

using namespace soft;

// RDV_SetPalette keeps the palette object and copies its 256 entries. A null
// palette is a broken precondition: the checked build stops with a report
// that names this unit and the line of the assertion below, so keep it where
// it is (line 43). The release build refuses it with 1. The driver keeps only
// the pointer and takes no reference.
RDV_API int32_t RDV_SetPalette(LPDIRECTDRAWPALETTE lp_palette) {
  RENDER_ASSERT(lp_palette != NULL);
  if (lp_palette == nullptr) return RDV_ERR_FAILED;
  g_paletteObject = lp_palette;
  PALETTEENTRY entries[256];
  if (FAILED(lp_palette->GetEntries(0, 0, 256, entries))) return RDV_ERR_FAILED;
  std::memcpy(g_palette, entries, sizeof g_palette);
  return RDV_OK;
}

RDV_API int32_t RDV_SetTransparentColor(int32_t index) {
  g_transparentColour = static_cast<uint8_t>(index & 0xFF);
  return RDV_OK;
}

namespace soft {
namespace {

// Nearest-colour search over a grid of 8 x 8 x 8 cells, each 32 levels per
// channel wide. A cell's candidate list holds every palette entry that can be
// nearest to (or tie with the nearest of) some point of the cell, ordered by
// its least distance to the cell, so a search stops as soon as no further
// candidate can come closer. Lists are built when a target first falls into
// the cell. The result is exactly the plain search's: the least squared
// distance, ties to the highest index.
constexpr int kCellShift = 5;
constexpr int kCellsPerAxis = 256 >> kCellShift;
constexpr int kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

struct CandidateGrid {
  uint8_t built[kCells];
  uint16_t count[kCells];
  uint8_t list[kCells][256];     // candidates, nearest to the cell first
  int32_t bound[kCells][256];    // each candidate's least squared distance to the cell
  int32_t r[256], g[256], b[256];
};
RENDER_GUARDED(CandidateGrid, g_grid, );

int32_t AxisMin(int32_t c, int32_t lo, int32_t hi) {  // distance from c to [lo, hi]
  return c < lo ? lo - c : (c > hi ? c - hi : 0);
}
int32_t AxisMax(int32_t c, int32_t lo, int32_t hi) {  // distance from c to the farther end of [lo, hi]
  const int32_t a = c > lo ? c - lo : lo - c, b = c > hi ? c - hi : hi - c;
  return a > b ? a : b;
}

void BuildCell(int cell) {
  const int32_t cr = cell / (kCellsPerAxis * kCellsPerAxis), cg = (cell / kCellsPerAxis) % kCellsPerAxis,
                cb = cell % kCellsPerAxis;
  const int32_t r0 = cr << kCellShift, g0 = cg << kCellShift, b0 = cb << kCellShift;
  const int32_t span = (1 << kCellShift) - 1;
  int32_t minDist[256];
  int32_t threshold = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    const int32_t dr = AxisMin(g_grid.r[i], r0, r0 + span), dg = AxisMin(g_grid.g[i], g0, g0 + span),
                  db = AxisMin(g_grid.b[i], b0, b0 + span);
    minDist[i] = dr * dr + dg * dg + db * db;
    const int32_t mr = AxisMax(g_grid.r[i], r0, r0 + span), mg = AxisMax(g_grid.g[i], g0, g0 + span),
                  mb = AxisMax(g_grid.b[i], b0, b0 + span);
    const int32_t maxDist = mr * mr + mg * mg + mb * mb;
    if (maxDist < threshold) threshold = maxDist;
  }
  // Every entry that can be nearest to some point of the cell, by insertion
  // into ascending order of its least distance.
  uint8_t* list = g_grid.list[cell];
  int32_t* bound = g_grid.bound[cell];
  int n = 0;
  for (int i = 0; i < 256; ++i) {
    if (minDist[i] > threshold) continue;
    int k = n++;
    while (k > 0 && bound[k - 1] > minDist[i]) {
      bound[k] = bound[k - 1];
      list[k] = list[k - 1];
      --k;
    }
    bound[k] = minDist[i];
    list[k] = static_cast<uint8_t>(i);
  }
  g_grid.count[cell] = static_cast<uint16_t>(n);
  g_grid.built[cell] = 1;
}

uint8_t NearestInGrid(int32_t r, int32_t g, int32_t b) {
  const int cell = ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
  if (g_grid.built[cell] == 0) BuildCell(cell);
  const uint8_t* list = g_grid.list[cell];
  const int32_t* bound = g_grid.bound[cell];
  const int n = g_grid.count[cell];
  int32_t best = INT32_MAX;
  int bestIndex = -1;
  for (int k = 0; k < n; ++k) {
    if (bound[k] > best) break;  // no later candidate can come as close
    const int i = list[k];
    const int32_t dr = r - g_grid.r[i], dg = g - g_grid.g[i], db = b - g_grid.b[i];
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < best || (d == best && i > bestIndex)) {  // ties go to the highest index
      best = d;
      bestIndex = i;
    }
  }
  return static_cast<uint8_t>(bestIndex);
}

// Targets outside the cube (factors outside 0..1 extrapolate): every entry.
uint8_t NearestFull(int64_t r, int64_t g, int64_t b) {
  int64_t best = INT64_MAX;
  uint8_t bestIndex = 255;
  for (int i = 255; i >= 0; --i) {
    const int64_t dr = r - g_grid.r[i], dg = g - g_grid.g[i], db = b - g_grid.b[i];
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      bestIndex = static_cast<uint8_t>(i);
    }
  }
  return bestIndex;
}

// One blended channel: C = (B - A) * factor + A rounded to single precision,
// then truncated 255 * C. Computed in long double, the precision the blend was
// defined in; results beyond +-2^30 saturate so the distances stay exact.
int64_t BlendChannel(float a, float bv, long double factor) {
  const float c = static_cast<float>((static_cast<long double>(bv) - a) * factor + a);
  const long double t = 255.0L * c;
  if (std::isnan(t)) return 0;
  if (t >= 1073741824.0L) return 1073741824;
  if (t <= -1073741824.0L) return -1073741824;
  return static_cast<int64_t>(t);  // truncation toward zero
}

}  // namespace
}  // namespace soft

RDV_API int32_t RDV_FillTranslucencyTable(uint8_t* table, float factor) {
  if (table == nullptr) return RDV_ERR_FAILED;
  RoundingScope nearest(FE_TONEAREST);
  for (int i = 0; i < 256; ++i) {
    g_grid.r[i] = g_palette[i].peRed;
    g_grid.g[i] = g_palette[i].peGreen;
    g_grid.b[i] = g_palette[i].peBlue;
  }
  std::memset(g_grid.built, 0, sizeof g_grid.built);
  // The blend of one channel depends only on the two channel bytes.
  const long double f = factor;
  static int64_t blend[256][256];
  static float level[256];
  for (int i = 0; i < 256; ++i) level[i] = static_cast<float>(static_cast<long double>(i) / 255.0L);
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) blend[a][b] = BlendChannel(level[a], level[b], f);
  for (int s = 0; s < 256; ++s) {
    const PALETTEENTRY ps = g_palette[s];
    for (int d = 0; d < 256; ++d) {
      const PALETTEENTRY pd = g_palette[d];
      const int64_t r = blend[ps.peRed][pd.peRed];
      const int64_t g = blend[ps.peGreen][pd.peGreen];
      const int64_t b = blend[ps.peBlue][pd.peBlue];
      uint8_t nearest;
      if (r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255)
        nearest = NearestInGrid(static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b));
      else
        nearest = NearestFull(r, g, b);
      table[s * 256 + d] = nearest;
    }
  }
  return RDV_OK;
}
