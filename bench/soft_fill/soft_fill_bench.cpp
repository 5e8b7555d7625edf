// Fill rate of the software driver's flat polygons at 640 x 480 beside
// memset of the same pixels, and RDV_FillTranslucencyTable beside a plain
// 256-entry search (outputs checked identical). Prints the ratios at the end.
//
// Attempts that did not help (figures: medians of A/B rounds against the
// commit before, each round the best of five interleaved repetitions):
// - Edge walk in two passes, every edge's set-up first and then the rows, so
//   that the set-ups' divisions overlap: slower, small triangles 0.254 ->
//   0.296 us per polygon.
// - Translucency search cells of 16 or 8 levels per channel instead of 32:
//   shorter lists, but building the 4096 (32768) lists costs more than the
//   shorter searches save: 3.2 ms -> 4.5 ms (15.5 ms) for the whole table.
// - Together (not measured one by one): solid spans written with overlapping
//   8-byte stores below 128 pixels instead of memset, the walk's clamp
//   tested on the converted integer instead of two x87 compares per
//   conversion, and the DDA's carry without a branch in separate loops for
//   left and right edges: slower, small triangles 0.206 -> 0.313 us, quads
//   0.587 -> 0.785 us.
// - The clamp on the converted integer alone: slower, small triangles
//   0.220 -> 0.251 us, quads 0.619 -> 0.667 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../common/ratio.h"
#include "fake_ddraw.h"
#include "rdv.h"

namespace {

using fakedd::FakePalette;
using fakedd::FakeSurface;

constexpr int kWidth = 640, kHeight = 480;

struct Poly {
  std::vector<std::pair<float, float>> v;
  uint8_t colour;
  int sides;
};

// The size classes of the mix, each also timed alone.
struct SizeClass {
  const char* name;
  int sides;
  float radius;
  int count;
};
constexpr SizeClass kClasses[] = {
    {"small triangles", 3, 6.0f, 400},
    {"medium quads", 4, 30.0f, 120},
    {"large hexagons", 6, 120.0f, 12},
    {"huge octagons", 8, 260.0f, 2},
};

// Mixed sizes: many small triangles, some medium quads, a few large polygons,
// all counter-clockwise on screen, some crossing the frame's edges.
std::vector<Poly> MakeScene() {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> px(-40.0f, kWidth + 40.0f), py(-40.0f, kHeight + 40.0f);
  std::vector<Poly> polys;
  auto add = [&](int n, float radius, int count) {
    for (int i = 0; i < count; ++i) {
      const float cx = px(rng), cy = py(rng), phase = float(rng() % 1000) / 1000.0f;
      Poly p;
      for (int k = 0; k < n; ++k) {
        const double a = -2.0 * M_PI * (k + phase) / n;  // counter-clockwise on screen
        p.v.push_back({float(cx + radius * std::cos(a)), float(cy + radius * std::sin(a))});
      }
      p.colour = uint8_t(1 + rng() % 254);
      p.sides = n;
      polys.push_back(p);
    }
  };
  for (const SizeClass& c : kClasses) add(c.sides, c.radius, c.count);
  return polys;
}

struct Fixture {
  FakeSurface surface{kWidth, kHeight};
  std::vector<Poly> scene = MakeScene();
  int64_t pixels = 0;  // pixels one pass of the scene writes
  Fixture() {
    RDV_Initialize(nullptr, nullptr);
    int32_t index;
    RDV_CreateViewport(&index);
    ViewportDesc full{nullptr, 0, 1};
    RDV_SetViewport(0, &surface, &full);
    // Count each polygon's pixels alone on a cleared frame.
    for (const Poly& p : scene) {
      surface.Fill(0);
      RDV_BeginScene(0, 0);
      Draw(p, 1);
      RDV_EndScene();
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) pixels += surface.At(x, y) != 0;
    }
  }
  static void Draw(const Poly& p, uint8_t colour) {
    RDV_StartDrawPoly(RDV_KIND_FLAT | RDV_MODE_FILL, colour, 0, 0, 1, nullptr);
    for (auto [x, y] : p.v) RDV_AddVertex(x, y, 1, 0, 0, 0, 0);
    RDV_EndDrawPoly();
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_FlatPolygons(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    RDV_BeginScene(0, 0);
    for (const Poly& p : f.scene) Fixture::Draw(p, p.colour);
    RDV_EndScene();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * f.pixels);
  state.counters["Mpixel/s"] = benchmark::Counter(double(f.pixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// One size class of the mix alone: where per-polygon and per-edge costs show.
void BM_FlatClass(benchmark::State& state, int sides) {
  Fixture& f = Shared();
  std::vector<const Poly*> polys;
  for (const Poly& p : f.scene)
    if (p.sides == sides) polys.push_back(&p);
  for (auto _ : state) {
    RDV_BeginScene(0, 0);
    for (const Poly* p : polys) Fixture::Draw(*p, p->colour);
    RDV_EndScene();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(polys.size()));
}

// The physical limit: memset of as many pixels, in rows of the average span length.
void BM_MemsetSamePixels(benchmark::State& state) {
  Fixture& f = Shared();
  uint8_t* frame = f.surface.Pixels();
  const int64_t total = f.pixels;
  const int64_t run = 64;
  for (auto _ : state) {
    int64_t left = total, offset = 0;
    while (left > 0) {
      const int64_t n = left < run ? left : run;
      std::memset(frame + offset, int(left & 0xFF), size_t(n));
      offset = (offset + kWidth + 7) % (int64_t(kWidth) * (kHeight - 1));
      left -= n;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * total);
  state.counters["Mpixel/s"] = benchmark::Counter(double(total) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Translucency tables ----------------------------------------------------------------------
FakePalette& TestPalette() {
  static FakePalette palette;
  static const bool filled = [] {
    std::mt19937 rng(5);
    for (int i = 0; i < 256; ++i) palette.entries[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    return true;
  }();
  (void)filled;
  return palette;
}

// The plain method: the blend of every pair, then all 256 entries from 255 down.
void PlainTable(const PALETTEENTRY* pal, float factor, uint8_t* table) {
  float ch[256][3];
  for (int i = 0; i < 256; ++i) {
    ch[i][0] = float((long double)pal[i].peRed / 255.0L);
    ch[i][1] = float((long double)pal[i].peGreen / 255.0L);
    ch[i][2] = float((long double)pal[i].peBlue / 255.0L);
  }
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) {
      int32_t t[3];
      for (int c = 0; c < 3; ++c) {
        const float v = float(((long double)ch[d][c] - ch[s][c]) * (long double)factor + ch[s][c]);
        t[c] = int32_t(255.0L * v);
      }
      int32_t best = INT32_MAX;
      int bestIndex = 255;
      for (int i = 255; i >= 0; --i) {
        const int32_t dr = t[0] - pal[i].peRed, dg = t[1] - pal[i].peGreen, db = t[2] - pal[i].peBlue;
        const int32_t dist = dr * dr + dg * dg + db * db;
        if (dist < best) {
          best = dist;
          bestIndex = i;
        }
      }
      table[s * 256 + d] = uint8_t(bestIndex);
    }
}

std::vector<uint8_t> g_driverTable(65536), g_plainTable(65536);

void BM_FillTranslucencyTable(benchmark::State& state) {
  RDV_SetPalette(&TestPalette());
  for (auto _ : state) {
    RDV_FillTranslucencyTable(g_driverTable.data(), 0.375f);
    benchmark::ClobberMemory();
  }
}

void BM_PlainTableSearch(benchmark::State& state) {
  for (auto _ : state) {
    PlainTable(TestPalette().entries, 0.375f, g_plainTable.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FlatPolygons)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlatClass, small_triangles, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlatClass, medium_quads, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlatClass, large_hexagons, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlatClass, huge_octagons, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemsetSamePixels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillTranslucencyTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTableSearch)->Unit(benchmark::kMillisecond);

}  // namespace

// The registered name (with the capture's suffix), so that repetitions fall on one entry.
std::string RunKey(const benchmark::BenchmarkReporter::Run& r) { return r.run_name.function_name; }

int main(int argc, char** argv) {
  // Five interleaved repetitions unless told otherwise; the ratios use the
  // best of each, the run least disturbed on a shared machine.
  velmor::bench::InitializeRepeated(argc, argv);
  std::map<std::string, double> t;  // seconds per iteration
  velmor::bench::BestOfReporter reporter(t, RunKey);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (t.count("BM_FlatPolygons") && t.count("BM_MemsetSamePixels")) {
    std::printf("flat polygons: %lld pixels per scene; rate = %.3f x memset of the same pixels\n",
                static_cast<long long>(Shared().pixels), t["BM_MemsetSamePixels"] / t["BM_FlatPolygons"]);
  }
  for (const SizeClass& c : kClasses) {
    std::string key = std::string("BM_FlatClass/") + c.name;
    for (char& ch : key)
      if (ch == ' ') ch = '_';
    if (t.count(key))
      std::printf("  %-16s %4d polygons: %8.3f us per polygon\n", c.name, c.count, t[key] * 1e6 / c.count);
  }
  if (t.count("BM_FillTranslucencyTable") && t.count("BM_PlainTableSearch")) {
    const bool same = g_driverTable == g_plainTable;
    std::printf("translucency table: driver is %.2f x faster than the plain search; outputs %s\n",
                t["BM_PlainTableSearch"] / t["BM_FillTranslucencyTable"], same ? "identical" : "DIFFER");
    if (!same) return 1;
  }
  return 0;
}
