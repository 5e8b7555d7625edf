// Format conversion of PCM streams by SDL's own SDL_AudioStream: rate,
// sample size and channels. It needs no open device, so every backend's
// mixing converts the same way.
#include <SDL.h>

#include "backend/audio.h"

namespace velmor::backend {

namespace {

// Only 8 selects unsigned bytes; any other size is treated as signed 16-bit in the host's byte
// order.
SDL_AudioFormat SdlFormat(uint16_t bits) { return bits == 8 ? AUDIO_U8 : AUDIO_S16SYS; }

class SdlConverter final : public AudioConverter {
 public:
  // Takes ownership of the stream and frees it on destruction; copying is deleted because two
  // owners would free it twice.
  explicit SdlConverter(SDL_AudioStream* stream) : stream_(stream) {}
  ~SdlConverter() override { SDL_FreeAudioStream(stream_); }
  SdlConverter(const SdlConverter&) = delete;
  SdlConverter& operator=(const SdlConverter&) = delete;

  bool Put(const void* data, size_t bytes) override {
    // SDL takes the length as an int, so a larger block is refused whole before the cast could
    // change its value.
    return bytes <= INT32_MAX && SDL_AudioStreamPut(stream_, data, static_cast<int>(bytes)) == 0;
  }
  size_t Get(void* out, size_t bytes) override {
    // Unlike Put, an oversized request is cut down, and the caller simply gets fewer bytes than
    // asked for.
    if (bytes > INT32_MAX) bytes = INT32_MAX;
    int got = SDL_AudioStreamGet(stream_, out, static_cast<int>(bytes));
    // SDL reports an error as -1, which becomes 0 here: a failure looks the same as no converted
    // data being ready.
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
  size_t Available() override {
    int available = SDL_AudioStreamAvailable(stream_);
    return available > 0 ? static_cast<size_t>(available) : 0;
  }
  // Makes input the stream still holds back for resampling available to Get, whereas Clear
  // discards whatever is pending.
  void Flush() override { SDL_AudioStreamFlush(stream_); }
  void Clear() override { SDL_AudioStreamClear(stream_); }

 private:
  SDL_AudioStream* stream_;
};

}  // namespace

std::unique_ptr<AudioConverter> NewAudioConverter(const AudioFormat& from, const AudioFormat& to) {
  SDL_AudioStream* stream = SDL_NewAudioStream(SdlFormat(from.bits), static_cast<Uint8>(from.channels),
                                               static_cast<int>(from.rate), SdlFormat(to.bits),
                                               static_cast<Uint8>(to.channels), static_cast<int>(to.rate));
  if (stream == nullptr) return nullptr;
  return std::make_unique<SdlConverter>(stream);
}

}  // namespace velmor::backend
