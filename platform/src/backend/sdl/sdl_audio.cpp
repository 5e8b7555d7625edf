// The SDL2 audio device: a real sound card (or whatever SDL_AUDIODRIVER
// names, such as its "disk" driver). SDL asks for samples from its own
// thread; the sound layer's mixer fills them there and the capture gets a
// copy. The device plays 16-bit stereo at 44.1 kHz, or at the rate the
// hardware prefers, so that SDL converts nothing on its side.
#include <SDL.h>

#include <mutex>

#include "backend/audio.h"

namespace velmor::backend {

namespace {

class SdlAudio final : public AudioDevice {
 public:
  bool Open(AudioMixFunction mix, void* context, AudioFormat* format) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (device_ != 0) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;  // about 23 ms a callback
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    mix_ = mix;
    context_ = context;
    // Before the device starts calling back.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    format_ = AudioFormat{static_cast<uint32_t>(have.freq), have.channels, 16};
    *format = format_;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Close() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (device_ == 0) return;
    // Returns after a callback under way has ended.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // SDL asks for samples as it plays them.
  void CatchUp() override {}

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int len) {
    auto* device = static_cast<SdlAudio*>(self);
    // Set before the device was unpaused, and unchanged until it is closed.
    const AudioFormat format = device->format_;
    size_t frames = static_cast<size_t>(len) / format.FrameBytes();
    auto* out = reinterpret_cast<int16_t*>(stream);
    device->mix_(device->context_, format, out, frames);
    CaptureAudio(format, out, frames);
  }

  std::mutex lock_;  // opening and closing
  SDL_AudioDeviceID device_ = 0;
  AudioMixFunction mix_ = nullptr;
  void* context_ = nullptr;
  AudioFormat format_;
};

}  // namespace

AudioDevice* SdlAudioDevice() {
  static auto* device = new SdlAudio;  // outlives the program's static objects
  return device;
}

}  // namespace velmor::backend
