// The music stream on the headless device, checked against what the device
// played: the loop byte for byte, the pause between repetitions, replacing a
// tune, and the files that must not play. The tests run on the virtual clock
// (music_clock.h), so a minute of pause takes no real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data_locator.h"
#include "core/module_context.h"
#include "dsound.h"
#include "music_clock.h"
#include "music_stream.h"
#include "temp_folder.h"
#include "velmor_testing/audio.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/drives.h"
#include "velmor_testing/faults.h"
#include "velmor_testing/kernel.h"
#include "wav_fixture.h"
#include "windows.h"

namespace {

using velmor::test::Chunk;
using velmor::test::FormatBytes;
using velmor::test::Pattern;
using velmor::test::RiffImage;
using velmor::testing::AudioCapture;

// A tune of three refill blocks and a bit: the end of the file falls inside
// a block, so every refill path runs.
constexpr size_t kTuneBytes = 3 * 98304 + 1000;
constexpr size_t kTuneSamples = kTuneBytes / 2;
constexpr size_t kFramesPerTick = 300 * 22050 / 1000;

// The samples from the first sound to the last: the pattern tunes have no
// zero sample, so silence before and after is cut off exactly.
std::vector<int16_t> Body(const AudioCapture& capture) {
  const auto& s = capture.samples;
  auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
  auto last = std::find_if(s.rbegin(), s.rend(), [](int16_t v) { return v != 0; });
  if (first == s.end()) return {};
  return std::vector<int16_t>(first, last.base());
}

// How many leading samples of `body` follow `tune` repeated from its start.
size_t RepeatedPrefix(const std::vector<int16_t>& body, const std::vector<int16_t>& tune, size_t from = 0) {
  size_t i = 0;
  while (from + i < body.size() && body[from + i] == tune[i % tune.size()]) ++i;
  return i;
}

class MusicStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmor::testing::SetDriveMap({disc_.path()}, disc_.path() + "/c");
    velmor::testing::SetHeadlessAudioFormat(22050, 2);
    velmor::testing::UseVirtualClock(true);
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
    events_ = velmor::testing::RunningTimerEvents();
    stream_ = std::make_unique<MusicStream>();
    EXPECT_EQ(stream_->SetSound(&ds_), 1);
    // The shell's own locator, over a context that saw the disc: a missing
    // file brings up no prompt here (no window framework), it is cancelled.
    context_ = std::make_unique<ModuleContext>();
    stream_->SetLocator(&LocateGameFile, context_.get());
    velmor::testing::StartAudioCapture();
  }
  void TearDown() override {
    stream_.reset();
    EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_);
    if (ds_ != nullptr) ds_->Release();
    velmor::testing::StopAudioCapture();
    velmor::testing::UseVirtualClock(false);
    velmor::testing::SetTimeScale(1);
    velmor::testing::ResetDriveMap();
    velmor::testing::ClearFailures();
  }

  // Writes the file into the disc's music folder; the name to Play.
  std::string Put(const std::string& file, const std::string& image) {
    disc_.Write("velmor98/data/music/" + file, image);
    return "..\\data\\music\\" + file;
  }

  // Lets the device play until `done` holds for the sound it played.
  static bool WaitFor(const std::function<bool(const std::vector<int16_t>& body)>& done) {
    return velmor::test::PlayedUntil([&](const AudioCapture& capture) { return done(Body(capture)); });
  }

  // Plays the file and waits until `samples` samples have been heard.
  bool PlayFor(const std::string& name, int32_t pause, size_t samples) {
    if (stream_->Play(name.c_str(), pause) != 1) return false;
    return WaitFor([&](const std::vector<int16_t>& body) { return body.size() >= samples; });
  }

  velmor::test::TempFolder disc_;
  LPDIRECTSOUND ds_ = nullptr;
  size_t events_ = 0;
  std::unique_ptr<ModuleContext> context_;
  std::unique_ptr<MusicStream> stream_;
};

TEST_F(MusicStreamTest, LoopsByteForByteWithoutAGap) {
  std::vector<int16_t> tune = Pattern(kTuneBytes / 4);
  std::string name = Put("loop.wav", velmor::test::WavImage(tune));
  ASSERT_TRUE(PlayFor(name, 0, kTuneSamples * 5 / 2));
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_ + 1);
  stream_->Stop();
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_);
  std::vector<int16_t> body = Body(velmor::testing::ReadAudioCapture());
  ASSERT_GE(body.size(), kTuneSamples * 5 / 2);
  EXPECT_EQ(RepeatedPrefix(body, tune), body.size()) << "of " << body.size() << " samples";
}

TEST_F(MusicStreamTest, PausesTwoHundredTicksAtTheEndThenPlaysOnAndStartsOver) {
  std::vector<int16_t> tune = Pattern(kTuneBytes / 4, 7);
  std::string name = Put("pause.wav", velmor::test::WavImage(tune));
  ASSERT_EQ(stream_->Play(name.c_str(), 60), 1);
  // Sound, a minute of silence, then the rest of the tune and its start
  // again (the next pause comes later than 40000 samples into it).
  constexpr size_t kStartOver = 40000;
  size_t played = 0, silence = 0;
  auto split = [&](const std::vector<int16_t>& body) {
    played = RepeatedPrefix(body, tune);
    silence = 0;
    while (played + silence < body.size() && body[played + silence] == 0) ++silence;
    return played + silence < body.size() && body.size() - played - silence > kTuneSamples - played + kStartOver;
  };
  ASSERT_TRUE(WaitFor(split));
  stream_->Stop();
  std::vector<int16_t> body = Body(velmor::testing::ReadAudioCapture());
  ASSERT_TRUE(split(body));
  // The pause began at the refill that reached the end of the file, with up
  // to a half buffer of music still to play before the end.
  EXPECT_LT(played, kTuneSamples);
  EXPECT_GT(played, kTuneSamples - 2 * 98304 / 2);
  EXPECT_EQ(played % 2, 0u);
  // 200 ticks of 300 ms, give or take the tick in which the music ran out.
  const size_t silentFrames = silence / 2;
  EXPECT_GE(silentFrames, 199 * kFramesPerTick) << silentFrames;
  EXPECT_LE(silentFrames, 201 * kFramesPerTick) << silentFrames;
  // After the pause the rest of the tune plays, then it starts over; what
  // came before and after the silence is the tune without a break.
  std::vector<int16_t> joined(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(played));
  joined.insert(joined.end(), body.begin() + static_cast<std::ptrdiff_t>(played + silence), body.end());
  EXPECT_EQ(RepeatedPrefix(joined, tune), joined.size());
  EXPECT_GT(joined.size(), kTuneSamples + kStartOver);
}

TEST_F(MusicStreamTest, PlayWhilePlayingReplacesTheTune) {
  std::vector<int16_t> first = Pattern(kTuneBytes / 4, 11), second = Pattern(kTuneBytes / 4, 12);
  std::string one = Put("one.wav", velmor::test::WavImage(first));
  std::string two = Put("two.wav", velmor::test::WavImage(second));
  ASSERT_TRUE(PlayFor(one, 0, 30000));
  ASSERT_EQ(stream_->Play(two.c_str(), 0), 1);
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_ + 1) << "the old timer event is gone";
  size_t heardFirst = 0, gap = 0;
  auto secondPlays = [&](const std::vector<int16_t>& body) {
    heardFirst = RepeatedPrefix(body, first);
    gap = 0;
    while (heardFirst + gap < body.size() && body[heardFirst + gap] == 0) ++gap;
    return RepeatedPrefix(body, second, heardFirst + gap) > 98304;
  };
  ASSERT_TRUE(WaitFor(secondPlays));
  stream_->Stop();
  std::vector<int16_t> body = Body(velmor::testing::ReadAudioCapture());
  ASSERT_TRUE(secondPlays(body));
  EXPECT_GE(heardFirst, 30000u);
  EXPECT_LT(heardFirst, kTuneSamples);
  EXPECT_EQ(heardFirst + gap + RepeatedPrefix(body, second, heardFirst + gap), body.size())
      << "nothing of the first tune after the second began";
}

TEST_F(MusicStreamTest, StopWhenIdleOrTwiceDoesNothing) {
  stream_->Stop();
  stream_->Stop();
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_);
  std::string name = Put("stop.wav", velmor::test::WavImage(Pattern(kTuneBytes / 4)));
  ASSERT_TRUE(PlayFor(name, 0, 1000));
  stream_->Stop();
  stream_->Stop();
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_);
  // Once stopped, nothing more is heard.
  size_t heard = Body(velmor::testing::ReadAudioCapture()).size();
  const size_t framesAtStop = velmor::testing::ReadAudioCapture().Frames();
  Sleep(1000);  // on the virtual clock: the device plays exactly one more second
  AudioCapture later = velmor::testing::ReadAudioCapture();
  EXPECT_EQ(later.Frames(), framesAtStop + 22050);
  EXPECT_EQ(Body(later).size(), heard);
}

// A tick the timer had dispatched before Stop killed its event may still
// arrive: it must find nothing to do, and Stop must never free what a tick
// uses (run under the thread sanitizer too).
TEST_F(MusicStreamTest, LateTicksAndRestartsAgainstTheTimerThread) {
  std::string name = Put("race.wav", velmor::test::WavImage(Pattern(kTuneBytes / 4, 9)));
  auto user = reinterpret_cast<DWORD_PTR>(stream_.get());
  ASSERT_EQ(stream_->Play(name.c_str(), 0), 1);
  stream_->Stop();
  MusicStream::RefillTick(0, 0, user, 0, 0);  // late: nothing happens
  // Restarts while ticks run: each round waits until a tick has refilled
  // the second half (its samples are heard), then stops or plays anew. On
  // the real clock, fast, so that ticks fall anywhere among the calls.
  velmor::testing::UseVirtualClock(false);
  velmor::testing::SetTimeScale(50);
  for (int round = 0; round < 20; ++round) {
    velmor::testing::StartAudioCapture();
    ASSERT_TRUE(PlayFor(name, round % 2 == 0 ? 0 : 60, 98304 / 2 + 2000)) << round;
    if (round % 3 == 0) MusicStream::RefillTick(0, 0, user, 0, 0);  // one more, from another thread
    if (round % 2 == 0) stream_->Stop();
  }
  stream_->Stop();
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_);
}

// Files the stream must play as the tune alone, whatever else they hold.
TEST_F(MusicStreamTest, PlaysOnlyTheSampleDataOfTheDataChunk) {
  std::vector<int16_t> tune = Pattern(kTuneBytes / 4, 3);
  std::string samples = velmor::test::Bytes(tune);
  struct Case {
    const char* what;
    std::string image;
  };
  const Case cases[] = {
      {"a 16-byte format chunk", RiffImage({{"fmt ", FormatBytes(1, 2, 22050, 16, false)}, {"data", samples}})},
      {"a LIST chunk after the data",
       RiffImage({{"fmt ", FormatBytes(1, 2, 22050, 16)}, {"data", samples}, {"LIST", std::string(5000, 'x')}})},
      // Three bytes of a frame that is not whole (and the pad byte after them).
      {"a partial last frame", RiffImage({{"fmt ", FormatBytes(1, 2, 22050, 16)}, {"data", samples + "\x11\x22\x33"}})},
      {"chunks between format and data",
       RiffImage({{"fmt ", FormatBytes(1, 2, 22050, 16)}, {"fact", "abcd"}, {"data", samples}})},
  };
  int n = 0;
  for (const Case& c : cases) {
    velmor::testing::StartAudioCapture();
    std::string name = Put("case" + std::to_string(n++) + ".wav", c.image);
    ASSERT_TRUE(PlayFor(name, 0, kTuneSamples + 98304)) << c.what;
    stream_->Stop();
    std::vector<int16_t> body = Body(velmor::testing::ReadAudioCapture());
    EXPECT_EQ(RepeatedPrefix(body, tune), body.size()) << c.what;
  }
}

TEST_F(MusicStreamTest, FilesThatDoNotPlayLeaveTheStreamIdle) {
  std::string samples = velmor::test::Bytes(Pattern(kTuneBytes / 4));
  std::string fmt = FormatBytes(1, 2, 22050, 16);
  struct Case {
    const char* what;
    std::string image;
  };
  const Case cases[] = {
      {"sample data shorter than a refill block", RiffImage({{"fmt ", fmt}, {"data", samples.substr(0, 98300)}})},
      {"a short data chunk with more chunks after it",
       RiffImage({{"fmt ", fmt}, {"data", samples.substr(0, 98300)}, {"LIST", std::string(8000, 'x')}})},
      {"the first chunk is not the format", RiffImage({{"LIST", std::string(40, 'x')}, {"fmt ", fmt}, {"data", samples}})},
      {"no data chunk", RiffImage({{"fmt ", fmt}, {"junk", samples}})},
      {"not PCM", RiffImage({{"fmt ", FormatBytes(2, 2, 22050, 16)}, {"data", samples}})},
      {"a format chunk of 10 bytes at the end", RiffImage({{"fmt ", fmt.substr(0, 10)}})},
      {"not a WAVE form", RiffImage({{"fmt ", fmt}, {"data", samples}}, "AVI ")},
      {"not a RIFF file", "RIFX" + RiffImage({{"fmt ", fmt}, {"data", samples}}).substr(4)},
      {"a truncated file", RiffImage({{"fmt ", fmt}, {"data", samples}}).substr(0, 50000)},
      {"an empty file", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = Put("bad" + std::to_string(n++) + ".wav", c.image);
    EXPECT_EQ(stream_->Play(name.c_str(), 60), 0) << c.what;
    EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_) << c.what;
  }
  EXPECT_EQ(stream_->Play("..\\data\\music\\missing.wav", 60), 0);
  EXPECT_EQ(stream_->Play(nullptr, 60), 0);
  // A full path that does not fit the stream's 128 characters is refused,
  // not cut.
  std::string longName(120, 'n');
  std::string tooLong = Put(longName + ".wav", velmor::test::WavImage(Pattern(kTuneBytes / 4)));
  EXPECT_EQ(stream_->Play(tooLong.c_str(), 0), 0);
  // The buffer cannot be created.
  std::string good = Put("good.wav", velmor::test::WavImage(Pattern(kTuneBytes / 4)));
  velmor::testing::FailCall("CreateSoundBuffer", 1, DSERR_OUTOFMEMORY);
  EXPECT_EQ(stream_->Play(good.c_str(), 0), 0);
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), events_);
  // Nothing was heard, and the stream still plays a good file afterwards.
  EXPECT_TRUE(Body(velmor::testing::ReadAudioCapture()).empty());
  EXPECT_EQ(stream_->Play(good.c_str(), 0), 1);
}

TEST_F(MusicStreamTest, NoDirectSoundObjectMeansNoMusic) {
  std::string good = Put("good.wav", velmor::test::WavImage(Pattern(kTuneBytes / 4)));
  LPDIRECTSOUND none = nullptr;
  stream_->SetSound(&none);  // a module has taken the sound device
  EXPECT_EQ(stream_->Play(good.c_str(), 60), 0);
  MusicStream never;  // SetSound never called
  EXPECT_EQ(never.Play(good.c_str(), 60), 0);
  stream_->SetSound(&ds_);
  EXPECT_EQ(stream_->Play(good.c_str(), 60), 1);
}

TEST(MusicStreamTimer, RunsAtTheFinestResolutionForItsLifetime) {
  unsigned before = velmor::testing::TimerPeriodCount(1);
  {
    MusicStream stream;
    EXPECT_EQ(velmor::testing::TimerPeriodCount(1), before + 1);
  }
  EXPECT_EQ(velmor::testing::TimerPeriodCount(1), before);
}

}  // namespace
