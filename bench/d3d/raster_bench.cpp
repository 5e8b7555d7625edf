// The Direct3D device's rasterizer core beside the software driver, in one
// run, at 640 x 480:
// - fill rate: full-screen textured quads into the 16-bit target under the
//   states a Direct3D driver uses (and a few others), beside the software
//   driver's opaque affine textured fill into 8 bits;
// - the render client's scene: frames per second, textured triangles and
//   pixels per second through the core, and the same scene drawn by the
//   software driver.
// Prints the ratios; the goal is a core fill rate of at least a quarter of the
// software driver's opaque affine rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../common/linked_driver.h"
#include "../common/ratio.h"
#include "ddraw.h"
#include "rdv.h"
#include "scene.h"
#include "scene_recording.h"

namespace raster = velmor::d3d::raster;

namespace {

// 64 is a power of two, so the software driver's texture registry gets an exact log2 of 6 for both
// sides, and the 4096 texels stay far below its limit of 65536.
constexpr int kW = 640, kH = 480, kTex = 64;

// --- the software driver ---------------------------------------------------------------------

// The software driver on an 8-bit off-screen surface with the client's palette.
struct SoftTarget {
  // These start out null so that the destructor can tell which objects were created when set-up
  // stops halfway.
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* surface = nullptr;
  IDirectDrawPalette* palette = nullptr;
  bool ok = false;
  SoftTarget() {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    d.ddpfPixelFormat.dwRGBBitCount = 8;
    PALETTEENTRY colours[256];
    renderclient::Scene::BuildPalette(colours);
    // Each step needs the objects made by the ones before it, so the chain stops at the first
    // failure and leaves ok false. The driver is initialized last, once the surface has its
    // palette.
    ok = SUCCEEDED(DirectDrawCreate(nullptr, &dd, nullptr)) && SUCCEEDED(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)) &&
         SUCCEEDED(dd->CreateSurface(&d, &surface, nullptr)) &&
         SUCCEEDED(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr)) &&
         SUCCEEDED(surface->SetPalette(palette)) && RDV_Initialize(dd, surface) == RDV_OK;
  }
  // The driver was handed both dd and surface, so it is shut down before they are released; the
  // rest goes in reverse order of creation.
  ~SoftTarget() {
    RDV_Release();
    if (palette) palette->Release();
    if (surface) surface->Release();
    if (dd) dd->Release();
  }
};

std::vector<uint8_t> Checker() {
  std::vector<uint8_t> t(kTex * kTex);
  // i >> 6 is the texel's row, as a row holds 64 texels. Values run from 16 to 215. For i = 65
  // (row 1, column 1), 2405 ^ 1 = 2404, 2404 % 200 = 4, and the texel is 20, the value that the
  // keyed fill below keys out.
  for (int i = 0; i < kTex * kTex; ++i) t[size_t(i)] = uint8_t(16 + ((i * 37) ^ (i >> 6)) % 200);
  return t;
}

void BM_SoftFillAffineOpaque(benchmark::State& state) {
  SoftTarget d;
  // The registry stores only the pointer to the texels, so this vector has to outlive the drawing
  // loop.
  std::vector<uint8_t> texels = Checker();
  TextureDesc desc{kTex, kTex, 0, texels.data()};
  int32_t tex = -1, vp = -1;
  ViewportDesc vd{nullptr, 0.0f, 1.0f};
  if (!d.ok || RDV_CreateTexture(&desc, &tex) != RDV_OK || RDV_CreateViewport(&vp) != RDV_OK ||
      RDV_SetViewport(vp, d.surface, &vd) != RDV_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    RDV_BeginScene(vp, 0);
    RDV_StartDrawPoly(RDV_KIND_TEXTURED, tex, 0, 0, 1, nullptr);
    RDV_AddVertex(0, 0, 1, 0, 0, 0, 0);
    RDV_AddVertex(0, kH, 1, 0, kH * 0.4f, 0, 0);
    // Here u and v are in texels: 640 * 0.4 = 256 and 480 * 0.4 = 192, so the 64-texel pattern
    // repeats 4 times across and 3 times down.
    RDV_AddVertex(kW, kH, 1, kW * 0.4f, kH * 0.4f, 0, 0);
    RDV_AddVertex(kW, 0, 1, kW * 0.4f, 0, 0, 0);
    RDV_EndDrawPoly();
    RDV_EndScene();
  }
  // kIsRate divides the total by the elapsed time. One iteration fills 307200 pixels, so 100 us
  // per iteration would show as 3072 Mpixel/s.
  state.counters["Mpixel/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftFillAffineOpaque)->Unit(benchmark::kMicrosecond);

void BM_SoftScene(benchmark::State& state) {
  SoftTarget d;
  renderclient::Scene scene;
  if (!d.ok || scene.Setup(velmor::bench::LinkedDriverTable(), d.surface, kW, kH, 0) != RDV_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  int frame = 0;
  // Wraps after the same 240 frames that Recording() captures, so that the two scene benchmarks
  // draw the same material.
  for (auto _ : state) scene.DrawFrame(frame++ % 240);
  // Has to come before d is destroyed, because that shuts down the driver the scene draws with.
  scene.Teardown();
}
BENCHMARK(BM_SoftScene)->Unit(benchmark::kMillisecond);

// --- the rasterizer core ---------------------------------------------------------------------

struct CoreTarget {
  // The rasterizer is given raw pointers into these two vectors, so they must not be resized once
  // the constructor has run.
  std::vector<uint16_t> color = std::vector<uint16_t>(size_t(kW) * kH);
  std::vector<uint16_t> depth = std::vector<uint16_t>(size_t(kW) * kH, 0xFFFF);
  raster::Rasterizer r;
  explicit CoreTarget(bool withDepth = false) {
    // The pitch is in bytes: 640 pixels of 2 bytes make 1280.
    raster::ColorBuffer c{reinterpret_cast<uint8_t*>(color.data()), kW * 2, kW, kH, raster::TargetFormat::kRgb565};
    raster::DepthBuffer z{reinterpret_cast<uint8_t*>(depth.data()), kW * 2, kW, kH};
    r.SetTarget(c, withDepth ? &z : nullptr);
  }
};

// The values serve as benchmark arguments and as indices into kFillNames, so both lists must keep
// the same order. kDriverState must stay 0, since main reads BM_CoreFill/0 for the goal, and
// kFillCount must stay last.
enum Fill { kDriverState, kKeyed, kAffine, kDepth, kBilinear, kBlended, kFillCount };
const char* const kFillNames[kFillCount] = {"perspective nearest (driver state)", "perspective nearest keyed",
                                            "affine nearest", "perspective nearest, depth test and write",
                                            "perspective bilinear", "perspective nearest, alpha blended"};

// Runs one Fill variant per benchmark argument. All state is set up before the timed loop, and
// each variant departs from the plain perspective nearest fill only in the settings that compare
// against fill.
void BM_CoreFill(benchmark::State& state) {
  const Fill fill = Fill(state.range(0));
  std::vector<uint8_t> texels = Checker();
  raster::Texture tex;
  tex.texels = texels.data();
  tex.width = tex.height = tex.pitch = kTex;
  PALETTEENTRY colours[256];
  renderclient::Scene::BuildPalette(colours);
  uint8_t rgbx[256][4];
  for (int i = 0; i < 256; ++i)
    rgbx[i][0] = colours[i].peRed, rgbx[i][1] = colours[i].peGreen, rgbx[i][2] = colours[i].peBlue, rgbx[i][3] = 0;
  tex.SetPalette(rgbx);
  tex.keyed = fill == kKeyed;
  // A key range of one value. Checker() does produce 20, so the keyed fill meets texels that it
  // has to skip.
  tex.keyLow = tex.keyHigh = 20;
  CoreTarget t(fill == kDepth);
  raster::RasterState s;
  s.cull = raster::Cull::kNone;
  s.texture = &tex;
  s.perspective = fill != kAffine;
  s.colorKey = fill == kKeyed;
  s.zEnable = fill == kDepth;
  s.magFilter = s.minFilter = fill == kBilinear ? raster::Filter::kLinear : raster::Filter::kNearest;
  s.blend = fill == kBlended;
  s.srcBlend = raster::BlendFactor::kSrcAlpha;
  s.destBlend = raster::BlendFactor::kInvSrcAlpha;
  t.r.SetState(s);
  // An alpha of 0x80 is about one half, so the blended fill mixes source and target instead of
  // reducing to a plain copy.
  const uint32_t colour = fill == kBlended ? 0x80FFFFFFu : 0xFFFFFFFFu;
  // The software fill's texel mapping (0.4 texels per pixel), with 1/w
  // slightly different at the corners so that the perspective divisions run.
  const float su = kW * 0.4f / kTex, sv = kH * 0.4f / kTex;
  // Texture coordinates are normalized here, unlike the software fill's: su = 256 / 64 = 4 and sv
  // = 192 / 64 = 3. The 1/w values lie on one plane (1.0 + 0.8 = 0.9 + 0.9), so both triangles
  // share the same gradients.
  const raster::TLVertex a{0, 0, 0.5f, 1.0f, colour, 0xFF000000u, 0, 0};
  const raster::TLVertex b{kW, 0, 0.5f, 0.9f, colour, 0xFF000000u, su, 0};
  const raster::TLVertex c{kW, kH, 0.5f, 0.8f, colour, 0xFF000000u, su, sv};
  const raster::TLVertex d{0, kH, 0.5f, 0.9f, colour, 0xFF000000u, 0, sv};
  for (auto _ : state) {
    // Without this, later iterations would test against the depth the quad itself wrote. The clear
    // is part of the measured time.
    if (fill == kDepth) std::fill(t.depth.begin(), t.depth.end(), uint16_t(0xFFFF));
    t.r.DrawTriangle(a, b, c);
    t.r.DrawTriangle(a, c, d);
  }
  state.counters["Mpixel/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreFill)->DenseRange(0, kFillCount - 1)->Unit(benchmark::kMicrosecond);

d3dbench::SceneRecording& Recording() {
  // Recorded once, on the first call, and shared by BM_CoreScene and main.
  static d3dbench::SceneRecording r;
  static bool ok = r.Record(kW, kH, 240);
  if (!ok) std::fprintf(stderr, "scene recording failed\n");
  return r;
}

void BM_CoreScene(benchmark::State& state) {
  // Fetched ahead of the loop so that the recording itself is not timed.
  d3dbench::SceneRecording& rec = Recording();
  CoreTarget t;
  int frame = 0;
  for (auto _ : state) rec.Replay(t.r, frame++ % rec.Frames());
}
BENCHMARK(BM_CoreScene)->Unit(benchmark::kMillisecond);

std::map<std::string, double> g_seconds;

std::string RunKey(const benchmark::BenchmarkReporter::Run& r) {
  const std::string name = r.benchmark_name();
  // Without a suffix, find returns npos and substr keeps the whole name. "BM_CoreFill/0/repeats:5"
  // becomes "BM_CoreFill/0", the form main looks up.
  return name.substr(0, name.find("/repeats"));
}

}  // namespace

int main(int argc, char** argv) {
  velmor::bench::InitializeRepeated(argc, argv);
  velmor::bench::BestOfReporter reporter(g_seconds, RunKey);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto secs = [](const std::string& name) { return velmor::bench::SecondsOf(g_seconds, name); };
  // Millions of units per second, from seconds per iteration and units per iteration; 0 when the
  // benchmark did not run.
  auto rate = [](double seconds, double units) { return seconds > 0 ? units / seconds / 1e6 : 0.0; };

  const double frame = double(kW) * kH;
  const double soft = rate(secs("BM_SoftFillAffineOpaque"), frame);
  std::printf("\nfill (640 x 480)                                   Mpixel/s   of soft affine opaque\n");
  std::printf("soft: affine opaque, 8 bits                         %8.1f\n", soft);
  for (int f = 0; f < kFillCount; ++f) {
    const double core = rate(secs("BM_CoreFill/" + std::to_string(f)), frame);
    std::printf("core: %-44s %8.1f   %.2f\n", kFillNames[f], core, soft > 0 ? core / soft : 0.0);
  }
  // Stays 0, and so prints as NOT met, when either fill was filtered out on the command line.
  const double goal = soft > 0 ? rate(secs("BM_CoreFill/0"), frame) / soft : 0.0;
  std::printf("goal: core textured fill >= 0.25 of soft's opaque affine rate: %.2f (%s)\n", goal,
              goal >= 0.25 ? "met" : "NOT met");

  // With the core scene filtered out, this also avoids recording the scene just for the
  // statistics.
  if (secs("BM_CoreScene") <= 0) return 0;
  // Pixels and triangles of the scene, counted over every recorded frame.
  d3dbench::SceneRecording& rec = Recording();
  // A fresh rasterizer, so its counters cover exactly one replay of each frame and not the
  // benchmark's iterations.
  CoreTarget t;
  uint64_t textured = 0;
  for (int f = 0; f < rec.Frames(); ++f) {
    rec.Replay(t.r, f);
    textured += uint64_t(rec.TexturedTriangles(f));
  }
  const double frames = rec.Frames();
  const double perFrame = secs("BM_CoreScene"), softFrame = secs("BM_SoftScene");
  const double trianglesPerFrame = double(t.r.Stats().triangles) / frames;
  const double pixelsPerFrame = double(t.r.Stats().spanPixels) / frames;
  std::printf("\nscene (640 x 480, scene mode 0)     frames/s   triangles/frame   Mtriangles/s   Mpixel/s\n");
  std::printf("core, 16 bits                       %8.1f   %8.1f          %8.3f       %8.1f\n",
              perFrame > 0 ? 1 / perFrame : 0.0, trianglesPerFrame, rate(perFrame, trianglesPerFrame),
              rate(perFrame, pixelsPerFrame));
  // The last figure is the overdraw: 1.50 would mean one and a half times as many span pixels as
  // the screen has.
  std::printf("  textured triangles/s: %.3f M; pixels per frame %.0f (%.2f x the frame)\n",
              rate(perFrame, textured / frames), pixelsPerFrame, pixelsPerFrame / frame);
  std::printf("soft, 8 bits                        %8.1f\n", softFrame > 0 ? 1 / softFrame : 0.0);
  // Above 1 means the core takes longer per frame than the software driver.
  if (perFrame > 0 && softFrame > 0) std::printf("core frame time / soft frame time: %.2f\n", perFrame / softFrame);
  return 0;
}
