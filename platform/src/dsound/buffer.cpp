// Sound buffers: the samples of a secondary buffer, its cursors, play state
// and controls; the primary buffer as the device's format and master volume.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/faults.h"
#include "dsound/dsound_internal.h"

namespace velmor::dsound {

int32_t GainOf(LONG hundredths) {
  if (hundredths <= DSBVOLUME_MIN) return 0;
  if (hundredths >= 0) return kUnityGain;
  // Hundredths of a decibel: amplitude 10^(dB / 20).
  return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, hundredths / 2000.0)));
}

ChannelGains GainsOf(LONG volume, LONG pan) {
  volume = std::clamp<LONG>(volume, DSBVOLUME_MIN, DSBVOLUME_MAX);
  pan = std::clamp<LONG>(pan, DSBPAN_LEFT, DSBPAN_RIGHT);
  // Pan attenuates the side it leans away from, by as much as it leans.
  ChannelGains g;
  g.left = GainOf(volume - (pan > 0 ? pan : 0));
  g.right = GainOf(volume + (pan < 0 ? pan : 0));
  g.mono = GainOf(volume);
  return g;
}

namespace {

bool Forced(const char* call, HRESULT* hr) {
  int64_t forced = 0;
  if (!ShouldFail(call, &forced)) return false;
  *hr = static_cast<HRESULT>(forced);
  return true;
}

// The primary buffer's nominal size: one second of the device's output.
DWORD PrimarySize() {
  backend::AudioFormat f = Mixer::Get().Format();
  return f.rate * f.FrameBytes();
}

// A caller's PCM format as this buffer keeps it. Only its first 16 bytes
// are read: cbSize may lie beyond what the caller gave.
WAVEFORMATEX PcmFormat(const WAVEFORMATEX& given) {
  WAVEFORMATEX f{};
  std::memcpy(&f, &given, sizeof(PCMWAVEFORMAT));
  f.cbSize = 0;
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

WAVEFORMATEX DeviceWaveFormat() {
  backend::AudioFormat f = Mixer::Get().Format();
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.rate;
  w.wBitsPerSample = f.bits;
  w.nBlockAlign = static_cast<WORD>(f.FrameBytes());
  w.nAvgBytesPerSec = f.rate * f.FrameBytes();
  return w;
}

}  // namespace

SoundBuffer::SoundBuffer(DirectSoundObject* owner, DWORD flags, DWORD bytes, const WAVEFORMATEX* format)
    : owner_(owner), primary_(format == nullptr), flags_(flags) {
  owner_->AddChild();
  if (primary_) {
    format_ = DeviceWaveFormat();
    size_ = PrimarySize();
    return;
  }
  format_ = PcmFormat(*format);
  frameBytes_ = format_.nBlockAlign;
  // Whole frames: a size between two frames is rounded up to the next.
  size_ = (bytes + frameBytes_ - 1) / frameBytes_ * frameBytes_;
  frequency_ = format_.nSamplesPerSec;
  data_.reset(new (std::nothrow) uint8_t[size_]);
  if (data_ == nullptr) return;
  // Silence: unsigned 8-bit samples rest at 128.
  std::memset(data_.get(), format_.wBitsPerSample == 8 ? 0x80 : 0, size_);
  Mixer::Get().Add(this);
}

SoundBuffer::~SoundBuffer() { owner_->ReleaseChild(); }

HRESULT SoundBuffer::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DSERR_INVALIDPARAM;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
    AddRef();
    *ppvObj = static_cast<IDirectSoundBuffer*>(this);
    return S_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG SoundBuffer::AddRef() { return ++refs_; }

ULONG SoundBuffer::Release() {
  ULONG now = refs_.load();
  do {
    if (now == 0) return 0;  // an extra Release: ignore rather than free twice
  } while (!refs_.compare_exchange_weak(now, now - 1));
  if (now != 1) return now - 1;
  if (!primary_ && data_ != nullptr) {
    // What was due before the release is still heard.
    Mixer::Get().CatchUp();
    Mixer::Get().Remove(this);
  }
  delete this;
  return 0;
}

HRESULT SoundBuffer::CheckControl(DWORD flag) const { return (flags_ & flag) != 0 ? DS_OK : DSERR_CONTROLUNAVAIL; }

DWORD SoundBuffer::PlayCursor() const {
  if (size_ == 0) return 0;
  DWORD back = std::min(pending_, size_);
  return position_ >= back ? position_ - back : position_ + size_ - back;
}

void SoundBuffer::Discard() {
  position_ = PlayCursor();
  pending_ = 0;
  discard_ = true;
}

HRESULT SoundBuffer::GetCaps(LPDSBCAPS caps) {
  if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  caps->dwFlags = (flags_ & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = size_;
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write) {
  if (play == nullptr && write == nullptr) return DSERR_INVALIDPARAM;
  Mixer::Get().CatchUp();
  if (primary_) {
    // Counted in the device's frames, whatever format SetFormat asked for.
    const uint64_t frame = Mixer::Get().Format().FrameBytes();
    DWORD at = size_ == 0 ? 0 : static_cast<DWORD>(Mixer::Get().FramesPlayed() * frame % size_);
    if (play != nullptr) *play = at;
    if (write != nullptr) *write = at;
    return DS_OK;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (play != nullptr) *play = PlayCursor();
  if (write != nullptr) *write = position_;
  return DS_OK;
}

HRESULT SoundBuffer::GetFormat(LPWAVEFORMATEX out, DWORD allocated, LPDWORD written) {
  if (out == nullptr) {
    if (written == nullptr) return DSERR_INVALIDPARAM;
    *written = sizeof(WAVEFORMATEX);
    return DS_OK;
  }
  if (allocated < sizeof(PCMWAVEFORMAT)) return DSERR_INVALIDPARAM;
  DWORD copied = std::min<DWORD>(allocated, sizeof(WAVEFORMATEX));
  std::lock_guard<std::mutex> hold(lock_);
  std::memcpy(out, &format_, copied);
  if (written != nullptr) *written = copied;
  return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LPLONG out) { return GetLevel(DSBCAPS_CTRLVOLUME, out, &SoundBuffer::volume_); }

HRESULT SoundBuffer::GetPan(LPLONG out) { return GetLevel(DSBCAPS_CTRLPAN, out, &SoundBuffer::pan_); }

HRESULT SoundBuffer::GetFrequency(LPDWORD out) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  if (primary_) return DSERR_CONTROLUNAVAIL;
  if (HRESULT hr = CheckControl(DSBCAPS_CTRLFREQUENCY); hr != DS_OK) return hr;
  std::lock_guard<std::mutex> hold(lock_);
  *out = frequency_;
  return DS_OK;
}

HRESULT SoundBuffer::GetStatus(LPDWORD out) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  Mixer::Get().CatchUp();
  std::lock_guard<std::mutex> hold(lock_);
  *out = 0;
  if (playing_) *out = DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD cursor, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                          DWORD flags) {
  HRESULT forced;
  if (Forced("IDirectSoundBuffer::Lock", &forced)) return forced;
  if (ptr1 == nullptr || bytes1 == nullptr || (ptr2 == nullptr) != (bytes2 == nullptr)) return DSERR_INVALIDPARAM;
  if ((flags & ~(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)) != 0) return DSERR_INVALIDPARAM;
  // The device's own samples are not offered for writing.
  if (primary_) return DSERR_PRIOLEVELNEEDED;
  // Whatever was due is played before the caller can write over it.
  Mixer::Get().CatchUp();
  std::lock_guard<std::mutex> hold(lock_);
  if ((flags & DSBLOCK_FROMWRITECURSOR) != 0) cursor = position_;
  if ((flags & DSBLOCK_ENTIREBUFFER) != 0) bytes = size_;
  if (bytes == 0 || bytes > size_ || cursor >= size_) return DSERR_INVALIDPARAM;
  // Locks are kept until unlocked; a caller holding this many is not
  // unlocking them.
  if (lockCount_ == kMaxLocks) return DSERR_INVALIDCALL;
  DWORD first = std::min(bytes, size_ - cursor);
  DWORD rest = ptr2 != nullptr ? bytes - first : 0;
  locks_[lockCount_++] = Locked{cursor, first, rest};
  *ptr1 = data_.get() + cursor;
  *bytes1 = first;
  if (ptr2 != nullptr) {
    *ptr2 = rest != 0 ? data_.get() : nullptr;
    *bytes2 = rest;
  }
  return DS_OK;
}

HRESULT SoundBuffer::Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) {
  if (primary_) return DSERR_INVALIDCALL;
  // Only regions as Lock gave them come back, with at most the bytes it
  // gave (the bytes written).
  const auto begin = reinterpret_cast<uintptr_t>(data_.get());
  const auto p1 = reinterpret_cast<uintptr_t>(ptr1);
  if (ptr1 == nullptr || p1 < begin || p1 - begin >= size_) return DSERR_INVALIDPARAM;
  if (ptr2 != nullptr ? ptr2 != data_.get() : bytes2 != 0) return DSERR_INVALIDPARAM;
  const DWORD offset = static_cast<DWORD>(p1 - begin);
  // The buffer's lock also orders the caller's writes before the mixer's
  // next reads.
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < lockCount_; ++i) {
    const Locked& l = locks_[i];
    if (l.offset != offset || bytes1 > l.bytes || bytes2 > l.wrapped) continue;
    locks_[i] = locks_[--lockCount_];
    return DS_OK;
  }
  return DSERR_INVALIDPARAM;
}

HRESULT SoundBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
  HRESULT forced;
  if (Forced("IDirectSoundBuffer::Play", &forced)) return forced;
  if (reserved != 0 || priority != 0 || (flags & ~DSBPLAY_LOOPING) != 0) return DSERR_INVALIDPARAM;
  if (owner_->Level() == 0) return DSERR_PRIOLEVELNEEDED;
  if (primary_ && (flags & DSBPLAY_LOOPING) == 0) return DSERR_INVALIDPARAM;
  Mixer::Get().CatchUp();
  std::lock_guard<std::mutex> hold(lock_);
  // Already playing: it goes on, with the new flags.
  playing_ = true;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT SoundBuffer::Stop() {
  Mixer::Get().CatchUp();
  std::lock_guard<std::mutex> hold(lock_);
  if (!primary_) {
    // A buffer that ended by itself keeps its position (the start) and only
    // loses the last frames its converter still held.
    if (playing_) {
      Discard();
    } else {
      discard_ = true;
    }
  }
  playing_ = false;
  return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD at) {
  if (primary_) return DSERR_INVALIDCALL;
  if (at >= size_) return DSERR_INVALIDPARAM;
  Mixer::Get().CatchUp();
  std::lock_guard<std::mutex> hold(lock_);
  Discard();
  // Frames are played whole.
  position_ = at - at % frameBytes_;
  return DS_OK;
}

HRESULT SoundBuffer::SetFormat(LPCWAVEFORMATEX format) {
  // A secondary buffer's format is fixed at creation.
  if (!primary_) return DSERR_INVALIDCALL;
  if (format == nullptr) return DSERR_INVALIDPARAM;
  if (owner_->Level() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  if (!SupportedFormat(*format)) return DSERR_BADFORMAT;
  // The device keeps its own format; the mixer converts every buffer into
  // it, as DirectSound does when the hardware lacks the asked one.
  std::lock_guard<std::mutex> hold(lock_);
  format_ = PcmFormat(*format);
  return DS_OK;
}

HRESULT SoundBuffer::SetLevel(DWORD control, LONG value, LONG lowest, LONG highest, LONG SoundBuffer::*field) {
  if (HRESULT hr = CheckControl(control); hr != DS_OK) return hr;
  if (value < lowest || value > highest) return DSERR_INVALIDPARAM;
  Mixer::Get().CatchUp();
  std::lock_guard<std::mutex> hold(lock_);
  this->*field = value;
  gains_ = GainsOf(volume_, pan_);
  if (primary_) Mixer::Get().SetMaster(gains_);
  return DS_OK;
}

HRESULT SoundBuffer::GetLevel(DWORD control, LPLONG out, LONG SoundBuffer::*field) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  if (HRESULT hr = CheckControl(control); hr != DS_OK) return hr;
  std::lock_guard<std::mutex> hold(lock_);
  *out = this->*field;
  return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
  return SetLevel(DSBCAPS_CTRLVOLUME, volume, DSBVOLUME_MIN, DSBVOLUME_MAX, &SoundBuffer::volume_);
}

HRESULT SoundBuffer::SetPan(LONG pan) {
  return SetLevel(DSBCAPS_CTRLPAN, pan, DSBPAN_LEFT, DSBPAN_RIGHT, &SoundBuffer::pan_);
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
  if (primary_) return DSERR_CONTROLUNAVAIL;
  if (HRESULT hr = CheckControl(DSBCAPS_CTRLFREQUENCY); hr != DS_OK) return hr;
  if (frequency == DSBFREQUENCY_ORIGINAL) frequency = format_.nSamplesPerSec;
  if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  Mixer::Get().CatchUp();
  std::lock_guard<std::mutex> hold(lock_);
  // The mixer notices the new rate at its next turn.
  frequency_ = frequency;
  return DS_OK;
}

}  // namespace velmor::dsound
