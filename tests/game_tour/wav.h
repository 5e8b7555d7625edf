// 16-bit PCM WAV files read back for the tests, as mono samples (the
// channels averaged), with their rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gametest {

struct Sound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> mono;
};

// false for anything but a readable 16-bit PCM RIFF WAVE file.
bool ReadWav(const std::string& path, Sound* out);

// Where the start of the tune's sound (its first non-silent sample, and the
// `window` samples from there) lies in the recording, by the best normalised
// correlation near the recording's first sound; *score is that correlation
// (1: the same wave).
size_t FindTune(const Sound& recording, const Sound& tune, size_t window, double* score);

}  // namespace gametest
