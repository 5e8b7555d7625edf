// Direct3D textures: one texture object per surface, named by a handle that
// is never given twice, loading from another texture, and the layouts the
// rasterizer reads (8-bit palette-indexed through the surface's palette, and
// the 16-bit RGB layouts).
#include "d3d/texture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "d3d/d3d_internal.h"
#include "d3d/device.h"
#include "ddraw/ddraw_internal.h"

namespace velmor::d3d {

namespace {

// The map holds no reference of its own: a texture enters itself in its constructor and Release
// takes it out. It is allocated once and never destroyed, so a texture released from a static
// destructor still finds it.
std::map<ddraw::Surface*, Texture*>& BySurface() {
  static auto* m = new std::map<ddraw::Surface*, Texture*>;
  return *m;
}

std::unordered_map<DWORD, Texture*>& Handles() {
  static auto* m = new std::unordered_map<DWORD, Texture*>;
  return *m;
}

DWORD g_nextHandle = 1;  // under the Direct3D lock; 0 names no texture

// The texel layout of a surface's pixel format, or false when the device
// does not texture from it.
bool LayoutOf(const DDPIXELFORMAT& f, raster::TexelFormat* out) {
  // Format8 sets DDPF_RGB beside the palette flag, so the palette test has to come first; the RGB
  // test below would refuse its 8 bits.
  if ((f.dwFlags & DDPF_PALETTEINDEXED8) != 0) {
    *out = raster::TexelFormat::kPalette8;
    return true;
  }
  if ((f.dwFlags & DDPF_RGB) == 0 || f.dwRGBBitCount != 16) return false;
  // The alpha mask counts only when DDPF_ALPHAPIXELS is set. Masks 0x7C00, 0x03E0, 0x001F without
  // that flag give kRgb555 whatever the alpha field holds; with the flag and 0x8000 they give
  // kArgb1555.
  const DWORD a = (f.dwFlags & DDPF_ALPHAPIXELS) != 0 ? f.dwRGBAlphaBitMask : 0;
  struct Known {
    DWORD r, g, b, a;
    raster::TexelFormat layout;
  } known[] = {
      {0xF800, 0x07E0, 0x001F, 0, raster::TexelFormat::kRgb565},
      {0x7C00, 0x03E0, 0x001F, 0, raster::TexelFormat::kRgb555},
      {0x7C00, 0x03E0, 0x001F, 0x8000, raster::TexelFormat::kArgb1555},
      {0x0F00, 0x00F0, 0x000F, 0xF000, raster::TexelFormat::kArgb4444},
  };
  for (const Known& k : known) {
    if (f.dwRBitMask == k.r && f.dwGBitMask == k.g && f.dwBBitMask == k.b && a == k.a) {
      *out = k.layout;
      return true;
    }
  }
  return false;
}

bool SameLayout(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  const DWORD kinds = DDPF_PALETTEINDEXED8 | DDPF_RGB | DDPF_ALPHAPIXELS;
  // Once the flags are known to be equal, looking at the alpha flag of one side is enough, and a
  // stale alpha mask without the flag makes no difference.
  return (a.dwFlags & kinds) == (b.dwFlags & kinds) && a.dwRGBBitCount == b.dwRGBBitCount &&
         a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask &&
         ((a.dwFlags & DDPF_ALPHAPIXELS) == 0 || a.dwRGBAlphaBitMask == b.dwRGBAlphaBitMask);
}

}  // namespace

HRESULT Texture::FromSurface(IUnknown* object, LPVOID* out) {
  HRESULT hr;
  if (Forced("QueryInterface(IID_IDirect3DTexture)", &hr)) return hr;
  auto* surface = dynamic_cast<ddraw::Surface*>(object);
  if (surface == nullptr) return E_NOINTERFACE;
  raster::TexelFormat layout;
  // Z-buffers and layouts the device cannot read have no texture interface.
  if ((surface->Caps() & DDSCAPS_ZBUFFER) != 0 || !LayoutOf(surface->Format(), &layout)) return E_NOINTERFACE;
  // Held from the lookup to the end of the constructor, so two callers asking for the same surface
  // cannot each make a texture.
  std::lock_guard<AreaLock> hold(Direct3DLock());
  auto it = BySurface().find(surface);
  if (it != BySurface().end()) {
    // An existing texture gains a reference for the caller. A new one needs no AddRef, as its
    // count starts at 1.
    it->second->AddRef();
    *out = static_cast<IDirect3DTexture*>(it->second);
    return D3D_OK;
  }
  auto* t = new (std::nothrow) Texture(surface);
  if (t == nullptr) return DDERR_OUTOFMEMORY;
  *out = static_cast<IDirect3DTexture*>(t);
  return D3D_OK;
}

// Must run under the Direct3D lock, which FromSurface holds, because it advances the handle
// counter and writes both maps. The reference taken on the surface keeps the map key from being
// freed and reused while the texture lives; the destructor gives it back.
Texture::Texture(ddraw::Surface* surface) : surface_(surface), handle_(g_nextHandle++) {
  surface_->AddRef();
  BySurface()[surface_] = this;
  Handles()[handle_] = this;
}

Texture::~Texture() { surface_->Release(); }

// Handle 0 and the handle of a texture already taken out of the map both give null. No reference
// is added, so the pointer is only good while the caller's lock keeps the texture in place.
Texture* Texture::ByHandle(DWORD handle) {
  auto it = Handles().find(handle);
  return it == Handles().end() ? nullptr : it->second;
}

HRESULT Texture::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
  *ppvObj = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirect3DTexture) return Hand<IDirect3DTexture>(this, ppvObj);
  // The texture is an interface of its surface: the surface answers the rest.
  return surface_->QueryInterface(riid, ppvObj);
}

ULONG Texture::AddRef() { return ++refs_; }

ULONG Texture::Release() {
  ULONG left;
  // Both map entries have to go before the delete, or a later lookup by surface or handle would
  // reach freed memory. The count is returned from a local because the object may be gone by then.
  if (DropRegistered(refs_, &left, [&] {
        BySurface().erase(surface_);
        Handles().erase(handle_);
      }))
    delete this;
  return left;
}

HRESULT Texture::GetHandle(LPDIRECT3DDEVICE device, LPD3DTEXTUREHANDLE handle) {
  HRESULT hr;
  if (Forced("IDirect3DTexture::GetHandle", &hr)) return hr;
  if (handle == nullptr || Device::Of(device) == nullptr) return DDERR_INVALIDPARAMS;
  *handle = handle_;
  return D3D_OK;
}

// Copies the texels of another texture of the same size and layout. A
// palette-indexed texture without a palette takes the source's.
HRESULT Texture::Load(LPDIRECT3DTEXTURE source) {
  HRESULT hr;
  if (Forced("IDirect3DTexture::Load", &hr)) return hr;
  auto* from = dynamic_cast<Texture*>(source);
  if (from == nullptr) return DDERR_INVALIDPARAMS;
  // Source and destination rows would be the same memory, which memcpy does not allow, and there
  // is nothing to copy anyway.
  if (from == this) return D3D_OK;
  ddraw::Surface* src = from->surface_;
  ddraw::Surface* dst = surface_;
  IDirectDrawPalette* palette = nullptr;
  {
    std::lock_guard<AreaLock> d3d(Direct3DLock());
    std::lock_guard<AreaLock> ddraw(ddraw::StateLock());
    if (src->Lost() || dst->Lost()) return DDERR_SURFACELOST;
    if (src->Width() != dst->Width() || src->Height() != dst->Height() || !SameLayout(src->Format(), dst->Format()))
      return D3DERR_TEXTURE_LOAD_FAILED;
    // Only the texels of a row are copied, not its padding: 64 texels of 16 bits are 128 bytes.
    // Each surface steps by its own pitch, so the two pitches may differ.
    const size_t row = size_t(src->Width()) * src->BytesPerPixel();
    for (DWORD y = 0; y < src->Height(); ++y)
      std::memcpy(dst->Pixels() + size_t(y) * dst->Pitch(), src->Pixels() + size_t(y) * src->Pitch(), row);
    if ((dst->Format().dwFlags & DDPF_PALETTEINDEXED8) != 0 && dst->AttachedPalette() == nullptr &&
        src->AttachedPalette() != nullptr) {
      palette = src->AttachedPalette();
      // This reference keeps the palette alive after the locks are let go, until SetPalette below
      // has been called with it.
      palette->AddRef();
    }
  }
  if (palette != nullptr) {
    dst->SetPalette(palette);
    palette->Release();
  }
  return D3D_OK;
}

const raster::Texture* Texture::Raster() {
  raster::TexelFormat layout;
  if (surface_->Lost() || !LayoutOf(surface_->Format(), &layout)) return nullptr;
  // The result points into this object, so the next call overwrites it. Pixels and pitch are read
  // afresh each time because a flip or restore can change the memory behind a surface.
  raster::Texture& t = raster_;
  t.texels = surface_->Pixels();
  t.pitch = surface_->Pitch();
  t.width = int32_t(surface_->Width());
  t.height = int32_t(surface_->Height());
  t.format = layout;
  DDCOLORKEY key;
  t.keyed = surface_->GetColorKey(DDCKEY_SRCBLT, &key) == DD_OK;
  if (t.keyed) {
    t.keyLow = key.dwColorSpaceLowValue;
    t.keyHigh = key.dwColorSpaceHighValue;
  }
  if (layout == raster::TexelFormat::kPalette8) {
    // Without a palette the texels read as black.
    static const PALETTEENTRY kBlack[256] = {};
    const ddraw::Palette* p = surface_->AttachedPalette();
    const PALETTEENTRY* entries = p != nullptr ? p->Entries() : kBlack;
    // The conversion is repeated only when an entry has changed. The flag is needed for the first
    // call: palette_ starts as zeros and so equals kBlack, and without the flag a texture with no
    // palette would never have its table set.
    if (!paletteSet_ || std::memcmp(entries, palette_, sizeof palette_) != 0) {
      std::memcpy(palette_, entries, sizeof palette_);
      // A PALETTEENTRY is four single bytes, so the 256 entries can be read as 256 rows of four.
      t.SetPalette(reinterpret_cast<const uint8_t(*)[4]>(palette_));
      paletteSet_ = true;
    }
  }
  return &t;
}

}  // namespace velmor::d3d
