// The software mixer: every playing secondary buffer, converted to the
// device's format where it differs, scaled by its volume and pan and summed
// with saturation into what the device plays.
//
// A buffer's lock is held only while its next samples are copied out and
// its position noted; conversion and summing run without it, so a caller's
// Lock or GetCurrentPosition waits for a copy of a few kilobytes at most.
#include <algorithm>
#include <cstring>

#include "dsound/dsound_internal.h"

namespace velmor::dsound {

namespace {

// Frames mixed at a time: about 23 ms at 44.1 kHz.
constexpr size_t kChunkFrames = 1024;
// Source frames taken beyond the converter's bare need, for what its filter
// holds back, and the least taken at a time.
constexpr size_t kLeadFrames = 16;
constexpr size_t kMinTakeFrames = 256;

int32_t Scale(int32_t gain, int32_t master) {
  return static_cast<int32_t>((int64_t(gain) * master) >> 16);
}

// Adds `frames` frames of 16-bit samples into the sum. Gains are at most
// unity, so sample times gain stays within 32 bits.
void AddScaled(int32_t* sum, const int16_t* samples, size_t frames, uint16_t channels, const ChannelGains& g) {
  if (channels == 2) {
    if (g.left == kUnityGain && g.right == kUnityGain) {
      for (size_t i = 0; i < frames * 2; ++i) sum[i] += samples[i];
      return;
    }
    for (size_t f = 0; f < frames; ++f) {
      sum[2 * f] += (samples[2 * f] * g.left) >> 16;
      sum[2 * f + 1] += (samples[2 * f + 1] * g.right) >> 16;
    }
    return;
  }
  if (g.mono == kUnityGain) {
    for (size_t i = 0; i < frames; ++i) sum[i] += samples[i];
    return;
  }
  for (size_t i = 0; i < frames; ++i) sum[i] += (samples[i] * g.mono) >> 16;
}

}  // namespace

void Mixer::MixCallback(void* self, const backend::AudioFormat& format, int16_t* out, size_t frames) {
  static_cast<Mixer*>(self)->Mix(format, out, frames);
}

void Mixer::Mix(const backend::AudioFormat& format, int16_t* out, size_t frames) {
  const ChannelGains master{masterLeft_.load(), masterRight_.load(), masterMono_.load()};
  const size_t channels = format.channels;
  std::lock_guard<std::mutex> hold(listLock_);
  while (frames > 0) {
    size_t n = std::min(frames, kChunkFrames);
    sum_.assign(n * channels, 0);
    for (SoundBuffer* buffer : buffers_) buffer->MixInto(sum_.data(), n, format, master);
    for (size_t i = 0; i < n * channels; ++i) out[i] = static_cast<int16_t>(std::clamp(sum_[i], -32768, 32767));
    out += n * channels;
    frames -= n;
    framesPlayed_.fetch_add(n);
  }
}

void SoundBuffer::CopyOut(uint8_t* out, DWORD from, size_t count) const {
  if (lockCount_ == 0) {
    std::memcpy(out, data_.get() + from, count);
    return;
  }
  const uint8_t silence = format_.wBitsPerSample == 8 ? 0x80 : 0;
  const DWORD end = from + static_cast<DWORD>(count);
  for (DWORD at = from; at < end;) {
    // The piece from `at` to the next edge of a locked region.
    DWORD next = end;
    bool locked = false;
    for (size_t i = 0; i < lockCount_; ++i) {
      const DWORD regions[2][2] = {{locks_[i].offset, locks_[i].offset + locks_[i].bytes}, {0, locks_[i].wrapped}};
      for (const auto& r : regions) {
        if (r[0] <= at && at < r[1]) {
          locked = true;
          next = std::min(next, r[1]);
        } else if (r[0] > at) {
          next = std::min(next, r[0]);
        }
      }
    }
    if (locked) {
      std::memset(out + (at - from), silence, next - at);
    } else {
      std::memcpy(out + (at - from), data_.get() + at, next - at);
    }
    at = next;
  }
}

size_t SoundBuffer::Take(uint8_t* out, size_t bytes, bool* ended) {
  size_t done = 0;
  *ended = false;
  while (done < bytes) {
    size_t run = std::min<size_t>(bytes - done, size_ - position_);
    CopyOut(out + done, position_, run);
    done += run;
    position_ += static_cast<DWORD>(run);
    if (position_ == size_) {
      position_ = 0;
      if (!looping_) {
        // A buffer played once stops at its end, ready to play again from
        // the start.
        playing_ = false;
        *ended = true;
        break;
      }
    }
  }
  return done;
}

void SoundBuffer::MixInto(int32_t* sum, size_t frames, const backend::AudioFormat& device,
                          const ChannelGains& master) {
  const uint32_t deviceFrame = device.FrameBytes();
  backend::AudioFormat source;
  ChannelGains gains;
  bool direct;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (discard_) {
      if (converter_ != nullptr) converter_->Clear();
      convertedIn_ = convertedOut_ = 0;
      discard_ = false;
    }
    // A buffer that ended may still have its last frames in the converter.
    const bool draining = converter_ != nullptr && converter_->Available() > 0;
    if (!playing_ && !draining) return;
    source = {frequency_, format_.nChannels, format_.wBitsPerSample};
    direct = source == device;
    if (direct != (converter_ == nullptr) || (!direct && !(converterFrom_ == source))) {
      // The rate changed: what the old converter still held is taken again
      // at the new one.
      if (converter_ != nullptr) {
        position_ = PlayCursor();
        pending_ = 0;
        converter_.reset();
      }
      if (!direct) {
        converter_ = backend::NewAudioConverter(source, device);
        converterFrom_ = source;
        convertedIn_ = convertedOut_ = 0;
        if (converter_ == nullptr) return;  // no conversion to this device: silent
      }
    }
    gains = gains_;
    if (direct && playing_) {
      taken_.resize(frames * frameBytes_);
      bool ended;
      size_t taken = Take(taken_.data(), taken_.size(), &ended);
      taken_.resize(taken);
    }
  }
  gains.left = Scale(gains.left, master.left);
  gains.right = Scale(gains.right, master.right);
  gains.mono = Scale(gains.mono, master.mono);

  if (direct) {
    AddScaled(sum, reinterpret_cast<const int16_t*>(taken_.data()), taken_.size() / deviceFrame, device.channels,
              gains);
    return;
  }
  // The converter gives nothing until it has gathered enough input for its
  // filter, so samples are taken until it has a whole chunk ready or the
  // buffer has stopped.
  while (converter_->Available() / deviceFrame < frames) {
    size_t missing = frames - converter_->Available() / deviceFrame;
    size_t want = std::max((missing * source.rate + device.rate - 1) / device.rate + kLeadFrames, kMinTakeFrames);
    size_t taken;
    bool ended;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!playing_ || discard_) break;
      taken_.resize(want * frameBytes_);
      taken = Take(taken_.data(), taken_.size(), &ended);
      // The play cursor lags until they come out of the converter.
      pending_ = static_cast<DWORD>(std::min<uint64_t>(uint64_t(pending_) + taken, size_));
    }
    converter_->Put(taken_.data(), taken);
    convertedIn_ += taken;
    if (ended) {
      converter_->Flush();
      break;
    }
  }
  converted_.resize(frames * device.channels);
  size_t got = converter_->Get(converted_.data(), frames * deviceFrame);
  convertedOut_ += got;
  {
    // Source frames put in but not yet heard, from the two counts.
    const uint64_t in = convertedIn_ / frameBytes_;
    const uint64_t heard = convertedOut_ / deviceFrame * source.rate / device.rate;
    const uint64_t held = in > heard ? (in - heard) * frameBytes_ : 0;
    std::lock_guard<std::mutex> hold(lock_);
    // A Stop or a new position meanwhile has already settled the cursor; a
    // buffer that has ended is at its start while its last frames drain.
    if (!playing_) {
      if (!discard_) pending_ = 0;
    } else if (!discard_) {
      pending_ = static_cast<DWORD>(std::min<uint64_t>(held, size_));
    }
  }
  AddScaled(sum, converted_.data(), got / deviceFrame, device.channels, gains);
}

}  // namespace velmor::dsound
