// The real mixing path: the SDL backend's audio device, driven by SDL's own
// audio thread, on SDL's "disk" driver, which writes what it plays to a
// file at the pace a sound card would. The music stream plays a tune in the
// device's own format (so the file must hold its samples exactly), and a
// buffer at another rate goes through SDL's converter; and with no audio
// device to open, DirectSoundCreate finds no driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/data_locator.h"
#include "core/module_context.h"
#include "dsound.h"
#include "music_stream.h"
#include "temp_folder.h"
#include "velmor_testing/audio.h"
#include "velmor_testing/backend.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/drives.h"
#include "wav_fixture.h"
#include "windows.h"

namespace {

using velmor::test::Pattern;

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  // Nothing written yet: no copy (memcpy must not see the empty vector's null).
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The samples after the silence the device starts with.
std::vector<int16_t> AfterSilence(const std::vector<int16_t>& s) {
  size_t first = 0;
  while (first < s.size() && s[first] == 0) ++first;
  return std::vector<int16_t>(s.begin() + static_cast<std::ptrdiff_t>(first), s.end());
}

// Waits (a minute at most) until the device has written `samples` samples
// after its first sound.
bool WaitForSound(const std::string& path, size_t samples) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (AfterSilence(ReadSamples(path)).size() >= samples) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void UseSdlBackend() {
  // Before the backend is chosen: SDL's video without a display.
  setenv("VELMOR_BACKEND", "sdl", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

// A machine where SDL finds no audio device to open.
TEST(SdlNoDevice, DirectSoundCreateFindsNoDriver) {
  UseSdlBackend();
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ASSERT_STREQ(velmor::testing::BackendName(), "sdl");
  LPDIRECTSOUND ds = reinterpret_cast<LPDIRECTSOUND>(1);
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  EXPECT_FALSE(velmor::testing::AudioDeviceOpen());
}

class SdlDiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL's audio into a file of this test.
    UseSdlBackend();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    out_ = folder_.path() + "/device.raw";
    setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
    ASSERT_STREQ(velmor::testing::BackendName(), "sdl");
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    ASSERT_EQ(primary->GetFormat(&device_, sizeof device_, nullptr), DS_OK);
    primary->Release();
  }
  void TearDown() override {
    if (ds_ != nullptr) ds_->Release();
    EXPECT_FALSE(velmor::testing::AudioDeviceOpen());
  }

  velmor::test::TempFolder folder_;
  std::string out_;
  LPDIRECTSOUND ds_ = nullptr;
  WAVEFORMATEX device_{};
};

// The music stream refills its buffer on a 300 ms tick of the platform
// clock, while SDL's disk driver takes samples on real time: a tick held up
// on a loaded machine for longer than the rest of a half buffer (a quarter
// of a second here) lets the device play a half not refilled yet. Here SDL
// takes them at half speed and the platform clock runs four times as fast,
// which leaves a refill about a second of real time.
class SdlDiskMusic : public SdlDiskAudio {
 protected:
  void SetUp() override {
    setenv("SDL_DISKAUDIODELAY", "46", 1);  // twice the 23 ms a 1024-frame callback plays
    velmor::testing::SetTimeScale(4);
    SdlDiskAudio::SetUp();
  }
  void TearDown() override {
    SdlDiskAudio::TearDown();
    velmor::testing::SetTimeScale(1);
    unsetenv("SDL_DISKAUDIODELAY");
  }
};

TEST_F(SdlDiskMusic, MusicStreamPlaysTheTuneThroughTheDevice) {
  // The disk driver plays what it is asked for: 44.1 kHz 16-bit stereo.
  ASSERT_EQ(device_.nSamplesPerSec, 44100u);
  ASSERT_EQ(device_.nChannels, 2);
  velmor::testing::SetDriveMap({folder_.path()}, folder_.path() + "/c");
  std::vector<int16_t> tune = Pattern(3 * 98304 / 4 + 250, 5);
  folder_.Write("velmor98/data/music/disk.wav", velmor::test::WavImage(tune, 44100));
  ModuleContext context;  // sees the disc just mapped
  MusicStream stream;
  stream.SetSound(&ds_);
  stream.SetLocator(&LocateGameFile, &context);
  ASSERT_EQ(stream.Play("..\\data\\music\\disk.wav", 0), 1);
  // A second and a half: more than the stream's buffer, so refills played.
  const size_t wanted = 44100 * 2 * 3 / 2;
  ASSERT_TRUE(WaitForSound(out_, wanted));
  stream.Stop();
  std::vector<int16_t> heard = AfterSilence(ReadSamples(out_));
  ASSERT_GE(heard.size(), wanted);
  for (size_t i = 0; i < wanted; ++i) ASSERT_EQ(heard[i], tune[i % tune.size()]) << i;
  velmor::testing::ResetDriveMap();
}

TEST_F(SdlDiskAudio, OtherRatesAreConvertedBySdl) {
  // A 441 Hz tone at 22050 Hz mono: 100 zero crossings in every 50 ms
  // (cycles of 50 samples), both channels alike, on the 44.1 kHz device.
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * double(i) / 50.0));
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, sizeof(int16_t) * 22050, 0, &format};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  std::memcpy(p1, tone.data(), n1);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  const size_t frames = device_.nSamplesPerSec;  // a second
  ASSERT_TRUE(WaitForSound(out_, frames * 2 + 2000));
  b->Release();
  std::vector<int16_t> heard = AfterSilence(ReadSamples(out_));
  ASSERT_GE(heard.size(), frames * 2 + 2000);
  int crossings = 0, peak = 0;
  for (size_t f = 1000; f < 1000 + frames; ++f) {
    ASSERT_EQ(heard[2 * f], heard[2 * f + 1]) << f;
    if ((heard[2 * f] < 0) != (heard[2 * f - 2] < 0)) ++crossings;
    peak = std::max(peak, std::abs(int(heard[2 * f])));
  }
  EXPECT_NEAR(crossings, 882, 4);
  EXPECT_NEAR(peak, 12000, 300);
}

}  // namespace
