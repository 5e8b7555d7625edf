// An 8-bit DirectDraw surface over a plain byte buffer, for driving the
// software driver through its exports without a display.
#pragma once

#include <cstring>
#include <vector>

#include "ddraw.h"

// Stands in for a DirectDraw surface by serving a byte vector as video memory. GetSurfaceDesc and
// Lock both report the buffer through Describe, so a driver that locks the surface writes straight
// into pixels, which a test then reads back with At. Lock and Unlock also count their calls, so a
// test can check that they balance. Most other operations just return an error code.
class MemorySurface : public IDirectDrawSurface {
 public:
  // The buffer is sized by pitch, not width, so bytes between width and pitch keep the fill value
  // unless something writes past a row's end. pixels is initialised before width_ and pitch_,
  // hence the use of the parameters.
  MemorySurface(int width, int height, int pitch, uint8_t fill = 0xEE)
      : pixels(size_t(pitch) * height, fill), width_(width), height_(height), pitch_(pitch) {}

  std::vector<uint8_t> pixels;
  int locks = 0, unlocks = 0;

  // With a pitch of 176, (5, 2) reads byte 2 * 176 + 5 = 357. An x from width to pitch - 1 reads
  // row padding.
  uint8_t At(int x, int y) const { return pixels[size_t(y) * pitch_ + x]; }
  int Pitch() const { return pitch_; }

  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  // The count is a constant and nothing is deleted, so the object's lifetime stays with whoever
  // created it.
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE) override { return E_NOTIMPL; }
  STDMETHOD(BltFast)(DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Flip)(LPDIRECTDRAWSURFACE, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetAttachedSurface)(LPDDSCAPS, LPDIRECTDRAWSURFACE*) override { return E_NOTIMPL; }
  STDMETHOD(GetCaps)(LPDDSCAPS) override { return E_NOTIMPL; }
  STDMETHOD(GetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(GetDC)(HDC*) override { return E_NOTIMPL; }
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE*) override { return E_FAIL; }
  STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT) override { return E_NOTIMPL; }
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC d) override {
    Describe(d);
    return DD_OK;
  }
  STDMETHOD(IsLost)() override { return DD_OK; }
  // The rectangle is ignored: lpSurface points at the top-left pixel even for a partial lock.
  STDMETHOD(Lock)(LPRECT, LPDDSURFACEDESC d, DWORD, HANDLE) override {
    ++locks;
    Describe(d);
    return DD_OK;
  }
  STDMETHOD(ReleaseDC)(HDC) override { return E_NOTIMPL; }
  STDMETHOD(Restore)() override { return DD_OK; }
  STDMETHOD(SetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE) override { return E_NOTIMPL; }
  STDMETHOD(Unlock)(LPVOID) override {
    ++unlocks;
    return DD_OK;
  }

 private:
  void Describe(LPDDSURFACEDESC d) {
    // Saved first because the memset below would erase the caller's dwSize.
    const DWORD size = d->dwSize;
    std::memset(d, 0, sizeof *d);
    d->dwSize = size;
    d->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    d->dwWidth = DWORD(width_);
    d->dwHeight = DWORD(height_);
    d->lPitch = pitch_;
    // Resizing pixels while a caller holds this pointer could leave it dangling.
    d->lpSurface = pixels.data();
    d->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d->ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    d->ddpfPixelFormat.dwRGBBitCount = 8;
  }
  int width_, height_, pitch_;
};
