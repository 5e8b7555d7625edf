// What sound costs. The mixer as the SDL device's callback runs it: one
// second of 44.1 kHz stereo output from one and from eight playing buffers
// of the shell's music format (22050 Hz, so through SDL's converter) and of
// the device's own format, beside a plain memcpy of the same bytes; and the
// work the timer thread does for each second of music the stream plays.
// Prints the ratios at the end; the goal is one buffer at 200 times real
// time or more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/ratio.h"
#include "dsound.h"
#include "music_stream.h"
#include "velmor_testing/audio.h"
#include "velmor_testing/drives.h"
#include "velmor_testing/faults.h"
#include "windows.h"

namespace {

constexpr size_t kDeviceRate = 44100;
constexpr size_t kSecondBytes = kDeviceRate * 4;

// A DirectSound object on the headless device, whose clock is held so that
// only the benchmark makes it mix.
class Device {
 public:
  explicit Device(uint32_t rate) {
    velmor::testing::SetHeadlessAudioFormat(rate, 2);
    velmor::testing::HoldHeadlessAudioClock(true);
    if (DirectSoundCreate(nullptr, &ds_, nullptr) == DS_OK) ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL);
  }
  ~Device() {
    for (IDirectSoundBuffer* b : buffers_) b->Release();
    if (ds_ != nullptr) ds_->Release();
    velmor::testing::HoldHeadlessAudioClock(false);
  }
  bool Ok() const { return ds_ != nullptr; }
  LPDIRECTSOUND* Sound() { return &ds_; }

  // A second of a looping, playing buffer at `rate`, filled with a ramp.
  bool AddPlaying(uint32_t rate) {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLDEFAULT, rate * 4, 0, &f};
    IDirectSoundBuffer* b = nullptr;
    if (ds_->CreateSoundBuffer(&desc, &b, nullptr) != DS_OK) return false;
    buffers_.push_back(b);
    void *p1, *p2;
    DWORD n1, n2;
    if (b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER) != DS_OK) return false;
    auto* s = static_cast<int16_t*>(p1);
    for (DWORD i = 0; i < n1 / 2; ++i) s[i] = static_cast<int16_t>((i * 37) % 8000 - 4000);
    b->Unlock(p1, n1, p2, n2);
    // A little below full volume, as a mix of several would be.
    b->SetVolume(-300);
    return b->Play(0, 0, DSBPLAY_LOOPING) == DS_OK;
  }

 private:
  LPDIRECTSOUND ds_ = nullptr;
  std::vector<IDirectSoundBuffer*> buffers_;
};

void MixSecond(benchmark::State& state, uint32_t bufferRate) {
  Device device(kDeviceRate);
  for (int i = 0; i < state.range(0); ++i) {
    if (!device.Ok() || !device.AddPlaying(bufferRate)) {
      state.SkipWithError("no sound device");
      return;
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(velmor::testing::RenderHeadlessAudio(kDeviceRate).data());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSecondBytes));
}

void BM_MixMusicFormat(benchmark::State& state) { MixSecond(state, 22050); }
void BM_MixDeviceFormat(benchmark::State& state) { MixSecond(state, kDeviceRate); }

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kSecondBytes, 1), to(kSecondBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kSecondBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSecondBytes));
}

// One tick of the refill timer after 300 ms of music played (the playing
// itself is not timed): what the timer thread does, refills included.
void BM_RefillTick(benchmark::State& state) {
  velmor::testing::SetDriveMap({VELMOR_DISC_DIR}, (std::filesystem::temp_directory_path() / "velmor-audio-bench-c").string());
  Device device(22050);
  MusicStream stream;
  stream.SetSound(device.Sound());
  // No timer event: the benchmark ticks itself.
  velmor::testing::FailCall("timeSetEvent", 1, 0);
  if (!device.Ok() || stream.Play("..\\data\\music\\tz98bump3.wav", 0) != 1) {
    state.SkipWithError("the generated music does not play");
    return;
  }
  const auto user = reinterpret_cast<DWORD_PTR>(&stream);
  for (auto _ : state) {
    state.PauseTiming();
    velmor::testing::RenderHeadlessAudio(22050 * 300 / 1000);
    state.ResumeTiming();
    MusicStream::RefillTick(0, 0, user, 0, 0);
  }
  stream.Stop();
  velmor::testing::ResetDriveMap();
}

BENCHMARK(BM_MixMusicFormat)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixDeviceFormat)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillTick)->Unit(benchmark::kMicrosecond);

std::string KeyOf(const benchmark::BenchmarkReporter::Run& run) { return run.run_name.str(); }

}  // namespace

int main(int argc, char** argv) {
  velmor::bench::InitializeRepeated(argc, argv);
  std::map<std::string, double> seconds;
  velmor::bench::BestOfReporter reporter(seconds, KeyOf);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = velmor::bench::SecondsOf(seconds, "BM_Memcpy");
  for (const char* name : {"BM_MixMusicFormat/1", "BM_MixMusicFormat/8", "BM_MixDeviceFormat/1", "BM_MixDeviceFormat/8"}) {
    double t = velmor::bench::SecondsOf(seconds, name);
    if (t <= 0) continue;
    std::printf("%-22s %8.0f x real time, %6.1f x the time of memcpy of the same bytes%s\n", name, 1.0 / t,
                copy > 0 ? t / copy : 0.0,
                std::strcmp(name, "BM_MixMusicFormat/1") == 0 ? (1.0 / t >= 200 ? "  (goal 200 x: met)" : "  (goal 200 x: MISSED)")
                                                              : "");
  }
  double tick = velmor::bench::SecondsOf(seconds, "BM_RefillTick");
  if (tick > 0) {
    // A tick every 300 ms.
    double perSecond = tick * 1000.0 / 300.0;
    std::printf("timer thread: %.1f us of work per second of music (%.4f %% of a core)\n", perSecond * 1e6,
                perSecond * 100.0);
  }
  return 0;
}
