// The objects behind the DirectSound interfaces, and the one software mixer
// that plays every secondary buffer of the process into the backend's audio
// device.
//
// Locks, in the order they may be taken:
//   1. the audio device's own lock (a clock-driven device holds it while it
//      calls the mixer; see backend/audio.h),
//   2. Mixer::listLock: the list of buffers; the mixer holds it across one
//      mix, so creating or releasing a buffer waits for at most one mix,
//   3. SoundBuffer's lock: a buffer's position, state and controls; the
//      mixer holds it only to copy the few milliseconds of samples it takes
//      and to note where it is, so Lock, GetCurrentPosition and the other
//      calls never wait for a whole mix.
//   Mixer::openLock guards opening and closing the device and is never held
//   while a mix runs or while calling a device.
// No DirectSound call holds one of these while calling into another area,
// and no area calls DirectSound holding its own lock, so this order stands
// beside the area locks' (common/area_lock.h) without meeting it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "backend/audio.h"
#include "dsound.h"

namespace velmor::dsound {

class SoundBuffer;

// Gains are 16.16 fixed point: 65536 plays a sample as it is.
constexpr int32_t kUnityGain = 65536;
// The gain of an attenuation in hundredths of a decibel (0 or less).
int32_t GainOf(LONG hundredthsOfDecibel);

struct ChannelGains {
  int32_t left = kUnityGain;
  int32_t right = kUnityGain;
  int32_t mono = kUnityGain;  // volume alone, for a one-channel device
};
// Volume and pan as DirectSound gives them (both clamped to their ranges).
ChannelGains GainsOf(LONG volume, LONG pan);

// The process's software mixer and its hold on the audio device, which is
// open while any DirectSound object or buffer exists.
class Mixer {
 public:
  static Mixer& Get();

  // Opens the device for one more user; false when there is none to open.
  bool AddUser();
  void ReleaseUser();

  void Add(SoundBuffer* buffer);
  void Remove(SoundBuffer* buffer);

  // The device's format; valid while the caller is a user.
  backend::AudioFormat Format() const;
  // Brings a clock-driven device up to the present (see AudioDevice).
  void CatchUp();
  // Whether the device is open (some object or buffer exists).
  bool Open();
  // Frames the device has played since it opened.
  uint64_t FramesPlayed() const { return framesPlayed_.load(); }

  // The primary buffer's volume and pan, applied to everything.
  void SetMaster(const ChannelGains& gains);

  // The registered mixing function: fills `frames` device frames.
  static void MixCallback(void* self, const backend::AudioFormat& format, int16_t* out, size_t frames);

 private:
  void Mix(const backend::AudioFormat& format, int16_t* out, size_t frames);

  std::mutex openLock_;
  int users_ = 0;
  backend::AudioDevice* device_ = nullptr;
  backend::AudioFormat format_;

  std::mutex listLock_;
  std::vector<SoundBuffer*> buffers_;
  std::atomic<int32_t> masterLeft_{kUnityGain}, masterRight_{kUnityGain}, masterMono_{kUnityGain};
  std::atomic<uint64_t> framesPlayed_{0};
  // Mixer thread only (under listLock_).
  std::vector<int32_t> sum_;
};

class DirectSoundObject final : public IDirectSound {
 public:
  DirectSoundObject() = default;

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC lpcDSBufferDesc, LPLPDIRECTSOUNDBUFFER lplpDirectSoundBuffer,
                               IUnknown* pUnkOuter) override;
  STDMETHOD(GetCaps)(LPDSCAPS lpDSCaps) override;
  STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD dwLevel) override;

  // 0 until SetCooperativeLevel.
  DWORD Level() const { return level_.load(); }
  // Buffers keep their object alive.
  void AddChild();
  void ReleaseChild();

 private:
  void Delete();
  std::mutex lock_;  // refs_ and children_ together
  ULONG refs_ = 1;
  ULONG children_ = 0;
  std::atomic<DWORD> level_{0};
};

class SoundBuffer final : public IDirectSoundBuffer {
 public:
  // A primary buffer when format is null. Check Valid() afterwards.
  SoundBuffer(DirectSoundObject* owner, DWORD flags, DWORD bytes, const WAVEFORMATEX* format);
  bool Valid() const { return primary_ || data_ != nullptr; }

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetCaps)(LPDSBCAPS lpDSBufferCaps) override;
  STDMETHOD(GetCurrentPosition)(LPDWORD lpdwCurrentPlayCursor, LPDWORD lpdwCurrentWriteCursor) override;
  STDMETHOD(GetFormat)(LPWAVEFORMATEX lpwfxFormat, DWORD dwSizeAllocated, LPDWORD lpdwSizeWritten) override;
  STDMETHOD(GetVolume)(LPLONG lplVolume) override;
  STDMETHOD(GetPan)(LPLONG lplPan) override;
  STDMETHOD(GetFrequency)(LPDWORD lpdwFrequency) override;
  STDMETHOD(GetStatus)(LPDWORD lpdwStatus) override;
  STDMETHOD(Lock)(DWORD dwWriteCursor, DWORD dwWriteBytes, LPVOID* lplpvAudioPtr1, LPDWORD lpdwAudioBytes1,
                  LPVOID* lplpvAudioPtr2, LPDWORD lpdwAudioBytes2, DWORD dwFlags) override;
  STDMETHOD(Play)(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
  STDMETHOD(SetCurrentPosition)(DWORD dwNewPosition) override;
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX lpcfxFormat) override;
  STDMETHOD(SetVolume)(LONG lVolume) override;
  STDMETHOD(SetPan)(LONG lPan) override;
  STDMETHOD(SetFrequency)(DWORD dwFrequency) override;
  STDMETHOD(Stop)() override;
  STDMETHOD(Unlock)(LPVOID lpvAudioPtr1, DWORD dwAudioBytes1, LPVOID lpvAudioPtr2, DWORD dwAudioBytes2) override;

  // Adds this buffer's next `frames` device frames into `sum` (interleaved,
  // device channels), with its gains times the master gains. Mixer thread
  // only, under the mixer's list lock.
  void MixInto(int32_t* sum, size_t frames, const backend::AudioFormat& device, const ChannelGains& master);

 private:
  ~SoundBuffer();
  // Copies up to `bytes` from the read position on, wrapping when looping
  // and stopping at the end otherwise (the buffer then stops). Under lock_.
  size_t Take(uint8_t* out, size_t bytes, bool* ended);
  // Copies `count` bytes from `from` on (no wrap), with silence in place of
  // what is locked. Under lock_.
  void CopyOut(uint8_t* out, DWORD from, size_t count) const;
  // The play cursor: the read position less what the mixer still holds.
  DWORD PlayCursor() const;
  // The mixer drops what it holds of this buffer at its next turn. Under lock_.
  void Discard();
  HRESULT CheckControl(DWORD flag) const;
  // Volume or pan: the control's check, the range, the value, the gains.
  HRESULT SetLevel(DWORD control, LONG value, LONG lowest, LONG highest, LONG SoundBuffer::*field);
  HRESULT GetLevel(DWORD control, LPLONG out, LONG SoundBuffer::*field);

  std::atomic<ULONG> refs_{1};
  DirectSoundObject* const owner_;
  const bool primary_;
  const DWORD flags_;
  WAVEFORMATEX format_{};  // secondary: fixed; primary: what SetFormat asked for
  DWORD size_ = 0;
  uint32_t frameBytes_ = 1;
  std::unique_ptr<uint8_t[]> data_;

  // Under lock_.
  mutable std::mutex lock_;
  bool playing_ = false;
  bool looping_ = false;
  DWORD position_ = 0;  // the mixer's read position
  DWORD pending_ = 0;   // taken by the mixer but not yet played
  DWORD frequency_ = 0;
  LONG volume_ = 0;
  LONG pan_ = 0;
  ChannelGains gains_;
  bool discard_ = false;
  // Regions handed out by Lock and not yet unlocked. The caller may be
  // writing them at any moment, so the mixer never reads them: it plays
  // silence there (what a lock being rewritten holds is not yet sound).
  struct Locked {
    DWORD offset, bytes;  // the first region
    DWORD wrapped;        // bytes of the second region, at the start
  };
  static constexpr size_t kMaxLocks = 16;
  Locked locks_[kMaxLocks] = {};
  size_t lockCount_ = 0;

  // Mixer thread only (under the mixer's list lock).
  std::unique_ptr<backend::AudioConverter> converter_;
  backend::AudioFormat converterFrom_;
  uint64_t convertedIn_ = 0;   // source bytes put into the converter since it was cleared
  uint64_t convertedOut_ = 0;  // device bytes taken out of it
  std::vector<uint8_t> taken_;
  std::vector<int16_t> converted_;
};

// The checks every PCM format of this device passes: 1 or 2 channels of 8 or
// 16 bits, a rate in the DirectSound range and a matching block alignment.
// Reads only the first 16 bytes.
bool SupportedFormat(const WAVEFORMATEX& format);

}  // namespace velmor::dsound
