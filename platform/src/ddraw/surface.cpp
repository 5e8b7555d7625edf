// DirectDraw surfaces: pixels in memory, locks, colour keys, fast copies and
// the palette attachment.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/faults.h"
#include "ddraw/ddraw_internal.h"
#include "ddraw/display.h"
#include "ddraw/extension.h"

namespace velmor::ddraw {

namespace {

std::atomic<HDC (*)(uint8_t*, int, int, LONG, int, const PALETTEENTRY*)> g_openDC{nullptr};
std::atomic<bool (*)(HDC)> g_closeDC{nullptr};

void CloseDC(HDC dc) {
  if (auto close = g_closeDC.load()) close(dc);
}

bool Forced(const char* call, HRESULT* hr) {
  int64_t forced = 0;
  if (!ShouldFail(call, &forced)) return false;
  *hr = static_cast<HRESULT>(forced);
  return true;
}

// Rows start on 8-byte boundaries, as display memory rows typically do.
LONG PitchFor(DWORD width, int bytesPerPixel) {
  return static_cast<LONG>((width * static_cast<DWORD>(bytesPerPixel) + 7u) & ~7u);
}

DWORD ReadPixel(const uint8_t* p, int bpp) {
  if (bpp == 1) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

bool InKey(DWORD pixel, const DDCOLORKEY& key) {
  DWORD high = std::max(key.dwColorSpaceHighValue, key.dwColorSpaceLowValue);
  return pixel >= key.dwColorSpaceLowValue && pixel <= high;
}

}  // namespace

Surface::Surface(DirectDrawObject* owner, DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD caps)
    : owner_(owner),
      width_(width),
      height_(height),
      pitch_(0),
      bytesPerPixel_(static_cast<int>(format.dwRGBBitCount / 8)),
      format_(format),
      caps_(caps) {
  pitch_ = PitchFor(width_, bytesPerPixel_);
  size_t bytes = static_cast<size_t>(pitch_) * height_;
  pixels_.reset(new (std::nothrow) uint8_t[bytes]());
  owner_->AddChild();
  std::lock_guard<AreaLock> hold(StateLock());
  if (Losable()) Display().losable.push_back(this);
}

Surface::~Surface() {
  std::vector<Surface*> chain;
  HDC openDC = nullptr;
  Surface* depth = nullptr;
  {
    std::lock_guard<AreaLock> hold(StateLock());
    DisplayState& d = Display();
    if (d.primary == this) {
      // The screen memory goes back to the desktop with what GDI drew on it.
      if (d.gdiMemory != nullptr && d.desktop != nullptr && d.desktopBpp == format_.dwRGBBitCount &&
          d.width == width_ && d.height == height_) {
        for (DWORD y = 0; y < height_; ++y) {
          std::memcpy(d.desktop.get() + static_cast<size_t>(y) * width_ * bytesPerPixel_,
                      d.gdiMemory + static_cast<size_t>(y) * pitch_, width_ * bytesPerPixel_);
        }
      }
      d.primary = nullptr;
      d.gdiMemory = nullptr;
      MarkDisplayChanged();
    }
    openDC = dc_;
    dc_ = nullptr;
    depth = depth_;
    depth_ = nullptr;
    chain.swap(chain_);
    for (Surface* s : chain) s->front_ = nullptr;
    if (front_ != nullptr) {
      auto& fc = front_->chain_;
      fc.erase(std::remove(fc.begin(), fc.end(), this), fc.end());
    }
    auto& list = d.losable;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (palette_ != nullptr) {
      if ((caps_ & DDSCAPS_PRIMARYSURFACE) != 0) --palette_->primaryUses;
      palette_->Release();
      palette_ = nullptr;
    }
  }
  if (openDC != nullptr) CloseDC(openDC);
  // The chain's own references to its back buffers, and the z-buffer's.
  for (Surface* s : chain) s->Release();
  if (depth != nullptr) depth->Release();
  owner_->ReleaseChild();
}

void Surface::ClearPixels() { std::memset(pixels_.get(), 0, static_cast<size_t>(pitch_) * height_); }

bool Surface::Losable() const { return (caps_ & (DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE)) != 0; }

HRESULT Surface::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
  if (riid == IID_IUnknown || riid == IID_IDirectDrawSurface) {
    AddRef();
    *ppvObj = static_cast<IDirectDrawSurface*>(this);
    return S_OK;
  }
  return QueryExtension(true, static_cast<IDirectDrawSurface*>(this), riid, ppvObj);
}

ULONG Surface::AddRef() { return ++refs_; }

ULONG Surface::Release() {
  ULONG left = 0;
  if (DropReference(refs_, &left)) delete this;
  return left;
}

void Surface::FillDesc(DDSURFACEDESC* desc) const {
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(DDSURFACEDESC);
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE;
  desc->dwWidth = width_;
  desc->dwHeight = height_;
  desc->lPitch = pitch_;
  // The memory never moves, so its address is valid outside a lock too.
  desc->lpSurface = pixels_.get();
  desc->ddpfPixelFormat = format_;
  desc->ddsCaps.dwCaps = caps_;
  if (hasSrcKey_) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = srcKey_;
  }
  if (hasDestKey_) {
    desc->dwFlags |= DDSD_CKDESTBLT;
    desc->ddckCKDestBlt = destKey_;
  }
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
  HRESULT forced;
  if (Forced("GetSurfaceDesc", &forced)) return forced;
  if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(StateLock());
  FillDesc(desc);
  if (!chain_.empty()) {
    desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc->dwBackBufferCount = static_cast<DWORD>(chain_.size());
  }
  return DD_OK;
}

HRESULT Surface::GetCaps(LPDDSCAPS lpDDSCaps) {
  if (lpDDSCaps == nullptr) return DDERR_INVALIDPARAMS;
  lpDDSCaps->dwCaps = caps_;
  return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT lpDDPixelFormat) {
  if (lpDDPixelFormat == nullptr || lpDDPixelFormat->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
  *lpDDPixelFormat = format_;
  return DD_OK;
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD dwFlags, HANDLE hEvent) {
  HRESULT forced;
  if (Forced("Lock", &forced)) return forced;
  (void)dwFlags;  // nothing is ever still drawing, so DDLOCK_WAIT has nothing to wait for
  if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC) || hEvent != nullptr) return DDERR_INVALIDPARAMS;
  if (rect != nullptr) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<DWORD>(rect->right) > width_ || static_cast<DWORD>(rect->bottom) > height_) {
      return DDERR_INVALIDPARAMS;
    }
  }
  std::lock_guard<AreaLock> hold(StateLock());
  if (lost_) return DDERR_SURFACELOST;
  if (locked_) return DDERR_SURFACEBUSY;
  uint8_t* p = pixels_.get();
  if (rect != nullptr) p += static_cast<size_t>(rect->top) * pitch_ + static_cast<size_t>(rect->left) * bytesPerPixel_;
  FillDesc(desc);
  desc->lpSurface = p;
  locked_ = true;
  lockPointer_ = p;
  return DD_OK;
}

HRESULT Surface::Unlock(LPVOID lpSurfaceData) {
  HRESULT forced;
  if (Forced("Unlock", &forced)) return forced;
  std::lock_guard<AreaLock> hold(StateLock());
  if (!locked_) return DDERR_NOTLOCKED;
  // One lock at a time, so the pointer needs no checking: clients pass null,
  // what Lock returned, or an address their description gave before a flip
  // moved the memory, and each of them means this lock.
  (void)lpSurfaceData;
  locked_ = false;
  lockPointer_ = nullptr;
  if ((caps_ & DDSCAPS_PRIMARYSURFACE) != 0) MarkDisplayChanged();
  return DD_OK;
}

HRESULT Surface::IsLost() {
  std::lock_guard<AreaLock> hold(StateLock());
  return lost_ ? DDERR_SURFACELOST : DD_OK;
}

HRESULT Surface::Restore() {
  HRESULT forced;
  if (Forced("Restore", &forced)) return forced;
  std::lock_guard<AreaLock> hold(StateLock());
  DisplayState& d = Display();
  // Restoring a back buffer restores its whole chain, as the front does.
  Surface* head = front_ != nullptr ? front_ : this;
  if (!head->lost_ && std::none_of(head->chain_.begin(), head->chain_.end(), [](Surface* s) { return s->lost_; })) {
    return DD_OK;
  }
  // Memory comes back only once the display is ours again, in the mode the
  // surface was made for.
  if (d.taken) return DDERR_WRONGMODE;
  if ((head->caps_ & DDSCAPS_PRIMARYSURFACE) != 0 && (head->ModeBpp() != d.bpp || head->width_ != d.width)) {
    return DDERR_WRONGMODE;
  }
  // The memory is back; what it held is not.
  auto restore = [](Surface* s) {
    if (s->lost_) s->ClearPixels();
    s->lost_ = false;
  };
  restore(head);
  for (Surface* s : head->chain_) restore(s);
  MarkDisplayChanged();
  return DD_OK;
}

HRESULT Surface::SetColorKey(DWORD dwFlags, LPDDCOLORKEY key) {
  HRESULT forced;
  if (Forced("SetColorKey", &forced)) return forced;
  DWORD which = dwFlags & ~DDCKEY_COLORSPACE;
  if (which != DDCKEY_SRCBLT && which != DDCKEY_DESTBLT) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(StateLock());
  bool& has = which == DDCKEY_SRCBLT ? hasSrcKey_ : hasDestKey_;
  DDCOLORKEY& slot = which == DDCKEY_SRCBLT ? srcKey_ : destKey_;
  if (key == nullptr) {
    has = false;
    return DD_OK;
  }
  slot = *key;
  // Without DDCKEY_COLORSPACE the key is one colour.
  if ((dwFlags & DDCKEY_COLORSPACE) == 0) slot.dwColorSpaceHighValue = slot.dwColorSpaceLowValue;
  has = true;
  return DD_OK;
}

HRESULT Surface::GetColorKey(DWORD dwFlags, LPDDCOLORKEY key) {
  if (key == nullptr || (dwFlags != DDCKEY_SRCBLT && dwFlags != DDCKEY_DESTBLT)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(StateLock());
  bool has = dwFlags == DDCKEY_SRCBLT ? hasSrcKey_ : hasDestKey_;
  if (!has) return DDERR_NOCOLORKEY;
  *key = dwFlags == DDCKEY_SRCBLT ? srcKey_ : destKey_;
  return DD_OK;
}

HRESULT Surface::GetPalette(LPDIRECTDRAWPALETTE* out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  HRESULT forced;
  if (Forced("GetPalette", &forced)) return forced;
  std::lock_guard<AreaLock> hold(StateLock());
  if (lost_) {
    *out = nullptr;
    return DDERR_SURFACELOST;
  }
  if (palette_ == nullptr) {
    *out = nullptr;
    return DDERR_NOPALETTEATTACHED;
  }
  palette_->AddRef();
  *out = palette_;
  return DD_OK;
}

HRESULT Surface::SetPalette(LPDIRECTDRAWPALETTE lpDDPalette) {
  HRESULT forced;
  if (Forced("SetPalette", &forced)) return forced;
  std::lock_guard<AreaLock> hold(StateLock());
  if (lost_) return DDERR_SURFACELOST;
  bool primary = (caps_ & DDSCAPS_PRIMARYSURFACE) != 0;
  if (lpDDPalette == nullptr) {
    if (palette_ == nullptr) return DDERR_NOPALETTEATTACHED;
    if (primary) {
      --palette_->primaryUses;
      MarkDisplayChanged();
    }
    palette_->Release();
    palette_ = nullptr;
    return DD_OK;
  }
  auto* p = dynamic_cast<Palette*>(lpDDPalette);
  if (p == nullptr) return DDERR_INVALIDOBJECT;
  if (bytesPerPixel_ != 1) return DDERR_INVALIDPIXELFORMAT;
  if (p == palette_) return DD_OK;  // attaching the same palette again takes no second reference
  p->AddRef();
  if (palette_ != nullptr) {
    if (primary) --palette_->primaryUses;
    palette_->Release();
  }
  palette_ = p;
  if (primary) {
    ++p->primaryUses;
    MarkDisplayChanged();
  }
  return DD_OK;
}

HRESULT Surface::BltFast(DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwTrans) {
  HRESULT forced;
  if (Forced("BltFast", &forced)) return forced;
  if (lpDDSrcSurface == nullptr) return DDERR_INVALIDPARAMS;
  auto* src = dynamic_cast<Surface*>(lpDDSrcSurface);
  if (src == nullptr) return DDERR_INVALIDOBJECT;
  const DWORD keyFlags = dwTrans & (DDBLTFAST_SRCCOLORKEY | DDBLTFAST_DESTCOLORKEY);
  if ((dwTrans & ~(DDBLTFAST_SRCCOLORKEY | DDBLTFAST_DESTCOLORKEY | DDBLTFAST_WAIT)) != 0 ||
      keyFlags == (DDBLTFAST_SRCCOLORKEY | DDBLTFAST_DESTCOLORKEY)) {
    return DDERR_INVALIDPARAMS;
  }

  std::lock_guard<AreaLock> hold(StateLock());
  if (lost_ || src->lost_) return DDERR_SURFACELOST;
  if (locked_ || src->locked_) return DDERR_SURFACEBUSY;
  // A fast copy moves bits: both sides must read them the same way.
  if (src->bytesPerPixel_ != bytesPerPixel_ || src->format_.dwRBitMask != format_.dwRBitMask ||
      src->format_.dwGBitMask != format_.dwGBitMask || src->format_.dwBBitMask != format_.dwBBitMask) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  const DDCOLORKEY* key = nullptr;
  bool keyOnSource = keyFlags == DDBLTFAST_SRCCOLORKEY;
  if (keyFlags == DDBLTFAST_SRCCOLORKEY) {
    if (!src->hasSrcKey_) return DDERR_COLORKEYNOTSET;
    key = &src->srcKey_;
  } else if (keyFlags == DDBLTFAST_DESTCOLORKEY) {
    if (!hasDestKey_) return DDERR_COLORKEYNOTSET;
    key = &destKey_;
  }

  // Work in 64-bit signed so that no rectangle or position can overflow.
  int64_t sl = 0, st = 0, sr = src->width_, sb = src->height_;
  if (lpSrcRect != nullptr) {
    sl = lpSrcRect->left;
    st = lpSrcRect->top;
    sr = lpSrcRect->right;
    sb = lpSrcRect->bottom;
    if (sl >= sr || st >= sb) return DDERR_INVALIDRECT;
  }
  int64_t dx = dwX, dy = dwY;
  // Clip to the source surface, moving the destination along.
  if (sl < 0) {
    dx -= sl;
    sl = 0;
  }
  if (st < 0) {
    dy -= st;
    st = 0;
  }
  sr = std::min<int64_t>(sr, src->width_);
  sb = std::min<int64_t>(sb, src->height_);
  // Then to the destination surface.
  int64_t w = std::min<int64_t>(sr - sl, static_cast<int64_t>(width_) - dx);
  int64_t h = std::min<int64_t>(sb - st, static_cast<int64_t>(height_) - dy);
  if (w <= 0 || h <= 0) return DD_OK;  // nothing of the source lands on the destination

  const int bpp = bytesPerPixel_;
  const size_t rowBytes = static_cast<size_t>(w) * bpp;
  const uint8_t* from = src->pixels_.get() + static_cast<size_t>(st) * src->pitch_ + static_cast<size_t>(sl) * bpp;
  LONG fromPitch = src->pitch_;
  uint8_t* to = pixels_.get() + static_cast<size_t>(dy) * pitch_ + static_cast<size_t>(dx) * bpp;

  // A copy within one surface may overlap: take the source rows first.
  std::vector<uint8_t> staging;
  if (src == this) {
    staging.resize(rowBytes * static_cast<size_t>(h));
    for (int64_t y = 0; y < h; ++y) std::memcpy(staging.data() + y * rowBytes, from + y * fromPitch, rowBytes);
    from = staging.data();
    fromPitch = static_cast<LONG>(rowBytes);
  }

  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* s = from + y * fromPitch;
    uint8_t* d = to + y * pitch_;
    if (key == nullptr) {
      std::memcpy(d, s, rowBytes);
      continue;
    }
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t* sp = s + x * bpp;
      uint8_t* dp = d + x * bpp;
      // A source key skips keyed source pixels; a destination key writes
      // only where the destination has the key colour.
      bool write = keyOnSource ? !InKey(ReadPixel(sp, bpp), *key) : InKey(ReadPixel(dp, bpp), *key);
      if (write) std::memcpy(dp, sp, bpp);
    }
  }
  if ((caps_ & DDSCAPS_PRIMARYSURFACE) != 0) MarkDisplayChanged();
  return DD_OK;
}

HRESULT Surface::AddAttachedSurface(LPDIRECTDRAWSURFACE lpDDSAttachedSurface) {
  if (lpDDSAttachedSurface == nullptr) return DDERR_INVALIDPARAMS;
  auto* other = dynamic_cast<Surface*>(lpDDSAttachedSurface);
  if (other == nullptr) return DDERR_INVALIDOBJECT;
  // Flip chains are built by CreateSurface; what attaches later is a z-buffer.
  return AttachDepth(this, other);
}

HRESULT Surface::GetAttachedSurface(LPDDSCAPS lpDDSCaps, LPDIRECTDRAWSURFACE* out) {
  HRESULT forced;
  if (out == nullptr || lpDDSCaps == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (Forced("GetAttachedSurface", &forced)) return forced;
  std::lock_guard<AreaLock> hold(StateLock());
  if ((lpDDSCaps->dwCaps & DDSCAPS_ZBUFFER) != 0) {
    if (depth_ == nullptr || (depth_->caps_ & lpDDSCaps->dwCaps) != lpDDSCaps->dwCaps) return DDERR_NOTFOUND;
    depth_->AddRef();
    *out = depth_;
    return DD_OK;
  }
  // The chain runs front, back buffer, further buffers, and back to front.
  std::vector<Surface*> ring;
  Surface* head = front_ != nullptr ? front_ : this;
  ring.push_back(head);
  for (Surface* s : head->chain_) ring.push_back(s);
  if (ring.size() < 2) return DDERR_NOTFOUND;
  size_t at = static_cast<size_t>(std::find(ring.begin(), ring.end(), this) - ring.begin());
  Surface* next = ring[(at + 1) % ring.size()];
  if ((next->caps_ & lpDDSCaps->dwCaps) != lpDDSCaps->dwCaps) return DDERR_NOTFOUND;
  next->AddRef();
  *out = next;
  return DD_OK;
}

HRESULT Surface::Flip(LPDIRECTDRAWSURFACE lpDDSurfaceTargetOverride, DWORD dwFlags) {
  HRESULT forced;
  if (Forced("Flip", &forced)) return forced;
  (void)dwFlags;  // a flip is done at once, so DDFLIP_WAIT never has to wait
  std::lock_guard<AreaLock> hold(StateLock());
  if ((caps_ & DDSCAPS_FRONTBUFFER) == 0 || chain_.empty()) return DDERR_NOTFLIPPABLE;
  if (lost_ || std::any_of(chain_.begin(), chain_.end(), [](Surface* s) { return s->lost_; })) {
    return DDERR_SURFACELOST;
  }
  if (locked_ || std::any_of(chain_.begin(), chain_.end(), [](Surface* s) { return s->locked_; })) {
    return DDERR_SURFACEBUSY;
  }
  if (lpDDSurfaceTargetOverride != nullptr) {
    auto* target = dynamic_cast<Surface*>(lpDDSurfaceTargetOverride);
    auto it = std::find(chain_.begin(), chain_.end(), target);
    if (it == chain_.end()) return DDERR_INVALIDPARAMS;
    SwapPixels(*it);  // the chosen buffer becomes visible
  } else {
    // Memory rotates: the back buffer's becomes visible, the visible one
    // goes to the end of the chain.
    Surface* previous = this;
    for (Surface* s : chain_) {
      previous->SwapPixels(s);
      previous = s;
    }
  }
  MarkDisplayChanged();
  return DD_OK;
}

HRESULT Surface::GetDC(HDC* lphDC) {
  HRESULT forced;
  if (lphDC == nullptr) return DDERR_INVALIDPARAMS;
  *lphDC = nullptr;
  if (Forced("GetDC", &forced)) return forced;
  PALETTEENTRY palette[256];
  {
    std::lock_guard<AreaLock> hold(StateLock());
    if (lost_) return DDERR_SURFACELOST;
    if (dc_ != nullptr) return DDERR_DCALREADYCREATED;
    if (locked_) return DDERR_SURFACEBUSY;
    // An indexed surface draws through its own palette, or else the screen's.
    std::memcpy(palette, palette_ != nullptr ? palette_->Entries() : VisiblePalette(), sizeof(palette));
    // The memory stays put while the DC lives: the surface counts as locked.
    locked_ = true;
    lockPointer_ = pixels_.get();
  }
  // GDI is entered without the DirectDraw lock: GDI takes that lock itself.
  auto open = g_openDC.load();
  HDC dc = open == nullptr ? nullptr : open(pixels_.get(), static_cast<int>(width_), static_cast<int>(height_), pitch_,
                              bytesPerPixel_ * 8, palette);
  std::lock_guard<AreaLock> hold(StateLock());
  if (dc == nullptr) {
    locked_ = false;
    lockPointer_ = nullptr;
    return DDERR_CANTCREATEDC;
  }
  dc_ = dc;
  *lphDC = dc;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC hDC) {
  HDC dc;
  {
    std::lock_guard<AreaLock> hold(StateLock());
    if (dc_ == nullptr || hDC != dc_) return DDERR_NODC;
    dc = dc_;
    dc_ = nullptr;
    locked_ = false;
    lockPointer_ = nullptr;
    if ((caps_ & DDSCAPS_PRIMARYSURFACE) != 0) MarkDisplayChanged();
  }
  CloseDC(dc);
  return DD_OK;
}

void RegisterSurfaceDCProvider(const SurfaceDCProvider& provider) {
  g_openDC.store(provider.open);
  g_closeDC.store(provider.close);
}

}  // namespace velmor::ddraw
