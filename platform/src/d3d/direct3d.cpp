// The Direct3D object of a DirectDraw object, behind both interface families
// (IDirect3D, IDirect3D2): the one device it knows, found and enumerated by
// its description, viewports, and DrawPrimitive devices on render surfaces.
// Registers the Direct3D interfaces with DirectDraw when the platform loads.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "d3d/d3d_internal.h"
#include "d3d/device.h"
#include "d3d/texture.h"
#include "d3d/viewport.h"
#include "ddraw/ddraw_internal.h"
#include "ddraw/extension.h"

namespace velmor::d3d {

namespace {

// The one device: a hardware device, as drivers of its time look for.
constexpr GUID kDeviceGuid = IID_IDirect3DHALDevice;
// Writable arrays, because the enumeration callback takes its strings as non-const pointers.
char kDeviceDescription[] = "Direct3D device of the platform, rasterizing on the CPU";
char kDeviceName[] = "Direct3D HAL";

// Every capability a search names is among the device's.
bool PrimCapsMatch(const D3DPRIMCAPS& want, const D3DPRIMCAPS& have, DWORD flags) {
  // Pairs each search flag with the capability field it selects, so that one loop can compare them
  // all. A field missing here would never be checked.
  const struct {
    DWORD flag;
    DWORD D3DPRIMCAPS::*field;
  } fields[] = {
      {D3DFDS_MISCCAPS, &D3DPRIMCAPS::dwMiscCaps},
      {D3DFDS_RASTERCAPS, &D3DPRIMCAPS::dwRasterCaps},
      {D3DFDS_ZCMPCAPS, &D3DPRIMCAPS::dwZCmpCaps},
      {D3DFDS_ALPHACMPCAPS, &D3DPRIMCAPS::dwAlphaCmpCaps},
      {D3DFDS_SRCBLENDCAPS, &D3DPRIMCAPS::dwSrcBlendCaps},
      {D3DFDS_DSTBLENDCAPS, &D3DPRIMCAPS::dwDestBlendCaps},
      {D3DFDS_SHADECAPS, &D3DPRIMCAPS::dwShadeCaps},
      {D3DFDS_TEXTURECAPS, &D3DPRIMCAPS::dwTextureCaps},
      {D3DFDS_TEXTUREFILTERCAPS, &D3DPRIMCAPS::dwTextureFilterCaps},
      {D3DFDS_TEXTUREBLENDCAPS, &D3DPRIMCAPS::dwTextureBlendCaps},
      {D3DFDS_TEXTUREADDRESSCAPS, &D3DPRIMCAPS::dwTextureAddressCaps},
  };
  // Without flags naming fields, all of them count.
  DWORD named = 0;
  // Gathers only the flags found in the table. A search with just D3DFDS_GUID and D3DFDS_TRIANGLES
  // therefore leaves `named` at 0, and all eleven fields are compared.
  for (const auto& f : fields) named |= flags & f.flag;
  // `want & ~have` keeps the bits asked for but not offered: want 0x5 against have 0x4 leaves 0x1
  // and fails, while want 0x4 against have 0x6 leaves 0 and passes. A wanted field of 0 asks for
  // nothing.
  for (const auto& f : fields)
    if ((named == 0 || (flags & f.flag) != 0) && (want.*f.field & ~(have.*f.field)) != 0) return false;
  return true;
}

// A criterion counts only when its flag is set, and the first one that fails ends the search, so a
// search without flags matches.
bool Matches(const D3DFINDDEVICESEARCH& s, const D3DDEVICEDESC& hw) {
  if ((s.dwFlags & D3DFDS_GUID) != 0 && s.guid != kDeviceGuid) return false;
  if ((s.dwFlags & D3DFDS_HARDWARE) != 0 && !s.bHardware) return false;  // it is a hardware device
  if ((s.dwFlags & D3DFDS_COLORMODEL) != 0 && s.dcmColorModel != hw.dcmColorModel) return false;
  // Triangles and lines are both measured against the same `dpcPrimCaps`; when both flags are set,
  // the device must offer those capabilities for each.
  if ((s.dwFlags & D3DFDS_TRIANGLES) != 0 && !PrimCapsMatch(s.dpcPrimCaps, hw.dpcTriCaps, s.dwFlags)) return false;
  if ((s.dwFlags & D3DFDS_LINES) != 0 && !PrimCapsMatch(s.dpcPrimCaps, hw.dpcLineCaps, s.dwFlags)) return false;
  return true;
}

// Stands for a device that offers nothing: all zero except the size, which the Direct3D structures
// carry so that a reader can check the layout.
D3DDEVICEDESC EmptyDescription() {
  D3DDEVICEDESC d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  return d;
}

// Both interfaces share one reference count, but each has its own base subobject and so its own
// address. A pointer leaving as void* must first be cast to the base the caller expects, or calls
// would go through the wrong vtable.
class Direct3D final : public IDirect3D, public IDirect3D2 {
 public:
  explicit Direct3D(IDirectDraw* dd) : dd_(dd) { dd_->AddRef(); }

  // Makes a new object on each call; the count it starts with is the caller's reference. `second`
  // picks the interface stored in `out` and must agree with the identifier the hook was registered
  // for.
  static HRESULT Create(IUnknown* object, LPVOID* out, bool second) {
    HRESULT hr;
    if (Forced(second ? "QueryInterface(IID_IDirect3D2)" : "QueryInterface(IID_IDirect3D)", &hr)) return hr;
    auto* dd = dynamic_cast<IDirectDraw*>(object);
    if (dd == nullptr) return E_NOINTERFACE;
    auto* d3d = new (std::nothrow) Direct3D(dd);
    if (d3d == nullptr) return DDERR_OUTOFMEMORY;
    *out = second ? static_cast<void*>(static_cast<IDirect3D2*>(d3d)) : static_cast<void*>(static_cast<IDirect3D*>(d3d));
    return D3D_OK;
  }

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override {
    if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
    *ppvObj = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirect3D) return Hand<IDirect3D>(this, ppvObj);
    // Answered here instead of being passed on, since the DirectDraw hook for this identifier
    // would create another Direct3D object.
    if (riid == IID_IDirect3D2) return Hand<IDirect3D2>(this, ppvObj);
    // The Direct3D object is an interface of the DirectDraw object.
    return dd_->QueryInterface(riid, ppvObj);
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG left;
    // The count comes back through `left`, because `refs_` can no longer be read once the object
    // is deleted.
    if (ddraw::DropReference(refs_, &left)) delete this;
    return left;
  }

  STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK callback, LPVOID context) override {
    HRESULT hr;
    if (Forced("IDirect3D::EnumDevices", &hr)) return hr;
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    // Description takes the Direct3D lock and drops it again, so the callback runs without it. The
    // callback gets pointers to these locals, which are valid only during the call.
    D3DDEVICEDESC hw = Description(), sw = EmptyDescription();
    GUID guid = kDeviceGuid;
    // The callback's answer is ignored: with a single device there is no further enumeration to
    // stop.
    callback(&guid, kDeviceDescription, kDeviceName, &hw, &sw, context);
    return D3D_OK;
  }

  STDMETHOD(FindDevice)(LPD3DFINDDEVICESEARCH search, LPD3DFINDDEVICERESULT result) override {
    HRESULT hr;
    if (Forced("IDirect3D::FindDevice", &hr)) return hr;
    if (search == nullptr || result == nullptr || search->dwSize != sizeof(D3DFINDDEVICESEARCH) ||
        result->dwSize != sizeof(D3DFINDDEVICERESULT))
      return DDERR_INVALIDPARAMS;
    // One copy serves both the match and the result, so the caller receives exactly the
    // description that was compared. `result` stays untouched when nothing matches.
    const D3DDEVICEDESC hw = Description();
    if (!Matches(*search, hw)) return DDERR_NOTFOUND;
    result->guid = kDeviceGuid;
    result->ddHwDesc = hw;
    result->ddSwDesc = EmptyDescription();
    return D3D_OK;
  }

  STDMETHOD(CreateViewport)(LPDIRECT3DVIEWPORT* out, IUnknown* outer) override {
    return NewViewport(reinterpret_cast<void**>(out), outer, false);
  }
  STDMETHOD(CreateViewport)(LPDIRECT3DVIEWPORT2* out, IUnknown* outer) override {
    return NewViewport(reinterpret_cast<void**>(out), outer, true);
  }

  STDMETHOD(CreateDevice)(REFCLSID kind, LPDIRECTDRAWSURFACE surface, LPDIRECT3DDEVICE2* out) override {
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    HRESULT hr;
    if (Forced("IDirect3D2::CreateDevice", &hr)) return hr;
    // The cast gives null for a null surface as well as for one that is not ours, so both end as
    // invalid parameters below.
    auto* s = dynamic_cast<ddraw::Surface*>(surface);
    if (kind != kDeviceGuid || s == nullptr || (s->Caps() & DDSCAPS_ZBUFFER) != 0) return DDERR_INVALIDPARAMS;
    // ForSurface already returns a reference for the caller, so none is added here.
    Device* d = Device::ForSurface(s);
    if (d == nullptr) return DDERR_OUTOFMEMORY;
    *out = d;
    return D3D_OK;
  }

 private:
  ~Direct3D() { dd_->Release(); }

  // Copies the settings under the lock and returns them by value, so callers can use them after it
  // is released.
  static D3DDEVICEDESC Description() {
    std::lock_guard<AreaLock> hold(Direct3DLock());
    return Settings().hardware;
  }

  // Shared by both CreateViewport overloads; `second` must match the pointer type behind `out`,
  // which the reinterpret_cast there hides from the compiler. Aggregation is refused.
  static HRESULT NewViewport(void** out, IUnknown* outer, bool second) {
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    HRESULT hr;
    if (Forced("IDirect3D::CreateViewport", &hr)) return hr;
    if (outer != nullptr) return DDERR_INVALIDPARAMS;
    auto* v = new (std::nothrow) Viewport;
    if (v == nullptr) return DDERR_OUTOFMEMORY;
    *out = second ? static_cast<void*>(static_cast<IDirect3DViewport2*>(v))
                  : static_cast<void*>(static_cast<IDirect3DViewport*>(v));
    return D3D_OK;
  }

  std::atomic<ULONG> refs_{1};
  IDirectDraw* dd_;  // one reference held
};

}  // namespace

// Runs during static initialization, so the registration functions must work before other files'
// dynamic initializers are sure to have run.
void RegisterDirect3D() {
  ddraw::RegisterDirectDrawInterface(
      IID_IDirect3D, [](IUnknown* dd, LPVOID* out) { return Direct3D::Create(dd, out, false); });
  ddraw::RegisterDirectDrawInterface(
      IID_IDirect3D2, [](IUnknown* dd, LPVOID* out) { return Direct3D::Create(dd, out, true); });
  // The identifier FindDevice reports is also the one a surface answers with its device, so a
  // client can pass the found GUID straight to the surface's QueryInterface.
  ddraw::RegisterSurfaceInterface(kDeviceGuid, Device::FromSurface);
  ddraw::RegisterSurfaceInterface(IID_IDirect3DTexture, Texture::FromSurface);
}

namespace {
// The interfaces are there from the moment the platform is loaded.
[[maybe_unused]] const bool g_registered = (RegisterDirect3D(), true);
}  // namespace

}  // namespace velmor::d3d
