// What the execute-buffer driver itself costs per frame of the render
// client's scene at 640 x 480: clipping, vertex conversion and recording into
// the execute buffers, on a device whose Execute does nothing. Beside it, in
// the same run, the whole frame through the platform's own Direct3D device
// (the same recording, then Execute drawing it), and the rasterizer core
// drawing the scene alone. Prints the driver's share of the frame; the goal
// is at most 10%.
//
// Then both Direct3D drivers loaded by name, as a client loads them, draw the
// same frames on the platform's device: prim3d (one DrawPrimitive call and one
// texture-handle state per polygon) against exec3d (batched into execute
// buffers); prints prim3d's frame time over exec3d's.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../common/linked_driver.h"
#include "../common/ratio.h"
#include "driver_table.h"
#include "fake_d3d.h"
#include "rdv.h"
#include "scene.h"
#include "scene_recording.h"
#include "windows.h"

namespace raster = velmor::d3d::raster;

namespace {

constexpr int kW = 640, kH = 480, kFrames = 240;

void BM_Exec3dRecording(benchmark::State& state) {
  faked3d::FakeWorld world;
  world.logCalls = false;
  world.device.keepExecutions = false;
  renderclient::Scene::BuildPalette(world.palette.entries);
  renderclient::Scene scene;
  if (RDV_Initialize(&world.dd, world.render.get()) != RDV_OK || RDV_SetPalette(&world.palette) != RDV_OK ||
      scene.Setup(velmor::bench::LinkedDriverTable(), world.render.get(), kW, kH, 0) != RDV_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  int frame = 0;
  for (auto _ : state) scene.DrawFrame(frame++ % kFrames);
  state.counters["polygons"] = scene.polygonsLastFrame();
  scene.Teardown();
  RDV_Release();
}
BENCHMARK(BM_Exec3dRecording)->Unit(benchmark::kMicrosecond);

// The platform's DirectDraw object and a 16-bit render surface for its
// device, with a driver initialized on it: the linked exec3d units, or a
// driver loaded by name.
struct DeviceTarget {
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* surface = nullptr;
  IDirectDrawPalette* palette = nullptr;
  HMODULE module = nullptr;
  renderclient::DriverTable rdv = velmor::bench::LinkedDriverTable();
  bool ok = false;
  explicit DeviceTarget(const char* library = nullptr) {
    const char* missing = nullptr;
    if (library != nullptr && ((module = LoadLibraryA(library)) == nullptr ||
                               !renderclient::BindDriver(module, &rdv, &missing)))
      return;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 16;
    d.ddpfPixelFormat.dwRBitMask = 0xF800;
    d.ddpfPixelFormat.dwGBitMask = 0x07E0;
    d.ddpfPixelFormat.dwBBitMask = 0x001F;
    PALETTEENTRY colours[256];
    renderclient::Scene::BuildPalette(colours);
    ok = SUCCEEDED(DirectDrawCreate(nullptr, &dd, nullptr)) && SUCCEEDED(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)) &&
         SUCCEEDED(dd->CreateSurface(&d, &surface, nullptr)) &&
         SUCCEEDED(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr)) &&
         rdv.Initialize(dd, surface) == RDV_OK && rdv.SetPalette(palette) == RDV_OK;
  }
  ~DeviceTarget() {
    if (dd != nullptr) rdv.Release();
    if (palette) palette->Release();
    if (surface) surface->Release();
    if (dd) dd->Release();
    if (module) FreeLibrary(module);
  }
};

// The whole frame on the device, through the linked units or the library named.
void BM_Frame(benchmark::State& state, const char* library) {
  DeviceTarget target(library);
  renderclient::Scene scene;
  if (!target.ok || scene.Setup(target.rdv, target.surface, kW, kH, 0) != RDV_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  int frame = 0;
  for (auto _ : state) scene.DrawFrame(frame++ % kFrames);
  state.counters["polygons"] = scene.polygonsLastFrame();
  scene.Teardown();
}

void BM_Exec3dFrame(benchmark::State& state) { BM_Frame(state, nullptr); }
BENCHMARK(BM_Exec3dFrame)->Unit(benchmark::kMicrosecond);
void BM_LoadedFrame(benchmark::State& state, const char* library) { BM_Frame(state, library); }
BENCHMARK_CAPTURE(BM_LoadedFrame, exec3d, "exec3d")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadedFrame, prim3d, "prim3d")->Unit(benchmark::kMicrosecond);

void BM_CoreScene(benchmark::State& state) {
  static d3dbench::SceneRecording recording;
  static const bool recorded = recording.Record(kW, kH, kFrames);
  if (!recorded) {
    state.SkipWithError("recording the scene failed");
    return;
  }
  std::vector<uint16_t> colour(size_t(kW) * kH);
  raster::Rasterizer r;
  r.SetTarget(raster::ColorBuffer{reinterpret_cast<uint8_t*>(colour.data()), kW * 2, kW, kH,
                                  raster::TargetFormat::kRgb565},
              nullptr);
  int frame = 0;
  for (auto _ : state) recording.Replay(r, frame++ % kFrames);
}
BENCHMARK(BM_CoreScene)->Unit(benchmark::kMicrosecond);

std::string NameOf(const benchmark::BenchmarkReporter::Run& r) {
  return r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
}

}  // namespace

int main(int argc, char** argv) {
  velmor::bench::InitializeRepeated(argc, argv);
  std::map<std::string, double> seconds;
  velmor::bench::BestOfReporter reporter(seconds, NameOf);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double recording = velmor::bench::SecondsOf(seconds, "BM_Exec3dRecording");
  const double frame = velmor::bench::SecondsOf(seconds, "BM_Exec3dFrame");
  const double core = velmor::bench::SecondsOf(seconds, "BM_CoreScene");
  if (recording > 0 && frame > 0)
    std::printf("\nexec3d: recording %.1f us of a %.1f us frame on the platform device: the driver's share %.1f%% "
                "(goal at most 10%%)\n",
                recording * 1e6, frame * 1e6, 100.0 * recording / frame);
  if (frame > 0 && core > 0)
    std::printf("the rasterizer core alone draws the scene in %.1f us (%.2f of the frame)\n", core * 1e6, core / frame);
  const double exec3d = velmor::bench::SecondsOf(seconds, "BM_LoadedFrame/exec3d");
  const double prim3d = velmor::bench::SecondsOf(seconds, "BM_LoadedFrame/prim3d");
  if (exec3d > 0 && prim3d > 0)
    std::printf("prim3d draws the frame in %.1f us, exec3d in %.1f us (both loaded by name): prim3d / exec3d = %.2f\n",
                prim3d * 1e6, exec3d * 1e6, prim3d / exec3d);
  benchmark::Shutdown();
  return 0;
}
