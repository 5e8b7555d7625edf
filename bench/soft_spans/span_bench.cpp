// Fill rate of the software driver's span routines at 640 x 480: each of the
// twelve textured routines and the two flat fills, beside a straightforward
// per-pixel version written here with the same output (checked before
// timing) and beside memset of the same pixels. Prints Mpixel/s and the
// ratios of this one run.
//
// Attempts that did not help (medians of three A/B rounds against the commit
// before, each round the best of five interleaved repetitions):
// - Texels put together in general registers (a shallow OR tree of eight
//   bytes, two 64-bit stores per sixteen pixels) instead of byte inserts
//   into a vector, in the affine and the perspective loops: slower,
//   span-affine opaque 0.029 -> 0.025 of memset, translucent 0.013 -> 0.010,
//   plane-perspective opaque 0.022 -> 0.017.
// - Translucent only: the table's results put together in general registers
//   from 16-bit indices read back one per load (the texels still by
//   inserts): slower, span-affine translucent 0.012 -> 0.011 of memset.
// - Translucent only, keeping the inserts: the 16-bit table indices read
//   back one per load instead of four per 64-bit load and shifts: slower,
//   0.012 -> 0.011 (narrow loads from a wide store forward badly).
// - Two chains of eight byte inserts joined by an unpack instead of one
//   chain of sixteen: slower, span-affine opaque 0.030 -> 0.027. The loop is
//   bound by the inserts' port, not by their chain.
// - AVX2 gathers of 32-bit words (an index in the map's last three bytes
//   reads the last word and shifts its byte down, so no read leaves the
//   map), packed to bytes: slower, span-affine opaque 0.030 -> 0.023,
//   translucent 0.013 -> 0.011.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/ratio.h"
#include "soft_internal.h"

namespace {

constexpr int kW = 640, kH = 480;

enum class Step { kSpanAffine, kPlaneAffine, kPlanePerspective, kSpanPerspective, kFlat };
enum class Write { kOpaque, kKeyed, kTranslucent };

struct Routine {
  const char* name;
  Step step;
  Write write;
  soft::SpanRoutine fn;
};

std::vector<Routine> Routines() {
  auto tab = [](int i) { return soft::kTexturedSpanRoutines[i]; };
  return {
      {"span-affine opaque", Step::kSpanAffine, Write::kOpaque, tab(0x00)},
      {"span-affine keyed", Step::kSpanAffine, Write::kKeyed, tab(0x10)},
      {"span-affine translucent", Step::kSpanAffine, Write::kTranslucent, tab(0x20)},
      {"plane-affine opaque", Step::kPlaneAffine, Write::kOpaque, soft::SpanPlaneAffineOpaque},
      {"plane-affine keyed", Step::kPlaneAffine, Write::kKeyed, soft::SpanPlaneAffineKeyed},
      {"plane-affine translucent", Step::kPlaneAffine, Write::kTranslucent, soft::SpanPlaneAffineTranslucent},
      {"plane-perspective opaque", Step::kPlanePerspective, Write::kOpaque, tab(0x04)},
      {"plane-perspective keyed", Step::kPlanePerspective, Write::kKeyed, tab(0x14)},
      {"plane-perspective translucent", Step::kPlanePerspective, Write::kTranslucent, tab(0x24)},
      {"span-perspective opaque", Step::kSpanPerspective, Write::kOpaque, tab(0x0C)},
      {"span-perspective keyed", Step::kSpanPerspective, Write::kKeyed, tab(0x1C)},
      {"span-perspective translucent", Step::kSpanPerspective, Write::kTranslucent, tab(0x2C)},
      {"flat solid", Step::kFlat, Write::kOpaque, soft::SpanFillSolid},
      {"flat translucent", Step::kFlat, Write::kTranslucent, soft::SpanFillTranslucent},
  };
}

// One full frame of spans: 480 rows of 640 pixels, a 64 x 64 texture
// crossed at an angle, perspective depth growing across the frame.
struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH, 0);
  std::vector<uint8_t> texels = std::vector<uint8_t>(64 * 64);
  std::vector<uint8_t> table = std::vector<uint8_t>(65536);
  std::vector<soft::SpanRecord> spans = std::vector<soft::SpanRecord>(kH);
  soft::PolyContext ctx{};

  Frame(Step step, Write write) {
    for (int i = 0; i < 64 * 64; ++i) texels[i] = static_cast<uint8_t>((i * 37) ^ (i >> 6));
    for (int i = 0; i < 65536; ++i) table[i] = static_cast<uint8_t>((i >> 8) + (i & 0xFF) * 3);
    soft::g_transparentColour = 0x55;
    ctx.mode = static_cast<uint16_t>(RDV_KIND_TEXTURED | (write == Write::kKeyed ? 0x10 : write == Write::kTranslucent ? 0x20 : 0));
    ctx.colour = 0x3C;
    ctx.table = table.data();
    ctx.texture = TextureEntry{64, 64, 0, texels.data(), 6, 6, 1.0f, 1.0f, 1};
    const bool persp = step == Step::kPlanePerspective || step == Step::kSpanPerspective;
    ctx.gradients = soft::Gradients{0.37f, 0.21f, -0.19f, 0.33f, -0.0004f, 0, 0.29f, 0, -0.11f, 0};
    for (int y = 0; y < kH; ++y) {
      soft::SpanRecord& s = spans[y];
      s = soft::SpanRecord{};
      s.count = kW;
      s.row = y;
      s.x = 0;
      s.first = pixels.data() + size_t(y) * kW;
      if (persp) {  // 1/z from 1 down to 0.74 across the row
        s.p1Start = 1.0f + y * 0.0001f;
        s.p1End = s.p1Start - 0.0004f * kW;
        s.p2Start = 0.21f * y;
        s.p2End = s.p2Start + 0.29f * kW;
        s.p3Start = 0.33f * y;
        s.p3End = s.p3Start - 0.11f * kW;
      } else {
        s.p1Start = 0.21f * y;
        s.p1End = s.p1Start + 0.37f * kW;
        s.p2Start = 0.33f * y;
        s.p2End = s.p2Start - 0.19f * kW;
      }
    }
    ctx.spans = spans.data();
    ctx.spanCount = kH;
  }
};

// --- the straightforward per-pixel version --------------------------------------------------

uint32_t Fixed(long double f) { return static_cast<uint32_t>(static_cast<uint64_t>(std::llrint(f * 65536.0L))); }

uint8_t TexelAt(const Frame& f, uint32_t u, uint32_t v) {
  const int32_t ui = static_cast<int32_t>(u) >> 16, vi = static_cast<int32_t>(v) >> 16;
  const int32_t w = f.ctx.texture.width, h = f.ctx.texture.height;
  const int32_t cu = ((ui % w) + w) % w, cv = ((vi % h) + h) % h;
  return f.texels[static_cast<size_t>(cv * w + cu)];
}

void PutPixel(Frame& f, Write write, uint8_t* d, uint8_t t) {
  switch (write) {
    case Write::kOpaque: *d = t; break;
    case Write::kKeyed: if (t != soft::g_transparentColour) *d = t; break;
    case Write::kTranslucent: *d = f.table[t * 256 + *d]; break;
  }
}

// One pixel at a time: each pixel works out its coordinates from the span
// start (affine: k steps) or from its 8-pixel run (perspective: the run's
// values are worked out when the run begins), reads its texel by the modulo
// definition and goes through the write mode.
void ReferenceFrame(Frame& f, Step step, Write write) {
  const soft::Gradients& g = f.ctx.gradients;
  for (const soft::SpanRecord& s : f.spans) {
    const long double cnt = s.count;
    // Perspective: 1/z, u/z, v/z in extended precision, advanced by their
    // 8-pixel steps run after run, u and v at each run's end by a division.
    const bool plane = step == Step::kPlanePerspective;
    const long double siz = plane ? g.dizDx : ((long double)s.p1End - s.p1Start) * (1.0L / cnt);
    const long double suz = plane ? g.duzDx : ((long double)s.p2End - s.p2Start) * (1.0L / cnt);
    const long double svz = plane ? g.dvzDx : ((long double)s.p3End - s.p3Start) * (1.0L / cnt);
    long double iz = s.p1Start, uz = s.p2Start, vz = s.p3Start;
    const long double z0 = 1.0L / iz;
    long double uu = uz * z0, vv = vz * z0, un = 0, vn = 0;
    for (int32_t k = 0; k < s.count; ++k) {
      uint8_t* d = s.first + k;
      if (step == Step::kFlat) {
        *d = write == Write::kOpaque ? f.ctx.colour : f.table[f.ctx.colour * 256 + *d];
        continue;
      }
      uint32_t u, v;
      if (step == Step::kSpanAffine || step == Step::kPlaneAffine) {
        const long double du = step == Step::kSpanAffine ? ((long double)s.p1End - s.p1Start) * (1.0L / cnt) : g.duDx;
        const long double dv = step == Step::kSpanAffine ? ((long double)s.p2End - s.p2Start) * (1.0L / cnt) : g.dvDx;
        u = Fixed(s.p1Start) + uint32_t(k) * Fixed(du);
        v = Fixed(s.p2Start) + uint32_t(k) * Fixed(dv);
      } else {
        if (k % 8 == 0) {  // the next run: its end values
          if (k > 0) uu = un, vv = vn;
          iz += siz * 8, uz += suz * 8, vz += svz * 8;
          const long double z = 1.0L / iz;
          un = uz * z;
          vn = vz * z;
        }
        const int i = k % 8;
        u = Fixed(uu) + uint32_t(i) * static_cast<uint32_t>(static_cast<uint64_t>(std::llrint((un - uu) * 8192.0)));
        v = Fixed(vv) + uint32_t(i) * static_cast<uint32_t>(static_cast<uint64_t>(std::llrint((vn - vv) * 8192.0)));
      }
      PutPixel(f, write, d, TexelAt(f, u, v));
    }
  }
}

std::map<std::string, double> g_seconds;  // per iteration, from the runs below

void BM_Routine(benchmark::State& state, Routine r) {
  Frame f(r.step, r.write);
  for (auto _ : state) {
    r.fn(&f.ctx);
    benchmark::DoNotOptimize(f.pixels.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mpixel/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Reference(benchmark::State& state, Routine r) {
  Frame f(r.step, r.write);
  for (auto _ : state) {
    ReferenceFrame(f, r.step, r.write);
    benchmark::DoNotOptimize(f.pixels.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mpixel/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> pixels(kW * kH);
  int c = 0;
  for (auto _ : state) {
    std::memset(pixels.data(), ++c, pixels.size());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mpixel/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The registered name: the benchmarks here take no arguments.
std::string RunKey(const benchmark::BenchmarkReporter::Run& r) { return r.run_name.function_name; }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Routine> routines = Routines();
  // The routines and the per-pixel versions must agree before they are timed.
  for (const Routine& r : routines) {
    Frame a(r.step, r.write), b(r.step, r.write);
    r.fn(&a.ctx);
    ReferenceFrame(b, r.step, r.write);
    if (a.pixels != b.pixels) {
      std::fprintf(stderr, "%s: the routine and the per-pixel version differ\n", r.name);
      return 1;
    }
  }
  benchmark::RegisterBenchmark("memset", BM_Memset);
  for (const Routine& r : routines) {
    benchmark::RegisterBenchmark((std::string("routine/") + r.name).c_str(), BM_Routine, r);
    benchmark::RegisterBenchmark((std::string("per-pixel/") + r.name).c_str(), BM_Reference, r);
  }
  // Five repetitions unless told otherwise; the ratios use the best of each.
  velmor::bench::InitializeRepeated(argc, argv);
  velmor::bench::BestOfReporter reporter(g_seconds, RunKey);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double pixels = double(kW) * kH;
  auto secs = [](const std::string& name) { return velmor::bench::SecondsOf(g_seconds, name); };
  const double mem = secs("memset");
  std::printf("\n%-32s %10s %10s %12s %12s\n", "routine (640 x 480)", "Mpixel/s", "per-pixel", "x per-pixel",
              "of memset");
  for (const Routine& r : routines) {
    const double t = secs(std::string("routine/") + r.name), ref = secs(std::string("per-pixel/") + r.name);
    if (t <= 0) continue;
    std::printf("%-32s %10.1f %10.1f %11.2fx %12.3f\n", r.name, pixels / t / 1e6, ref > 0 ? pixels / ref / 1e6 : 0.0,
                ref > 0 ? ref / t : 0.0, mem > 0 ? mem / t : 0.0);
  }
  if (mem > 0) std::printf("%-32s %10.1f\n", "memset", pixels / mem / 1e6);
  auto ratio = [&](const char* a, const char* b) {
    const double ta = secs(std::string("routine/") + a), tb = secs(std::string("routine/") + b);
    return ta > 0 && tb > 0 ? tb / ta : 0.0;
  };
  std::printf("\nspeed ratios (higher is faster):\n");
  const char* steps[4] = {"span-affine", "plane-affine", "plane-perspective", "span-perspective"};
  for (const char* p : {"plane-perspective", "span-perspective"})
    for (const char* w : {"opaque", "keyed", "translucent"})
      std::printf("  %s %s / span-affine %s: %.2f\n", p, w, w,
                  ratio((std::string(p) + " " + w).c_str(), (std::string("span-affine ") + w).c_str()));
  for (const char* s : steps) {
    std::printf("  %s keyed / opaque: %.2f   translucent / opaque: %.2f\n", s,
                ratio((std::string(s) + " keyed").c_str(), (std::string(s) + " opaque").c_str()),
                ratio((std::string(s) + " translucent").c_str(), (std::string(s) + " opaque").c_str()));
  }
  return 0;
}
