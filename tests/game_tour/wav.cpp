// WAV reading and tune search (see wav.h).
#include "wav.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace gametest {

namespace {

// The top byte is widened to unsigned before its shift, since 0x80 or more moved up 24 bits would
// not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr int kSilence = 48;

// An all-silent or empty signal gives its size, one past the last sample, which FindTune's range
// check relies on.
size_t FirstSound(const std::vector<int16_t>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > kSilence) return i;
  return s.size();
}

}  // namespace

bool ReadWav(const std::string& path, Sound* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) return false;
  size_t at = 12;
  int bits = 0;
  while (at + 8 <= d.size()) {
    uint32_t size = Le32(&d[at + 4]);
    const uint8_t* body = &d[at + 8];
    size_t available = d.size() - at - 8;
    if (std::memcmp(&d[at], "fmt ", 4) == 0 && size >= 16 && available >= 16) {
      if (Le16(body) != 1) return false;
      out->channels = Le16(body + 2);
      out->rate = static_cast<int>(Le32(body + 4));
      bits = Le16(body + 14);
    } else if (std::memcmp(&d[at], "data", 4) == 0) {
      // bits stays 0 until a format chunk has been read, so a data chunk that comes first is
      // refused too.
      if (bits != 16 || out->channels < 1) return false;
      // A size field larger than what is left in the file is cut to the bytes present. The
      // division below then drops a partial last frame: 10 bytes of stereo make 2 frames.
      size_t bytes = std::min<size_t>(size, available);
      size_t frames = bytes / (2u * out->channels);
      out->mono.resize(frames);
      for (size_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < out->channels; ++c)
          sum += static_cast<int16_t>(Le16(body + (f * out->channels + c) * 2));
        out->mono[f] = static_cast<int16_t>(sum / out->channels);
      }
      return true;
    }
    // Chunks are padded to an even length, so a 5-byte body moves on by 14: header 8, body 5, pad
    // 1.
    at += 8 + size + (size & 1);
  }
  return false;
}

size_t FindTune(const Sound& recording, const Sound& tune, size_t window, double* score) {
  *score = 0;
  size_t tuneStart = FirstSound(tune.mono), recordStart = FirstSound(recording.mono);
  // Here the returned 0 is no position; the score of 0 tells the caller that nothing was found.
  if (tuneStart + window > tune.mono.size() || recordStart >= recording.mono.size()) return 0;
  const int16_t* t = tune.mono.data() + tuneStart;
  double tuneEnergy = 0;
  for (size_t i = 0; i < window; ++i) tuneEnergy += double(t[i]) * t[i];
  // The tune's first sound is the recording's first sound, give or take a
  // mixing period.
  const size_t reach = 4096;
  size_t best = 0;
  // The positions are unsigned, so the start is clamped at 0 instead of wrapping.
  size_t from = recordStart > reach ? recordStart - reach : 0;
  for (size_t at = from; at <= recordStart + reach && at + window <= recording.mono.size(); ++at) {
    const int16_t* r = recording.mono.data() + at;
    double dot = 0, energy = 0;
    for (size_t i = 0; i < window; ++i) {
      dot += double(r[i]) * t[i];
      energy += double(r[i]) * r[i];
    }
    // Dividing by both energies takes loudness out: the tune at half volume gives 0.5E /
    // sqrt(0.25E * E) = 1. A silent window scores 0, which avoids dividing by zero.
    double c = energy > 0 && tuneEnergy > 0 ? dot / std::sqrt(energy * tuneEnergy) : 0;
    if (c > *score) {
      *score = c;
      best = at;
    }
  }
  return best;
}

}  // namespace gametest
