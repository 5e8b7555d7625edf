// What the audio device played, kept: streamed into the WAV file named by
// VELMOR_AUDIO_CAPTURE for people, and into memory for the test-control API.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "backend/audio.h"
#include "common/setting_warning.h"
#include "common/settings.h"
#include "common/testing_export.h"
#include "velmor_testing/audio.h"

namespace velmor::backend {

namespace {

// A RIFF WAVE file grown as samples arrive. The sizes in its header are
// brought up to date after every write, so the file is complete however the
// process ends.
class CaptureFile {
 public:
  void Write(const AudioFormat& format, const int16_t* samples, size_t frames) {
    if (failed_) return;
    if (file_ == nullptr && !Open(format)) {
      failed_ = true;
      return;
    }
    // One file has one format: a device reopened in another is not mixed in.
    if (!(format == format_)) return;
    uint64_t bytes = uint64_t(frames) * format.FrameBytes();
    // The RIFF sizes are 32-bit: the capture stops where the file would
    // outgrow them.
    if (bytes > kMaxData - data_) return;
    if (std::fwrite(samples, 1, bytes, file_) != bytes) {
      failed_ = true;
      return;
    }
    data_ += bytes;
    WriteSizes();
  }

 private:
  static constexpr uint64_t kHeader = 44;
  static constexpr uint64_t kMaxData = 0xFFFFFFFFull - kHeader;

  bool Open(const AudioFormat& format) {
    std::string path = Setting("AUDIO_CAPTURE");
    if (path.empty()) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
      WarnSetting("AUDIO_CAPTURE", path, "cannot be written", "nothing is captured");
      return false;
    }
    format_ = format;
    unsigned char header[kHeader] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    Put16(header + 20, 1);  // PCM
    Put16(header + 22, format.channels);
    Put32(header + 24, format.rate);
    Put32(header + 28, format.rate * format.FrameBytes());
    Put16(header + 32, static_cast<uint16_t>(format.FrameBytes()));
    Put16(header + 34, format.bits);
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, kHeader, file_) != kHeader) return false;
    WriteSizes();
    return true;
  }

  void WriteSizes() {
    unsigned char riff[4], data[4];
    Put32(riff, static_cast<uint32_t>(kHeader - 8 + data_));
    Put32(data, static_cast<uint32_t>(data_));
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(riff, 1, 4, file_);
    std::fseek(file_, 40, SEEK_SET);
    std::fwrite(data, 1, 4, file_);
    std::fseek(file_, 0, SEEK_END);
    std::fflush(file_);
  }

  static void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
  }
  static void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  }

  FILE* file_ = nullptr;
  bool failed_ = false;
  AudioFormat format_;
  uint64_t data_ = 0;
};

struct Capture {
  std::mutex lock;
  CaptureFile file;
  // The test-control capture.
  bool recording = false;
  testing::AudioCapture memory;
};

Capture& TheCapture() {
  static auto* capture = new Capture;  // devices may play until the very end
  return *capture;
}

}  // namespace

void CaptureAudio(const AudioFormat& format, const int16_t* samples, size_t frames) {
  Capture& c = TheCapture();
  std::lock_guard<std::mutex> hold(c.lock);
  c.file.Write(format, samples, frames);
  if (!c.recording) return;
  if (c.memory.samples.empty() && c.memory.rate == 0) {
    c.memory.rate = format.rate;
    c.memory.channels = format.channels;
  }
  if (c.memory.rate != format.rate || c.memory.channels != format.channels) return;
  c.memory.samples.insert(c.memory.samples.end(), samples, samples + frames * format.channels);
}

}  // namespace velmor::backend

namespace velmor::testing {

VELMOR_TESTING_API void StartAudioCapture() {
  auto& c = backend::TheCapture();
  // What was due before the start is not part of the capture.
  if (backend::AudioDevice* device = backend::CurrentAudioDevice()) device->CatchUp();
  std::lock_guard<std::mutex> hold(c.lock);
  c.recording = true;
  c.memory = AudioCapture{};
}

VELMOR_TESTING_API AudioCapture ReadAudioCapture() {
  auto& c = backend::TheCapture();
  if (backend::AudioDevice* device = backend::CurrentAudioDevice()) device->CatchUp();
  std::lock_guard<std::mutex> hold(c.lock);
  return c.memory;
}

VELMOR_TESTING_API void StopAudioCapture() {
  auto& c = backend::TheCapture();
  std::lock_guard<std::mutex> hold(c.lock);
  c.recording = false;
  c.memory = AudioCapture{};
}

}  // namespace velmor::testing
