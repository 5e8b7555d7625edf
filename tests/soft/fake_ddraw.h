// Fake DirectDraw objects for driving the software driver through its exports:
// an 8-bit surface over a byte buffer with guard bytes around it (so a write
// outside the surface shows), and a palette; both can be told to fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw.h"

namespace softtest {

// A stray write shows only when it stores a different value, so a test that relies on the guards
// must not draw in this colour.
inline constexpr uint8_t kGuard = 0xA5;
// Applies to each side, so a surface allocates 8192 bytes on top of pitch times height.
inline constexpr size_t kGuardBytes = 4096;

// Release only counts down and never deletes, so a test can own the object directly and still read
// `refs` afterwards.
class FakePalette : public IDirectDrawPalette {
 public:
  PALETTEENTRY entries[256] = {};
  bool failGetEntries = false;
  int getEntriesCalls = 0;
  // Flags and base start at 99 so that a recorded 0 proves a call was made with 0.
  DWORD lastFlags = 99, lastBase = 99, lastCount = 0;

  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(GetCaps)(LPDWORD) override { return E_NOTIMPL; }
  // The call is counted and its arguments are recorded before the failure switch is looked at, so
  // a failing call can be examined too.
  STDMETHOD(GetEntries)(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY out) override {
    ++getEntriesCalls;
    lastFlags = flags;
    lastBase = base;
    lastCount = count;
    if (failGetEntries) return DDERR_GENERIC;
    // The copy stops at entry 255: base 250 with count 10 writes six entries, leaves the other
    // four alone and still succeeds.
    for (DWORD i = 0; i < count && base + i < 256; ++i) out[i] = entries[base + i];
    return DD_OK;
  }
  STDMETHOD(SetEntries)(DWORD, DWORD, DWORD, LPPALETTEENTRY) override { return E_NOTIMPL; }
  // Starts with the creator's own reference; balanced AddRef and Release calls bring it back to 1.
  ULONG refs = 1;
};

class FakeSurface : public IDirectDrawSurface {
 public:
  // A pitch of 0 means rows without padding. The whole buffer starts as guard bytes and the pixel
  // area is then filled over it. For 8 x 1000 with pitch 13 that area is 13000 bytes, and the
  // padding in each row counts as pixels, not as guard.
  FakeSurface(int width, int height, int pitch = 0, uint8_t fill = 0)
      : width_(width), height_(height), pitch_(pitch == 0 ? width : pitch),
        buffer_(kGuardBytes * 2 + size_t(pitch_) * height, kGuard) {
    std::memset(Pixels(), fill, size_t(pitch_) * height_);
  }

  bool failDesc = false, failLock = false, failUnlock = false;
  IDirectDrawPalette* attached = nullptr;
  int locks = 0, unlocks = 0, descs = 0;
  // Starts non-null so that an unlock with a null pointer can be told from no unlock at all.
  void* lastUnlock = reinterpret_cast<void*>(1);
  DWORD lastLockFlags = 0;
  // A negative value reports the real size, while 0 is reported as it stands; the buffer itself
  // never changes.
  int reportWidth = -1, reportHeight = -1;  // override what descriptions report

  uint8_t* Pixels() { return buffer_.data() + kGuardBytes; }
  int Pitch() const { return pitch_; }
  // With x from the width up to pitch - 1 this reads the padding after a row.
  uint8_t At(int x, int y) { return Pixels()[size_t(y) * pitch_ + x]; }
  void Fill(uint8_t v) { std::memset(Pixels(), v, size_t(pitch_) * height_); }
  bool GuardsIntact() const {
    // Walks both guard zones at once, the front one forwards and the back one from the last byte
    // inwards.
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (buffer_[i] != kGuard || buffer_[buffer_.size() - 1 - i] != kGuard) return false;
    return true;
  }
  // Rows of the surface as text: '.' for `background`, the hex digit of a
  // value below 16, '#' for anything else.
  std::vector<std::string> Picture(int w = -1, int h = -1, uint8_t background = 0) {
    if (w < 0) w = width_;
    if (h < 0) h = height_;
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
      std::string r;
      for (int x = 0; x < w; ++x) {
        const uint8_t v = At(x, y);
        // The background is tested first: with background 4, a 4 prints as '.' and a 0 prints as
        // '0'.
        r += v == background ? '.' : (v < 16 ? "0123456789abcdef"[v] : '#');
      }
      rows.push_back(r);
    }
    return rows;
  }

  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE) override { return E_NOTIMPL; }
  STDMETHOD(BltFast)(DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Flip)(LPDIRECTDRAWSURFACE, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetAttachedSurface)(LPDDSCAPS, LPDIRECTDRAWSURFACE*) override { return E_NOTIMPL; }
  STDMETHOD(GetCaps)(LPDDSCAPS) override { return E_NOTIMPL; }
  STDMETHOD(GetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(GetDC)(HDC*) override { return E_NOTIMPL; }
  // The caller receives a reference of its own and must release it; on failure `out` is not
  // written.
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE* out) override {
    if (attached == nullptr) return DDERR_GENERIC;
    attached->AddRef();
    *out = attached;
    return DD_OK;
  }
  STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT) override { return E_NOTIMPL; }
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC d) override {
    ++descs;
    // The caller must set dwSize beforehand; a refused call still counts in `descs`.
    if (d == nullptr || d->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    if (failDesc) return DDERR_GENERIC;
    Describe(d);
    return DD_OK;
  }
  STDMETHOD(IsLost)() override { return DD_OK; }
  // Accepts only locks of the whole surface. Flags are recorded even when the lock fails, but
  // `locks` counts successes alone, so comparing it with `unlocks` shows whether they balance.
  STDMETHOD(Lock)(LPRECT rect, LPDDSURFACEDESC d, DWORD flags, HANDLE) override {
    lastLockFlags = flags;
    if (rect != nullptr || d == nullptr || d->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    if (failLock) return DDERR_SURFACELOST;
    ++locks;
    Describe(d);
    return DD_OK;
  }
  STDMETHOD(ReleaseDC)(HDC) override { return E_NOTIMPL; }
  STDMETHOD(Restore)() override { return DD_OK; }
  STDMETHOD(SetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE) override { return E_NOTIMPL; }
  // The pointer is recorded before a forced failure and is not compared with Pixels(); that is
  // left to the test.
  STDMETHOD(Unlock)(LPVOID p) override {
    lastUnlock = p;
    if (failUnlock) return DDERR_GENERIC;
    ++unlocks;
    return DD_OK;
  }
  ULONG refs = 1;

 private:
  // Clears the structure first, so dwSize has to be written again. Pitch and address stay the real
  // ones even when the reported size is overridden.
  void Describe(LPDDSURFACEDESC d) {
    std::memset(d, 0, sizeof *d);
    d->dwSize = sizeof *d;
    d->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    d->dwWidth = DWORD(reportWidth >= 0 ? reportWidth : width_);
    d->dwHeight = DWORD(reportHeight >= 0 ? reportHeight : height_);
    d->lPitch = pitch_;
    d->lpSurface = Pixels();
    d->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d->ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    d->ddpfPixelFormat.dwRGBBitCount = 8;
  }
  // `pitch_` must stay declared before `buffer_`: members are initialized in declaration order and
  // the buffer size is computed from the pitch.
  int width_, height_, pitch_;
  std::vector<uint8_t> buffer_;
};

}  // namespace softtest
