// The objects behind the DirectDraw interfaces. All DirectDraw state of the
// process is guarded by one recursive lock: blits touch two surfaces at once,
// and the backend reads the visible surface and its palette from its own
// thread, so per-object locks would only add lock-order rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/area_lock.h"
#include "ddraw.h"

namespace velmor::ddraw {

using velmor::AreaLock;

// Between GDI's lock and user's in the order of common/area_lock.h.
AreaLock& StateLock();

// Device contexts on surfaces belong to GDI, which registers how to open and
// close one when the library loads. Called without the DirectDraw lock.
struct SurfaceDCProvider {
  HDC (*open)(uint8_t* pixels, int width, int height, LONG pitch, int bitsPerPixel, const PALETTEENTRY* palette);
  bool (*close)(HDC dc);
};
void RegisterSurfaceDCProvider(const SurfaceDCProvider& provider);

// Drops one COM reference of a palette or surface and gives the count left. An extra
// Release (none left) is ignored rather than freeing twice. True when this call dropped
// the last reference, so the caller deletes the object.
inline bool DropReference(std::atomic<ULONG>& refs, ULONG* left) {
  ULONG now = refs.load();
  do {
    if (now == 0) {
      *left = 0;
      return false;
    }
  } while (!refs.compare_exchange_weak(now, now - 1));
  *left = now - 1;
  return now == 1;
}

class DirectDrawObject;
class Palette;

// Every object keeps its DirectDraw object alive (an internal count, not the
// COM one) so that a client releasing the DirectDraw object before its
// surfaces never leaves them pointing at freed memory.
class DirectDrawObject final : public IDirectDraw {
 public:
  DirectDrawObject();

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(CreatePalette)(DWORD dwFlags, LPPALETTEENTRY lpColorTable, LPDIRECTDRAWPALETTE* lplpDDPalette,
                           IUnknown* pUnkOuter) override;
  STDMETHOD(CreateSurface)(LPDDSURFACEDESC lpDDSurfaceDesc, LPDIRECTDRAWSURFACE* lplpDDSurface,
                           IUnknown* pUnkOuter) override;
  STDMETHOD(FlipToGDISurface)() override;
  STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC lpDDSurfaceDesc) override;
  STDMETHOD(RestoreDisplayMode)() override;
  STDMETHOD(SetCooperativeLevel)(HWND hWnd, DWORD dwFlags) override;
  STDMETHOD(SetDisplayMode)(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP) override;

  void AddChild();
  void ReleaseChild();

  // Cooperative level of this object (under StateLock).
  bool levelSet = false;
  bool exclusive = false;
  HWND window = nullptr;

 private:
  void DeleteIfUnused();
  // Why this object may not set that mode now; DD_OK when it may (under StateLock).
  HRESULT ModeRefusal(DWORD width, DWORD height, DWORD bpp) const;
  std::atomic<ULONG> refs_{1};
  ULONG children_ = 0;  // under StateLock
};

class Palette final : public IDirectDrawPalette {
 public:
  Palette(DirectDrawObject* owner, DWORD caps, const PALETTEENTRY* entries);

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetCaps)(LPDWORD lpdwCaps) override;
  STDMETHOD(GetEntries)(DWORD dwFlags, DWORD dwBase, DWORD dwNumEntries, LPPALETTEENTRY lpEntries) override;
  STDMETHOD(SetEntries)(DWORD dwFlags, DWORD dwStartingEntry, DWORD dwCount, LPPALETTEENTRY lpEntries) override;

  // Copy of the 256 entries (under StateLock), for blits to the display.
  const PALETTEENTRY* Entries() const { return entries_; }
  // Number of primary surfaces this palette is attached to (under StateLock).
  int primaryUses = 0;
  // Bumped on every change so that a presenter can tell when to re-read.
  std::atomic<uint32_t> version{0};

 private:
  ~Palette();
  std::atomic<ULONG> refs_{1};
  DirectDrawObject* owner_;
  DWORD caps_;
  PALETTEENTRY entries_[256];
};

class Surface final : public IDirectDrawSurface {
 public:
  // Allocates the pixels; check Valid() afterwards (allocation may fail).
  Surface(DirectDrawObject* owner, DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD caps);
  bool Valid() const { return pixels_ != nullptr; }

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE lpDDSAttachedSurface) override;
  STDMETHOD(BltFast)(DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect,
                     DWORD dwTrans) override;
  STDMETHOD(Flip)(LPDIRECTDRAWSURFACE lpDDSurfaceTargetOverride, DWORD dwFlags) override;
  STDMETHOD(GetAttachedSurface)(LPDDSCAPS lpDDSCaps, LPDIRECTDRAWSURFACE* lplpDDAttachedSurface) override;
  STDMETHOD(GetCaps)(LPDDSCAPS lpDDSCaps) override;
  STDMETHOD(GetColorKey)(DWORD dwFlags, LPDDCOLORKEY lpDDColorKey) override;
  STDMETHOD(GetDC)(HDC* lphDC) override;
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE* lplpDDPalette) override;
  STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT lpDDPixelFormat) override;
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC lpDDSurfaceDesc) override;
  STDMETHOD(IsLost)() override;
  STDMETHOD(Lock)(LPRECT lpDestRect, LPDDSURFACEDESC lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) override;
  STDMETHOD(ReleaseDC)(HDC hDC) override;
  STDMETHOD(Restore)() override;
  STDMETHOD(SetColorKey)(DWORD dwFlags, LPDDCOLORKEY lpDDColorKey) override;
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE lpDDPalette) override;
  STDMETHOD(Unlock)(LPVOID lpSurfaceData) override;

  DWORD Width() const { return width_; }
  DWORD Height() const { return height_; }
  LONG Pitch() const { return pitch_; }
  int BytesPerPixel() const { return bytesPerPixel_; }
  uint8_t* Pixels() const { return pixels_.get(); }
  DWORD Caps() const { return caps_; }
  Palette* AttachedPalette() const { return palette_; }  // under StateLock
  bool Lost() const { return lost_; }                    // under StateLock
  void MarkLost() { lost_ = true; }                      // under StateLock
  bool Losable() const;

  // The flip chain. The front surface owns its back buffers (one reference
  // each); a back buffer knows its front.
  std::vector<Surface*>& Chain() { return chain_; }
  Surface* Front() const { return front_; }
  void SetFront(Surface* front) { front_ = front; }
  // Flipping moves memory, never interfaces.
  void SwapPixels(Surface* other) { pixels_.swap(other->pixels_); }
  void ClearPixels();
  DWORD ModeBpp() const { return format_.dwRGBBitCount; }
  const DDPIXELFORMAT& Format() const { return format_; }
  // The z-buffer attached to this surface (one reference held), or null; under StateLock.
  Surface* AttachedDepth() const { return depth_; }
  void SetAttachedDepth(Surface* depth) { depth_ = depth; }

 private:
  ~Surface();
  void FillDesc(DDSURFACEDESC* desc) const;

  std::atomic<ULONG> refs_{1};
  DirectDrawObject* owner_;
  DWORD width_, height_;
  LONG pitch_;
  int bytesPerPixel_;
  DDPIXELFORMAT format_;
  DWORD caps_;
  std::unique_ptr<uint8_t[]> pixels_;

  // Under StateLock.
  bool locked_ = false;
  uint8_t* lockPointer_ = nullptr;
  bool lost_ = false;
  bool hasSrcKey_ = false, hasDestKey_ = false;
  DDCOLORKEY srcKey_{}, destKey_{};
  Palette* palette_ = nullptr;
  std::vector<Surface*> chain_;
  Surface* front_ = nullptr;
  Surface* depth_ = nullptr;  // attached z-buffer
  HDC dc_ = nullptr;  // the GDI device context handed out, if any
};

// Z-buffer surfaces (zbuffer.cpp): creation from a description that asks for
// DDSCAPS_ZBUFFER, and attaching one to a render target.
HRESULT CreateZBuffer(DirectDrawObject* owner, const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* out);
HRESULT AttachDepth(Surface* target, Surface* depth);

// Largest surface side we allocate: far above any display or texture the
// system uses, and small enough that width * height * 2 cannot overflow.
constexpr DWORD kMaxSurfaceSide = 8192;

// The pixel formats surfaces can have.
DDPIXELFORMAT Format8();
DDPIXELFORMAT Format565();

}  // namespace velmor::ddraw
