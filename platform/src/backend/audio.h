// The backend's audio boundary. A backend offers one audio device that plays
// 16-bit signed samples; the sound layer above registers a mixing function
// when it opens the device, and the device calls it from its own thread
// whenever it needs samples. The backend knows nothing of sound buffers: it
// only asks for samples, converts formats, and hands what it played to the
// capture.
//
// Locks: the device may hold its own lock while it calls the mixing function,
// so the mixing function must never wait for anything that holds a sound
// buffer while calling into the device (see dsound/dsound_internal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmor::backend {

struct AudioFormat {
  uint32_t rate = 0;      // frames per second
  uint16_t channels = 0;  // 1 or 2, interleaved left first
  uint16_t bits = 0;      // 8 (unsigned) or 16 (signed, host order)
  uint32_t FrameBytes() const { return uint32_t(channels) * (bits / 8u); }
  bool operator==(const AudioFormat&) const = default;
};

// Fills `frames` frames of `format` (the device's: 16-bit, its rate and
// channel count) at `out`. Called from the device's thread, never twice at
// once; the first call may come before Open has returned.
using AudioMixFunction = void (*)(void* context, const AudioFormat& format, int16_t* out, size_t frames);

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Opens the device and starts calling `mix`; *format receives what the
  // device plays (always 16-bit). False when there is no device to open.
  // One opener at a time: a second Open before Close fails.
  virtual bool Open(AudioMixFunction mix, void* context, AudioFormat* format) = 0;
  // Stops the calls; returns only after the last one has ended.
  virtual void Close() = 0;
  // Brings the device up to the present before the caller looks at or
  // changes what it plays: a device that consumes samples on a clock mixes
  // now whatever its clock says is due. A real device, which asks for
  // samples itself, does nothing. Never call it while holding a lock the
  // mixing function takes.
  virtual void CatchUp() = 0;
};

// The audio device of this process's backend, or null when audio is off
// (VELMOR_AUDIO=off) or the backend has none.
AudioDevice* CurrentAudioDevice();

AudioDevice* HeadlessAudioDevice();
AudioDevice* SdlAudioDevice();

// Sample-rate, sample-size and channel conversion of a PCM stream. Put
// appends input, Get takes converted output. The converter may hold back a
// few input frames for its filter until more input or Flush arrives.
class AudioConverter {
 public:
  virtual ~AudioConverter() = default;
  virtual bool Put(const void* data, size_t bytes) = 0;
  // Whole output frames, at most `bytes`; the count of bytes written.
  virtual size_t Get(void* out, size_t bytes) = 0;
  // Output bytes ready to Get.
  virtual size_t Available() = 0;
  // The input has ended: what is held back becomes available.
  virtual void Flush() = 0;
  // Forgets all input and output.
  virtual void Clear() = 0;
};

// Null when the conversion is not possible.
std::unique_ptr<AudioConverter> NewAudioConverter(const AudioFormat& from, const AudioFormat& to);

// Every device hands what it played here: the capture file named by
// VELMOR_AUDIO_CAPTURE and the test-control capture get a copy.
void CaptureAudio(const AudioFormat& format, const int16_t* samples, size_t frames);

}  // namespace velmor::backend
