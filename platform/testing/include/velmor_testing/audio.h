// Test control: what the audio device played, and the headless device's
// format, presence and clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor::testing {

// 16-bit samples, interleaved, as the device played them.
struct AudioCapture {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;
  size_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Records what the device plays from now on (silence included), in memory,
// forgetting an earlier recording. Works on every backend.
void StartAudioCapture();
// Brings the device up to the present, then returns everything recorded
// since StartAudioCapture; recording goes on.
AudioCapture ReadAudioCapture();
void StopAudioCapture();

// The headless device's format from its next opening: 16-bit samples,
// `channels` 1 or 2, `rate` 8000 to 192000 frames a second (22050 Hz stereo
// at start, the rate of the shell's music). Other values are ignored.
void SetHeadlessAudioFormat(uint32_t rate, uint16_t channels);
// False makes the headless device refuse to open, as on a machine without
// an audio device; true at start.
void SetHeadlessAudioPresent(bool present);
// Whether the audio device of this process is open (a DirectSound object or
// buffer exists).
bool AudioDeviceOpen();

// Holds the headless device's clock: while held it plays nothing by itself
// and catching up does nothing, so that RenderHeadlessAudio alone decides
// what is played. Released, it goes on from the present without playing
// the held time.
void HoldHeadlessAudioClock(bool hold);
// Has the open headless device play `frames` frames now, as its clock
// would, and returns them (they are captured too). Empty when it is not open.
std::vector<int16_t> RenderHeadlessAudio(size_t frames);

}  // namespace velmor::testing
