// Translucency table fill: the blend of every pair of palette colours and the
// palette entry nearest to it.
//
// 65536 look-ups over 256 entries each are 16.8 million distance evaluations
// in the plain form. The search here goes through a grid of 8 x 8 x 8 cells,
// each 32 levels per channel wide. A cell's candidate list holds every palette
// entry that can be nearest to (or tie with the nearest of) some point of the
// cell, ordered by its least distance to the cell, so a search stops as soon
// as no further candidate can come closer. Lists are built when a target
// first falls into the cell. The result is exactly the plain search's.
#include "translucency.h"

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>

namespace render {
namespace {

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
CandidateGrid g_grid;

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
  // No entry farther than the nearest entry's farthest point can win anywhere in the cell.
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

template <PaletteTies kTies>
uint8_t NearestInGrid(int32_t r, int32_t g, int32_t b) {
  const int cell = ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
  if (g_grid.built[cell] == 0) BuildCell(cell);
  const uint8_t* list = g_grid.list[cell];
  const int32_t* bound = g_grid.bound[cell];
  const int n = g_grid.count[cell];
  int32_t best = INT32_MAX;
  int bestIndex = kTies == PaletteTies::kHighestIndex ? -1 : 256;
  for (int k = 0; k < n; ++k) {
    if (bound[k] > best) break;  // no later candidate can come as close
    const int i = list[k];
    const int32_t dr = r - g_grid.r[i], dg = g - g_grid.g[i], db = b - g_grid.b[i];
    const int32_t d = dr * dr + dg * dg + db * db;
    const bool wins = kTies == PaletteTies::kHighestIndex ? i > bestIndex : i < bestIndex;
    if (d < best || (d == best && wins)) {
      best = d;
      bestIndex = i;
    }
  }
  return static_cast<uint8_t>(bestIndex);
}

template <PaletteTies kTies>
void FillRows(const PALETTEENTRY* palette, uint8_t* table, const int64_t (*blend)[256]) {
  for (int s = 0; s < 256; ++s) {
    const PALETTEENTRY ps = palette[s];
    for (int d = 0; d < 256; ++d) {
      const PALETTEENTRY pd = palette[d];
      const int64_t r = blend[ps.peRed][pd.peRed];
      const int64_t g = blend[ps.peGreen][pd.peGreen];
      const int64_t b = blend[ps.peBlue][pd.peBlue];
      table[s * 256 + d] =
          r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255
              ? NearestInGrid<kTies>(static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b))
              : NearestPaletteEntry(palette, r, g, b, kTies);
    }
  }
}

}  // namespace

int64_t BlendChannel(uint8_t a, uint8_t b, float factor) {
  const float fa = static_cast<float>(static_cast<long double>(a) / 255.0L);
  const float fb = static_cast<float>(static_cast<long double>(b) / 255.0L);
  const float c = static_cast<float>((static_cast<long double>(fb) - fa) * static_cast<long double>(factor) + fa);
  const long double t = 255.0L * c;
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
  for (int i = 0; i < 256; ++i) {
    g_grid.r[i] = palette[i].peRed;
    g_grid.g[i] = palette[i].peGreen;
    g_grid.b[i] = palette[i].peBlue;
  }
  std::memset(g_grid.built, 0, sizeof g_grid.built);
  // The blend of one channel depends only on the two channel bytes.
  static int64_t blend[256][256];
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) blend[a][b] = BlendChannel(uint8_t(a), uint8_t(b), factor);
  if (ties == PaletteTies::kHighestIndex)
    FillRows<PaletteTies::kHighestIndex>(palette, table, blend);
  else
    FillRows<PaletteTies::kLowestIndex>(palette, table, blend);
  std::fesetround(savedRounding);
}

}  // namespace render
