// The match's frames per second at 640 x 480, headless, through each render
// driver the game offers (each loaded by its bare name and bound by name, as
// the match module does), beside the render client's scene through the same
// driver in the same run; and what one simulation step costs, beside the
// whole frame. A match frame here is one step, the driver's scene and, for
// the 16-bit Direct3D drivers, the conversion to the 8-bit display's indices
// (the copy to the display and the flip are left out: the headless display
// has no flip to wait for). Prints the ratios after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../common/ratio.h"
#include "ddraw.h"
#include "driver_table.h"
#include "game_palette.h"
#include "match_art.h"
#include "match_screen.h"
#include "match_sim.h"
#include "match_view.h"
#include "scene.h"
#include "texture_files.h"
#include "windows.h"

namespace {

constexpr int kW = 640, kH = 480;
const char* const kDrivers[] = {"soft", "exec3d", "prim3d"};

struct Driver {
  HMODULE library = nullptr;
  renderclient::DriverTable rdv{};
  bool hardware = false;
};

bool Load(const char* name, Driver* d) {
  d->library = LoadLibraryA(name);
  const char* missing = nullptr;
  if (d->library == nullptr || !renderclient::BindDriver(d->library, &d->rdv, &missing)) return false;
  d->hardware = d->rdv.UsingHardware() != 0;
  return true;
}

// A headless DirectDraw object with one off-screen render surface: 8-bit for
// the software driver, 16-bit (5-6-5) for the Direct3D drivers.
struct Target {
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* surface = nullptr;
  IDirectDrawPalette* palette = nullptr;
  bool ok = false;
  Target(bool sixteenBit, const PALETTEENTRY colours[256]) {
    if (FAILED(DirectDrawCreate(nullptr, &dd, nullptr)) || FAILED(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)))
      return;
    surface = match::MakeMatchSurface(dd, kW, kH, sixteenBit);
    PALETTEENTRY copy[256];
    for (int i = 0; i < 256; ++i) copy[i] = colours[i];
    if (surface == nullptr || FAILED(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, copy, &palette, nullptr)))
      return;
    ok = sixteenBit || SUCCEEDED(surface->SetPalette(palette));
  }
  ~Target() {
    if (palette) palette->Release();
    if (surface) surface->Release();
    if (dd) dd->Release();
  }
};

// The 16-bit frame into 8-bit indices, as the match shows it.
void ToIndices(IDirectDrawSurface* surface, std::vector<uint8_t>* out) {
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  if (surface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) return;
  const std::vector<uint8_t>& nearest = match::NearestIndexOf565();
  for (int y = 0; y < kH; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch);
    uint8_t* dst = out->data() + y * kW;
    for (int x = 0; x < kW; ++x) dst[x] = nearest[row[x]];
  }
  surface->Unlock(d.lpSurface);
}

// A match in play against the computer, the person running and kicking.
match::State RunningMatch() {
  match::MatchSetup setup;
  setup.control[1] = match::Control::kComputer;
  setup.lengthMs = 10 * 60 * 1000;
  return match::NewMatch(setup);
}
uint8_t InputAt(uint32_t step) {
  // Now this way, now that, so the play goes up and down the pitch.
  static const uint8_t kWays[] = {match::kInputRight | match::kInputKick, match::kInputUp, match::kInputLeft | match::kInputKick,
                                  match::kInputDown};
  return kWays[(step / 120) % 4];
}

void BM_MatchFrame(benchmark::State& state, const char* name) {
  Driver driver;
  if (!Load(name, &driver)) {
    state.SkipWithError("driver not built");
    return;
  }
  PALETTEENTRY colours[256];
  GamePaletteEntries(colours);
  Target target(driver.hardware, colours);
  match::Texture textures[match::kTexCount];
  const TextureArt* art[match::kTexCount] = {&kArtPitch, &kArtCrowd, &kArtBoards, &kArtNet,     &kArtBall,
                                              &kArtKeeper, &kArtRing,  &kArtKits[0], &kArtKits[1]};
  for (int i = 0; i < match::kTexCount; ++i) match::StandInTexture(*art[i], &textures[i]);
  match::ViewSetup setup;
  setup.sceneMode = driver.hardware ? 0 : 1;
  setup.linesAsPolygons = driver.hardware;
  setup.palette = colours;
  match::MatchView view;
  if (!target.ok || driver.rdv.Initialize(target.dd, target.surface) != RDV_OK ||
      driver.rdv.SetPalette(target.palette) != RDV_OK || view.Setup(driver.rdv, target.surface, setup, textures) != RDV_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<uint8_t> indices(kW * kH);
  match::State match = RunningMatch();
  const bool controlled[match::kPlayers] = {false, true, false, false};
  for (auto _ : state) {
    const uint8_t inputs[match::kSides] = {InputAt(match.step), 0};
    match::Advance(&match, inputs);
    if (match.phase == match::Phase::kOver) match = RunningMatch();
    view.Follow(match);
    if (view.Draw(match, controlled) != RDV_OK) state.SkipWithError("frame failed");
    if (driver.hardware) ToIndices(target.surface, &indices);
  }
  state.counters["polygons"] = view.polygonsLastFrame();
  view.Teardown();
  driver.rdv.Release();
  FreeLibrary(driver.library);
}

void BM_ClientScene(benchmark::State& state, const char* name) {
  Driver driver;
  if (!Load(name, &driver)) {
    state.SkipWithError("driver not built");
    return;
  }
  PALETTEENTRY colours[256];
  renderclient::Scene::BuildPalette(colours);
  Target target(driver.hardware, colours);
  renderclient::Scene scene;
  if (!target.ok || driver.rdv.Initialize(target.dd, target.surface) != RDV_OK ||
      driver.rdv.SetPalette(target.palette) != RDV_OK ||
      scene.Setup(driver.rdv, target.surface, kW, kH, driver.hardware ? 0 : 1) != RDV_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  int frame = 0;
  for (auto _ : state)
    if (scene.DrawFrame(frame++ % 240) != RDV_OK) state.SkipWithError("frame failed");
  scene.Teardown();
  driver.rdv.Release();
  FreeLibrary(driver.library);
}

void BM_SimulationStep(benchmark::State& state) {
  match::State match = RunningMatch();
  for (auto _ : state) {
    const uint8_t inputs[match::kSides] = {InputAt(match.step), 0};
    match::Advance(&match, inputs);
    if (match.phase == match::Phase::kOver) match = RunningMatch();  // the next match, so every step plays
    benchmark::DoNotOptimize(match.ball.pos);
  }
}

std::map<std::string, double> g_seconds;

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : kDrivers) {
    benchmark::RegisterBenchmark((std::string("BM_MatchFrame/") + name).c_str(), BM_MatchFrame, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_ClientScene/") + name).c_str(), BM_ClientScene, name)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_SimulationStep", BM_SimulationStep)->Unit(benchmark::kMicrosecond);
  velmor::bench::InitializeRepeated(argc, argv);
  velmor::bench::BestOfReporter reporter(g_seconds, velmor::bench::NameWithoutRepeats);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nThe match at %dx%d beside the render client's scene, per driver (best of the runs):\n", kW, kH);
  for (const char* name : kDrivers) {
    auto m = g_seconds.find(std::string("BM_MatchFrame/") + name);
    auto c = g_seconds.find(std::string("BM_ClientScene/") + name);
    if (m == g_seconds.end() || c == g_seconds.end() || m->second <= 0 || c->second <= 0) {
      std::printf("  %-7s not measured\n", name);
      continue;
    }
    std::printf("  %-7s match %7.1f fps, client scene %7.1f fps: the match frame takes %.2fx the scene's time\n", name,
                1.0 / m->second, 1.0 / c->second, m->second / c->second);
  }
  auto step = g_seconds.find("BM_SimulationStep");
  auto soft = g_seconds.find("BM_MatchFrame/soft");
  if (step != g_seconds.end() && soft != g_seconds.end() && soft->second > 0)
    std::printf("  one simulation step: %.2f us, %.3f%% of a match frame through soft\n", step->second * 1e6,
                100.0 * step->second / soft->second);
  return 0;
}
