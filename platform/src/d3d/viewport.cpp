// Direct3D viewports: both record forms, the rectangle drawing is limited to,
// and clearing the target and z-buffer inside it.
#include "d3d/viewport.h"

#include <algorithm>
#include <mutex>

#include "d3d/d3d_internal.h"
#include "d3d/device.h"

namespace velmor::d3d {

// The sizes are set here so that a record read before any SetViewport call already carries a valid
// dwSize. All else is zero, which makes the first Clip an empty rectangle.
Viewport::Viewport() {
  v1_.dwSize = sizeof(D3DVIEWPORT);
  v2_.dwSize = sizeof(D3DVIEWPORT2);
}

Viewport* Viewport::Of(IUnknown* object) { return dynamic_cast<Viewport*>(object); }

HRESULT Viewport::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
  *ppvObj = nullptr;
  // One pointer serves all three identifiers, since the class has IDirect3DViewport2 as its single
  // base.
  if (riid == IID_IUnknown || riid == IID_IDirect3DViewport || riid == IID_IDirect3DViewport2)
    return Hand<IDirect3DViewport2>(this, ppvObj);
  return E_NOINTERFACE;
}

ULONG Viewport::AddRef() { return ++refs_; }

ULONG Viewport::Release() {
  ULONG left;
  if (ddraw::DropReference(refs_, &left)) delete this;
  return left;
}

HRESULT Viewport::SetViewport(LPD3DVIEWPORT data) {
  HRESULT hr;
  if (Forced("IDirect3DViewport::SetViewport", &hr)) return hr;
  if (data == nullptr || data->dwSize != sizeof(D3DVIEWPORT)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // The first form is taken whole, but only the shared fields go to the second, whose clip volume
  // stays as SetViewport2 last left it.
  v1_ = *data;
  v2_.dwX = data->dwX;
  v2_.dwY = data->dwY;
  v2_.dwWidth = data->dwWidth;
  v2_.dwHeight = data->dwHeight;
  v2_.dvMinZ = data->dvMinZ;
  v2_.dvMaxZ = data->dvMaxZ;
  return D3D_OK;
}

HRESULT Viewport::GetViewport(LPD3DVIEWPORT data) {
  HRESULT hr;
  if (Forced("IDirect3DViewport::GetViewport", &hr)) return hr;
  // The caller has to fill in dwSize before the call, even though the whole record is then
  // overwritten.
  if (data == nullptr || data->dwSize != sizeof(D3DVIEWPORT)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  *data = v1_;
  return D3D_OK;
}

HRESULT Viewport::SetViewport2(LPD3DVIEWPORT2 data) {
  HRESULT hr;
  if (Forced("IDirect3DViewport::SetViewport2", &hr)) return hr;
  if (data == nullptr || data->dwSize != sizeof(D3DVIEWPORT2)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // The mirror of SetViewport: the scale in the first form is left alone.
  v2_ = *data;
  v1_.dwX = data->dwX;
  v1_.dwY = data->dwY;
  v1_.dwWidth = data->dwWidth;
  v1_.dwHeight = data->dwHeight;
  v1_.dvMinZ = data->dvMinZ;
  v1_.dvMaxZ = data->dvMaxZ;
  return D3D_OK;
}

HRESULT Viewport::GetViewport2(LPD3DVIEWPORT2 data) {
  if (data == nullptr || data->dwSize != sizeof(D3DVIEWPORT2)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  *data = v2_;
  return D3D_OK;
}

raster::ClipRect Viewport::Clip() const {
  // Far corners beyond any target are held where int32 holds them.
  auto at = [](uint64_t v) { return int32_t(std::min<uint64_t>(v, 0x7FFFFFFF)); };
  // Either record would do, as both setters keep the rectangle equal. The sums are made in 64
  // bits: dwX 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits, but here it is held at
  // 0x7FFFFFFF. A 640 by 480 viewport at the origin gives 0, 0, 640, 480.
  return raster::ClipRect{at(v1_.dwX), at(v1_.dwY), at(uint64_t(v1_.dwX) + v1_.dwWidth),
                          at(uint64_t(v1_.dwY) + v1_.dwHeight)};
}

HRESULT Viewport::Clear(DWORD count, LPD3DRECT rects, DWORD flags) {
  // A count of 0 may come with null rects; it is passed on to the device together with the
  // viewport rectangle.
  if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) != 0 || (count > 0 && rects == nullptr))
    return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  if (owner_ == nullptr) return DDERR_INVALIDPARAMS;  // a viewport clears the target of its device
  return owner_->ClearRects(Clip(), rects, count, flags);
}

}  // namespace velmor::d3d
