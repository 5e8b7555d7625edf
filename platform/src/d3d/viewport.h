// Direct3D viewports: the rectangle of the render target a device draws in,
// set through either interface family, and clearing it.
#pragma once

#include <atomic>

#include "d3d.h"
#include "raster.h"

namespace velmor::d3d {

class Device;

class Viewport final : public IDirect3DViewport2 {
 public:
  Viewport();

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetViewport)(LPD3DVIEWPORT lpData) override;
  STDMETHOD(SetViewport)(LPD3DVIEWPORT lpData) override;
  STDMETHOD(Clear)(DWORD dwCount, LPD3DRECT lpRects, DWORD dwFlags) override;
  STDMETHOD(GetViewport2)(LPD3DVIEWPORT2 lpData) override;
  STDMETHOD(SetViewport2)(LPD3DVIEWPORT2 lpData) override;

  static Viewport* Of(IUnknown* object);

  // The device it was added to, or null (under the Direct3D lock).
  Device* Owner() const { return owner_; }
  void SetOwner(Device* device) { owner_ = device; }

  // The viewport rectangle in target pixels (right and bottom exclusive).
  raster::ClipRect Clip() const;

 private:
  ~Viewport() = default;

  std::atomic<ULONG> refs_{1};
  Device* owner_ = nullptr;
  // Both forms of the record: the rectangle and depth range are shared, the
  // scale (first form) and clip volume (second form) are kept as given.
  D3DVIEWPORT v1_{};
  D3DVIEWPORT2 v2_{};
};

}  // namespace velmor::d3d
