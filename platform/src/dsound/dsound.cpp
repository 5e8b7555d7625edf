// The DirectSound object: the device's creation and capabilities, the
// cooperative level, and the factory of sound buffers.
#include <cstring>
#include <new>

#include "common/faults.h"
#include "common/testing_export.h"
#include "dsound/dsound_internal.h"
#include "windows.h"

// Interface identifiers, as the API publishes them.
const IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

namespace velmor::dsound {

namespace {

bool Forced(const char* call, HRESULT* hr) {
  int64_t forced = 0;
  if (!ShouldFail(call, &forced)) return false;
  *hr = static_cast<HRESULT>(forced);
  return true;
}

constexpr DWORD kKnownBufferFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE |
                                    DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STICKYFOCUS |
                                    DSBCAPS_GLOBALFOCUS;

// Every buffer is mixed in software: hardware buffers, 3D sound and
// position notification are not offered.
constexpr DWORD kUnsupportedBufferFlags = DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLPOSITIONNOTIFY;

HRESULT CheckDescription(const DSBUFFERDESC& desc) {
  if (desc.dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  if ((desc.dwFlags & ~kKnownBufferFlags) != 0 || desc.dwReserved != 0) return DSERR_INVALIDPARAM;
  if ((desc.dwFlags & DSBCAPS_LOCHARDWARE) != 0 && (desc.dwFlags & DSBCAPS_LOCSOFTWARE) != 0) return DSERR_INVALIDPARAM;
  if ((desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
    // The primary buffer is the device's: it has no size or format of its own
    // to ask for, and its rate is the device's.
    if (desc.dwBufferBytes != 0 || desc.lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
    if ((desc.dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC)) != 0) return DSERR_INVALIDPARAM;
  } else {
    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    if (desc.lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
    if (!SupportedFormat(*desc.lpwfxFormat)) return DSERR_BADFORMAT;
  }
  if ((desc.dwFlags & kUnsupportedBufferFlags) != 0) return DSERR_UNSUPPORTED;
  return DS_OK;
}

}  // namespace

bool SupportedFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  // The mixer steps whole frames; nAvgBytesPerSec is derived and not relied on.
  return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// Mixer: the device ----------------------------------------------------------------------

Mixer& Mixer::Get() {
  // Never destroyed: a program's static objects may release sound objects
  // after this library's statics would be gone, and the device's thread may
  // still be calling in.
  static auto* mixer = new Mixer;
  return *mixer;
}

bool Mixer::AddUser() {
  std::lock_guard<std::mutex> hold(openLock_);
  if (users_ == 0) {
    backend::AudioDevice* device = backend::CurrentAudioDevice();
    backend::AudioFormat format;
    if (device == nullptr || !device->Open(&Mixer::MixCallback, this, &format)) return false;
    device_ = device;
    format_ = format;
    framesPlayed_.store(0);
    SetMaster(ChannelGains{});
  }
  ++users_;
  return true;
}

void Mixer::ReleaseUser() {
  std::lock_guard<std::mutex> hold(openLock_);
  if (users_ == 0 || --users_ != 0) return;
  // Close waits for a mix under way; the mix takes only listLock_.
  device_->Close();
  device_ = nullptr;
}

backend::AudioFormat Mixer::Format() const { return format_; }

bool Mixer::Open() {
  std::lock_guard<std::mutex> hold(openLock_);
  return users_ != 0;
}

void Mixer::CatchUp() {
  backend::AudioDevice* device;
  {
    std::lock_guard<std::mutex> hold(openLock_);
    device = device_;
  }
  // The caller is a user, so the device stays open meanwhile.
  if (device != nullptr) device->CatchUp();
}

void Mixer::Add(SoundBuffer* buffer) {
  std::lock_guard<std::mutex> hold(listLock_);
  buffers_.push_back(buffer);
}

void Mixer::Remove(SoundBuffer* buffer) {
  std::lock_guard<std::mutex> hold(listLock_);
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i] == buffer) {
      buffers_.erase(buffers_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void Mixer::SetMaster(const ChannelGains& gains) {
  masterLeft_.store(gains.left);
  masterRight_.store(gains.right);
  masterMono_.store(gains.mono);
}

// The DirectSound object ---------------------------------------------------------------------

HRESULT DirectSoundObject::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DSERR_INVALIDPARAM;
  if (riid == IID_IUnknown || riid == IID_IDirectSound) {
    AddRef();
    *ppvObj = static_cast<IDirectSound*>(this);
    return S_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG DirectSoundObject::AddRef() {
  std::lock_guard<std::mutex> hold(lock_);
  return ++refs_;
}

ULONG DirectSoundObject::Release() {
  ULONG left;
  bool unused;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (refs_ == 0) return 0;  // an extra Release: ignore rather than free twice
    left = --refs_;
    unused = refs_ == 0 && children_ == 0;
  }
  if (unused) Delete();
  return left;
}

void DirectSoundObject::AddChild() {
  std::lock_guard<std::mutex> hold(lock_);
  ++children_;
}

void DirectSoundObject::ReleaseChild() {
  bool unused;
  {
    std::lock_guard<std::mutex> hold(lock_);
    --children_;
    unused = refs_ == 0 && children_ == 0;
  }
  if (unused) Delete();
}

// Only the one call that dropped the last reference or child gets here.
void DirectSoundObject::Delete() {
  delete this;
  Mixer::Get().ReleaseUser();
}

HRESULT DirectSoundObject::GetCaps(LPDSCAPS caps) {
  if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  std::memset(caps, 0, sizeof(DSCAPS));
  caps->dwSize = sizeof(DSCAPS);
  // A software mixer: every PCM format at any rate in range, no hardware
  // buffers and no hardware memory.
  caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                  DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                  DSCAPS_SECONDARY16BIT;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

HRESULT DirectSoundObject::SetCooperativeLevel(HWND hwnd, DWORD dwLevel) {
  HRESULT forced;
  if (Forced("IDirectSound::SetCooperativeLevel", &forced)) return forced;
  if (dwLevel < DSSCL_NORMAL || dwLevel > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  if (hwnd == nullptr || (hwnd != GetDesktopWindow() && !IsWindow(hwnd))) return DSERR_INVALIDPARAM;
  // Writing the primary buffer directly would bypass the mixer that every
  // other buffer of the process goes through.
  if (dwLevel == DSSCL_WRITEPRIMARY) return DSERR_UNSUPPORTED;
  level_.store(dwLevel);
  return DS_OK;
}

HRESULT DirectSoundObject::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown* pUnkOuter) {
  HRESULT forced;
  if (Forced("CreateSoundBuffer", &forced)) {
    if (out != nullptr) *out = nullptr;
    return forced;
  }
  if (out == nullptr || desc == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
  HRESULT checked = CheckDescription(*desc);
  if (checked != DS_OK) return checked;
  auto* buffer = new (std::nothrow) SoundBuffer(this, desc->dwFlags, desc->dwBufferBytes, desc->lpwfxFormat);
  if (buffer == nullptr) return DSERR_OUTOFMEMORY;
  if (!buffer->Valid()) {
    buffer->Release();
    return DSERR_OUTOFMEMORY;
  }
  *out = buffer;
  return DS_OK;
}

}  // namespace velmor::dsound

HRESULT WINAPI DirectSoundCreate(LPGUID lpGuid, LPDIRECTSOUND* ppDS, IUnknown* pUnkOuter) {
  int64_t forced = 0;
  if (velmor::ShouldFail("DirectSoundCreate", &forced)) {
    if (ppDS != nullptr) *ppDS = nullptr;
    return static_cast<HRESULT>(forced);
  }
  if (ppDS == nullptr) return DSERR_INVALIDPARAM;
  *ppDS = nullptr;
  if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
  // There is one device and no enumeration, so no GUID names a device.
  if (lpGuid != nullptr && *lpGuid != GUID{}) return DSERR_NODRIVER;
  auto& mixer = velmor::dsound::Mixer::Get();
  if (!mixer.AddUser()) return DSERR_NODRIVER;
  auto* object = new (std::nothrow) velmor::dsound::DirectSoundObject();
  if (object == nullptr) {
    mixer.ReleaseUser();
    return DSERR_OUTOFMEMORY;
  }
  *ppDS = object;
  return DS_OK;
}

namespace velmor::testing {

VELMOR_TESTING_API bool AudioDeviceOpen() { return velmor::dsound::Mixer::Get().Open(); }

}  // namespace velmor::testing
