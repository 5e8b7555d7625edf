// The render client's scene through the software driver at 640 x 480 in
// scene mode 0 and 1 (frames per second, pixels written per frame), and scene
// mode 1 on eight stacked opaque full-screen layers against one layer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/linked_driver.h"
#include "../common/ratio.h"
#include "ddraw.h"
#include "scene.h"
#include "soft_internal.h"
#include "soft_static.h"

using renderclient::DriverTable;
using renderclient::Scene;

namespace {

// Times animated scenes and stacked layers through the linked software driver, then counts in a
// separate untimed pass how many pixels each scene mode writes. The benchmarks run first and their
// times are gathered in g_seconds; PixelsPerFrame then replays frames with two driver entries
// swapped for wrappers that add to g_pixels, so counting never slows the timed runs. The wrappers
// read the driver's own globals (span pool, scene, coverage), so they depend on being called in
// the driver's normal polygon and scene order. The table printed at the end joins both results.
constexpr int kW = 640, kH = 480;

// An off-screen 8-bit surface with the client's palette.
struct Display {
  // The pointers start null so that the destructor can release whatever a constructor that
  // returned early had managed to create.
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* surface = nullptr;
  IDirectDrawPalette* palette = nullptr;
  PALETTEENTRY colours[256];
  // Becomes true only once the palette is attached, the last step; callers check it before
  // touching the surface.
  bool ok = false;
  Display() {
    if (FAILED(DirectDrawCreate(nullptr, &dd, nullptr)) || FAILED(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)))
      return;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    d.ddpfPixelFormat.dwRGBBitCount = 8;
    if (FAILED(dd->CreateSurface(&d, &surface, nullptr))) return;
    Scene::BuildPalette(colours);
    if (FAILED(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr))) return;
    ok = SUCCEEDED(surface->SetPalette(palette));
  }
  ~Display() {
    if (palette) palette->Release();
    if (surface) surface->Release();
    if (dd) dd->Release();
  }
};

// --- counting what the span routines are given ---------------------------------------------

uint64_t g_pixels = 0;

// Without pieces the whole span counts; otherwise each run is clipped to the span and the overlaps
// are added. A span at x 100 with count 50 and runs 90-110 and 140-200 gives 10 + 10 = 20.
uint64_t VisiblePixels(const soft::SpanRecord& s) {
  if (s.count <= 0) return 0;
  if (s.pieces == nullptr) return uint64_t(s.count);
  uint64_t n = 0;
  for (const soft::RunNode* p = s.pieces; p != nullptr; p = p->next) {
    const int32_t a = std::max(p->start, s.x), b = std::min(p->end, s.x + s.count);
    if (a < b) n += uint64_t(b - a);
  }
  return n;
}

// The records a polygon writes start at the pool cursor; those of a polygon
// drawn at once are given back but stay readable until the next polygon.
int32_t CountingEndDrawPoly() {
  soft::SpanRecord* before = soft::g_spanPool.cursor;
  soft::SpanRecord* end = std::min(before + soft::kMaxRows, soft::g_spanPool.end);
  // Clears the records this polygon may write, so rows it leaves alone count as zero instead of
  // showing an earlier polygon's spans.
  for (soft::SpanRecord* r = before; r < end; ++r) r->count = 0, r->pieces = nullptr;
  const int32_t result = RDV_EndDrawPoly();
  soft::SpanRecord* after = soft::g_spanPool.cursor;
  // An advanced cursor marks exactly the records kept. If it is back where it began, the number
  // written is unknown, so the whole cleared window is added up.
  for (soft::SpanRecord* r = before; r < (after > before ? after : end); ++r) g_pixels += VisiblePixels(*r);
  return result;
}

// The background of scene mode 1 fills what the coverage has not covered.
int32_t CountingEndScene() {
  if (soft::g_scene.mode == 1) {
    const soft::ViewportSlot& vp = soft::g_viewports[soft::g_scene.viewport];
    // The bottom row is inclusive. In a 640-wide viewport, a row with runs 0-200 and 300-400 has
    // 300 covered and adds 340.
    for (int32_t y = vp.top; y <= vp.bottom; ++y) {
      int64_t covered = 0;
      for (const soft::RunNode* n = soft::CoverageRow(y); n != nullptr; n = n->next) covered += n->end - n->start;
      g_pixels += uint64_t(vp.width - covered);
    }
  }
  return RDV_EndScene();
}

// Averages 60 frames with integer division; a failed set-up gives 0. The wrappers still call the
// real driver functions, so the frames are drawn as usual.
uint64_t PixelsPerFrame(int mode, Display& d) {
  DriverTable t = velmor::bench::LinkedDriverTable();
  t.EndDrawPoly = CountingEndDrawPoly;
  t.EndScene = CountingEndScene;
  RDV_Initialize(d.dd, d.surface);
  Scene scene;
  if (scene.Setup(t, d.surface, kW, kH, mode) != RDV_OK) return 0;
  uint64_t total = 0;
  const int frames = 60;
  for (int f = 0; f < frames; ++f) {
    g_pixels = 0;
    scene.DrawFrame(f);
    total += g_pixels;
  }
  scene.Teardown();
  RDV_Release();
  return total / frames;
}

void BM_Scene(benchmark::State& state) {
  const int mode = int(state.range(0));
  Display d;
  if (!d.ok) {
    state.SkipWithError("no surface");
    return;
  }
  RDV_Initialize(d.dd, d.surface);
  Scene scene;
  if (scene.Setup(velmor::bench::LinkedDriverTable(), d.surface, kW, kH, mode) != RDV_OK) {
    state.SkipWithError("scene set-up failed");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    // The frame number wraps at 240, so runs with different iteration counts cycle through the
    // same pictures.
    if (scene.DrawFrame(frame++ % 240) != RDV_OK) state.SkipWithError("frame failed");
  }
  scene.Teardown();
  RDV_Release();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Scene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Full-screen opaque textured layers, front to back, in scene mode 1: every
// layer behind the first is hidden and costs only its cut.
void BM_Layers(benchmark::State& state) {
  const int layers = int(state.range(0));
  Display d;
  if (!d.ok) {
    state.SkipWithError("no surface");
    return;
  }
  RDV_Initialize(d.dd, d.surface);
  std::vector<uint8_t> texels(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) texels[i] = uint8_t(i * 7);
  TextureDesc desc{64, 64, 0, texels.data()};
  int32_t tex = -1, vp = -1;
  ViewportDesc vd{nullptr, 0.0f, 1.0f};
  if (RDV_CreateTexture(&desc, &tex) != RDV_OK || RDV_CreateViewport(&vp) != RDV_OK ||
      RDV_SetViewport(vp, d.surface, &vd) != RDV_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    RDV_BeginScene(vp, 1);
    for (int k = 0; k < layers; ++k) {
      RDV_StartDrawPoly(RDV_KIND_TEXTURED, tex, 0, 0, 1, nullptr);
      // Shifts each layer's texture coordinates by 3, so the eighth layer starts at 21.
      const float o = float(k) * 3.0f;
      RDV_AddVertex(0, 0, 1, o, o, 0, 0);
      RDV_AddVertex(0, kH, 1, o, o + kH * 0.5f, 0, 0);
      RDV_AddVertex(kW, kH, 1, o + kW * 0.5f, o + kH * 0.5f, 0, 0);
      RDV_AddVertex(kW, 0, 1, o + kW * 0.5f, o, 0, 0);
      RDV_EndDrawPoly();
    }
    RDV_EndScene();
  }
  RDV_Release();
}
BENCHMARK(BM_Layers)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

std::map<std::string, double> g_seconds;

// The benchmark's name with its argument, without the repetition suffix.
std::string RunKey(const benchmark::BenchmarkReporter::Run& r) {
  const std::string name = r.benchmark_name();
  // With no suffix, find returns npos and substr keeps the whole name. "BM_Layers/8/repeats:5"
  // becomes "BM_Layers/8", the form main looks up.
  return name.substr(0, name.find("/repeats"));
}

}  // namespace

int main(int argc, char** argv) {
  velmor::bench::InitializeRepeated(argc, argv);
  velmor::bench::BestOfReporter reporter(g_seconds, RunKey);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  uint64_t pixels[2] = {0, 0};
  {
    // Opened only after the timed runs; if it fails, both counts stay 0.
    Display d;
    if (d.ok) {
      pixels[0] = PixelsPerFrame(0, d);
      pixels[1] = PixelsPerFrame(1, d);
    }
  }
  auto secs = [](const char* name) { return velmor::bench::SecondsOf(g_seconds, name); };
  std::printf("\nscene (640 x 480)   fps      pixels written per frame (span pixels; x frame)\n");
  for (int m = 0; m < 2; ++m) {
    const double t = secs(m == 0 ? "BM_Scene/0" : "BM_Scene/1");
    std::printf("scene mode %d   %8.1f   %10llu  (%.2f x %d)\n", m, t > 0 ? 1.0 / t : 0.0,
                static_cast<unsigned long long>(pixels[m]), double(pixels[m]) / (kW * kH), kW * kH);
  }
  const double one = secs("BM_Layers/1"), eight = secs("BM_Layers/8");
  // A ratio near 1 means hidden layers cost almost nothing, near 8 that each costs as much as the
  // first.
  if (one > 0) std::printf("scene mode 1, 8 stacked opaque layers / 1 layer: %.2f x the time\n", eight / one);
  return 0;
}
