// The menu music the build synthesises into the disc folder: the files the
// shell's cues name, in the format the stream needs, with sound in them,
// and the main menu's tune played in a loop from the disc by its cue name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/data_locator.h"
#include "core/module_context.h"
#include "dsound.h"
#include "music_clock.h"
#include "music_stream.h"
#include "temp_folder.h"
#include "velmor_testing/audio.h"
#include "velmor_testing/drives.h"
#include "velmor_testing/kernel.h"
#include "windows.h"

namespace {

struct Wav {
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<int16_t> samples;
};

uint32_t Word(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// The generator writes the plain layout: the format chunk, then the data.
bool ReadWav(const std::string& path, Wav* wav) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0) return false;
  if (Word(b, 4) != b.size() - 8 || Word(b, 16) != 16 || b.compare(36, 4, "data") != 0) return false;
  wav->tag = static_cast<uint16_t>(Word(b, 20) & 0xFFFF);
  wav->channels = static_cast<uint16_t>(Word(b, 20) >> 16);
  wav->rate = Word(b, 24);
  wav->bits = static_cast<uint16_t>(Word(b, 32) >> 16);
  uint32_t data = Word(b, 40);
  if (data != b.size() - 44) return false;
  wav->samples.resize(data / 2);
  std::memcpy(wav->samples.data(), b.data() + 44, wav->samples.size() * 2);
  return true;
}

const char* const kCues[] = {"tz98bump2.wav", "tz98bump3.wav", "tz98bump6.wav"};

std::string MusicFolder() { return std::string(VELMOR_DISC_DIR) + "/velmor98/data/music/"; }

TEST(GeneratedMusic, EveryCueHasATuneTheStreamCanPlay) {
  std::vector<std::vector<int16_t>> tunes;
  for (const char* cue : kCues) {
    Wav wav;
    ASSERT_TRUE(ReadWav(MusicFolder() + cue, &wav)) << cue;
    EXPECT_EQ(wav.tag, 1) << cue;
    EXPECT_EQ(wav.channels, 2) << cue;
    EXPECT_EQ(wav.rate, 22050u) << cue;
    EXPECT_EQ(wav.bits, 16) << cue;
    // Seconds of music: many refill blocks, not one.
    EXPECT_GT(wav.samples.size() * 2, 5u * 98304) << cue;
    double energy = 0;
    int peak = 0;
    for (int16_t s : wav.samples) {
      energy += double(s) * s;
      peak = std::max(peak, std::abs(int(s)));
    }
    EXPECT_GT(std::sqrt(energy / double(wav.samples.size())), 2000.0) << cue << " is too quiet";
    EXPECT_LT(peak, 32767) << cue << " clips";
    // Stereo: the voices sit at different places.
    bool differs = false;
    for (size_t i = 0; i + 1 < wav.samples.size() && !differs; i += 2) differs = wav.samples[i] != wav.samples[i + 1];
    EXPECT_TRUE(differs) << cue;
    tunes.push_back(wav.samples);
  }
  EXPECT_NE(tunes[0], tunes[1]);
  EXPECT_NE(tunes[1], tunes[2]);
  EXPECT_NE(tunes[0], tunes[2]);
}

TEST(GeneratedMusic, TheMainMenuTuneLoopsFromTheDisc) {
  Wav wav;
  ASSERT_TRUE(ReadWav(MusicFolder() + "tz98bump3.wav", &wav));
  // The disc folder as drive D:, found by the cue's relative name.
  velmor::test::TempFolder driveC;
  velmor::testing::SetDriveMap({VELMOR_DISC_DIR}, driveC.path());
  velmor::testing::SetHeadlessAudioFormat(22050, 2);
  velmor::testing::VirtualClock clock;
  LPDIRECTSOUND ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
  velmor::testing::StartAudioCapture();
  {
    ModuleContext context;  // sees the disc just mapped
    MusicStream stream;
    stream.SetSound(&ds);
    stream.SetLocator(&LocateGameFile, &context);
    ASSERT_EQ(stream.Play("..\\data\\music\\tz98bump3.wav", 0), 1);
    // The tune starts with its first note's attack; sound is lined up at
    // the first sample that is not silence.
    const auto& tune = wav.samples;
    size_t lead = 0;
    while (lead < tune.size() && tune[lead] == 0) ++lead;
    const size_t wanted = tune.size() * 5 / 4;
    velmor::testing::AudioCapture capture;
    size_t start = 0;
    ASSERT_TRUE(velmor::test::PlayedUntil([&](const velmor::testing::AudioCapture& played) {
      capture = played;
      start = 0;
      while (start < capture.samples.size() && capture.samples[start] == 0) ++start;
      return capture.samples.size() >= start + wanted;
    }));
    stream.Stop();
    for (size_t i = 0; i < wanted; ++i) {
      ASSERT_EQ(capture.samples[start + i], tune[(lead + i) % tune.size()]) << i;
    }
  }
  ds->Release();
  velmor::testing::StopAudioCapture();
  velmor::testing::ResetDriveMap();
}

}  // namespace
