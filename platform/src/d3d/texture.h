// Direct3D textures: the IDirect3DTexture interface of a texture surface, its
// handle, and the rasterizer's view of its texels.
#pragma once

#include <atomic>
#include <cstdint>

#include "d3d.h"
#include "raster.h"

namespace velmor::ddraw {
class Surface;
}  // namespace velmor::ddraw

namespace velmor::d3d {

// One per surface: asking a surface for its texture interface again gives the
// same object, so that its handle stays the same.
class Texture final : public IDirect3DTexture {
 public:
  // The QueryInterface hook of surfaces (IID_IDirect3DTexture).
  static HRESULT FromSurface(IUnknown* surface, LPVOID* out);

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetHandle)(LPDIRECT3DDEVICE lpDirect3DDevice, LPD3DTEXTUREHANDLE lpHandle) override;
  STDMETHOD(Load)(LPDIRECT3DTEXTURE lpD3DTexture) override;

  // The texture a handle names, or null (under the Direct3D lock).
  static Texture* ByHandle(DWORD handle);

  // The texels as the rasterizer reads them, brought up to date with the
  // surface's palette and colour key; null when the surface is lost or its
  // layout is not one the device textures from. Under the Direct3D and the
  // DirectDraw lock; valid until either is let go.
  const raster::Texture* Raster();

 private:
  explicit Texture(ddraw::Surface* surface);
  ~Texture();

  std::atomic<ULONG> refs_{1};
  ddraw::Surface* surface_;  // one reference held
  DWORD handle_;
  raster::Texture raster_;
  // The palette entries the texels were last converted through.
  PALETTEENTRY palette_[256] = {};
  bool paletteSet_ = false;
};

}  // namespace velmor::d3d
