// Small sound fixtures: RIFF WAVE images built chunk by chunk (so that a
// test can lay out any malformed file), and sample patterns whose frames are
// never zero and tell their own position, so that a capture can be matched
// byte for byte and silence told apart from sound.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velmor::test {

struct Chunk {
  std::string id;     // four characters
  std::string bytes;  // the chunk's data, without the pad byte
};

inline void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

inline void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A format chunk's data: 16 bytes, or 18 with a zero extra size.
inline std::string FormatBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool withExtra = true) {
  std::string f;
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  Put16(&f, tag);
  Put16(&f, channels);
  Put32(&f, rate);
  Put32(&f, rate * align);
  Put16(&f, align);
  Put16(&f, bits);
  if (withExtra) Put16(&f, 0);
  return f;
}

// "RIFF", the size, the form type and the chunks, each padded to even size.
inline std::string RiffImage(const std::vector<Chunk>& chunks, const std::string& form = "WAVE") {
  std::string body = form;
  for (const Chunk& c : chunks) {
    body += c.id.substr(0, 4);
    Put32(&body, static_cast<uint32_t>(c.bytes.size()));
    body += c.bytes;
    if (c.bytes.size() % 2 != 0) body.push_back('\0');
  }
  std::string image = "RIFF";
  Put32(&image, static_cast<uint32_t>(body.size()));
  return image + body;
}

inline std::string Bytes(const std::vector<int16_t>& samples) {
  std::string s(samples.size() * 2, '\0');
  std::memcpy(s.data(), samples.data(), s.size());
  return s;
}

// `frames` stereo frames; sample i holds a value derived from i and `seed`
// that is never zero and repeats only after tens of thousands of samples.
inline std::vector<int16_t> Pattern(size_t frames, uint32_t seed = 1, uint16_t channels = 2) {
  std::vector<int16_t> s(frames * channels);
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t v = static_cast<uint32_t>((i * 2654435761u + seed * 40503u) >> 8) % 30000u + 1u;
    s[i] = static_cast<int16_t>(i % 2 == 0 ? v : -static_cast<int32_t>(v));
  }
  return s;
}

// A PCM WAV file image of 16-bit samples at `rate`.
inline std::string WavImage(const std::vector<int16_t>& samples, uint32_t rate = 22050, uint16_t channels = 2) {
  return RiffImage({{"fmt ", FormatBytes(1, channels, rate, 16)}, {"data", Bytes(samples)}});
}

}  // namespace velmor::test
