// The headless audio device: it plays on the platform clock instead of a
// sound card. Whenever the clock has moved on, the frames due since the last
// time are mixed (by its own thread every few milliseconds, and at once when
// the sound layer catches up before a buffer call) and handed to the capture.
// So cursors advance at each buffer's byte rate on the platform clock, and
// VELMOR_TIME_SCALE speeds the music up with everything else.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/audio.h"
#include "common/testing_export.h"
#include "kernel/clock.h"
#include "velmor_testing/audio.h"

namespace velmor::backend {

namespace {

// How often the device's thread looks at the clock, in real time.
constexpr auto kWakeInterval = std::chrono::milliseconds(5);
// The most the device plays in one go. A clock that jumps further (a test
// skipping days ahead) is not played through: the device goes on from the
// present after a minute of it.
constexpr uint64_t kMaxCatchUpMs = 60000;
// Mixed at a time.
constexpr size_t kBlockFrames = 4096;

class HeadlessAudio final : public AudioDevice {
 public:
  bool Open(AudioMixFunction mix, void* context, AudioFormat* format) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!present_ || open_) return false;
      open_ = true;
      quit_ = false;
      mix_ = mix;
      context_ = context;
      format_ = next_;
      StartClock();
      *format = format_;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!open_) return;
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
    mix_ = nullptr;
  }

  void CatchUp() override {
    std::lock_guard<std::mutex> hold(lock_);
    PlayDue();
  }

  // Test control.
  void SetFormat(uint32_t rate, uint16_t channels) {
    if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) return;
    std::lock_guard<std::mutex> hold(lock_);
    next_ = AudioFormat{rate, channels, 16};
  }
  void SetPresent(bool present) {
    std::lock_guard<std::mutex> hold(lock_);
    present_ = present;
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
  }
  void Hold(bool held) {
    std::lock_guard<std::mutex> hold(lock_);
    if (held == held_) return;
    if (held) PlayDue();  // what was due before the hold is still played
    held_ = held;
    if (!held_) StartClock();
  }
  std::vector<int16_t> Render(size_t frames) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!open_ || quit_) return {};
    std::vector<int16_t> out(frames * format_.channels);
    for (size_t done = 0; done < frames;) {
      size_t n = std::min(frames - done, kBlockFrames);
      PlayBlock(out.data() + done * format_.channels, n);
      done += n;
    }
    return out;
  }

 private:
  // Under lock_: counts frames from now on.
  void StartClock() {
    startMs_ = kernel::ClockNowMs();
    played_ = 0;
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!quit_) {
      PlayDue();
      wake_.wait_for(hold, kWakeInterval, [this] { return quit_; });
    }
  }

  // Under lock_: mixes every frame the clock says is due.
  void PlayDue() {
    if (!open_ || quit_ || held_) return;
    uint64_t now = kernel::ClockNowMs();
    if (now < startMs_) return;
    uint64_t elapsed = now - startMs_;
    uint64_t due = elapsed * format_.rate / 1000;
    if (due - played_ > kMaxCatchUpMs * format_.rate / 1000) {
      played_ = due - kMaxCatchUpMs * format_.rate / 1000;
    }
    block_.resize(kBlockFrames * format_.channels);
    while (played_ < due) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(due - played_, kBlockFrames));
      PlayBlock(block_.data(), n);
      played_ += n;
    }
  }

  // Under lock_: one block, mixed and captured.
  void PlayBlock(int16_t* out, size_t frames) {
    mix_(context_, format_, out, frames);
    CaptureAudio(format_, out, frames);
  }

  std::mutex lock_;  // everything below; held across each mix
  std::condition_variable wake_;
  std::thread thread_;
  bool present_ = true;
  bool open_ = false;
  bool quit_ = false;
  bool held_ = false;
  AudioMixFunction mix_ = nullptr;
  void* context_ = nullptr;
  AudioFormat next_{22050, 2, 16};
  AudioFormat format_{22050, 2, 16};
  uint64_t startMs_ = 0;
  uint64_t played_ = 0;  // frames since startMs_
  std::vector<int16_t> block_;
};

HeadlessAudio& TheDevice() {
  static auto* device = new HeadlessAudio;  // outlives the program's static objects
  return *device;
}

}  // namespace

AudioDevice* HeadlessAudioDevice() { return &TheDevice(); }

}  // namespace velmor::backend

namespace velmor::testing {

VELMOR_TESTING_API void SetHeadlessAudioFormat(uint32_t rate, uint16_t channels) {
  backend::TheDevice().SetFormat(rate, channels);
}

VELMOR_TESTING_API void SetHeadlessAudioPresent(bool present) { backend::TheDevice().SetPresent(present); }

VELMOR_TESTING_API void HoldHeadlessAudioClock(bool hold) { backend::TheDevice().Hold(hold); }

VELMOR_TESTING_API std::vector<int16_t> RenderHeadlessAudio(size_t frames) { return backend::TheDevice().Render(frames); }

}  // namespace velmor::testing
