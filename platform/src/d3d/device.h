// The Direct3D device of a render surface: one object behind both interface
// families (IDirect3DDevice for execute buffers, IDirect3DDevice2 for
// DrawPrimitive), holding the render states, the viewports added to it, the
// scene bracket and the rasterizer that draws into the surface.
#pragma once

#include <atomic>
#include <vector>

#include "d3d.h"
#include "d3d/render_states.h"
#include "raster.h"

namespace velmor::ddraw {
class Surface;
}  // namespace velmor::ddraw

namespace velmor::d3d {

class ExecuteBuffer;
class Viewport;

class Device final : public IDirect3DDevice, public IDirect3DDevice2 {
 public:
  // The QueryInterface hook of surfaces (IID_IDirect3DHALDevice).
  static HRESULT FromSurface(IUnknown* surface, LPVOID* out);
  // The device of a surface, with a reference for the caller; null when
  // memory runs out.
  static Device* ForSurface(ddraw::Surface* surface);
  // Our device behind either interface, or null.
  static Device* Of(IUnknown* object);

  // IUnknown, for both interfaces.
  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  // Both families.
  STDMETHOD(GetCaps)(LPD3DDEVICEDESC lpD3DHWDevDesc, LPD3DDEVICEDESC lpD3DHELDevDesc) override;
  STDMETHOD(EnumTextureFormats)(LPD3DENUMTEXTUREFORMATSCALLBACK callback, LPVOID lpArg) override;
  STDMETHOD(BeginScene)() override;
  STDMETHOD(EndScene)() override;

  // Execute buffers.
  STDMETHOD(CreateExecuteBuffer)(LPD3DEXECUTEBUFFERDESC lpDesc, LPDIRECT3DEXECUTEBUFFER* lplpDirect3DExecuteBuffer,
                                 IUnknown* pUnkOuter) override;
  STDMETHOD(Execute)(LPDIRECT3DEXECUTEBUFFER lpDirect3DExecuteBuffer, LPDIRECT3DVIEWPORT lpDirect3DViewport,
                     DWORD dwFlags) override;
  STDMETHOD(AddViewport)(LPDIRECT3DVIEWPORT lpDirect3DViewport) override;
  STDMETHOD(DeleteViewport)(LPDIRECT3DVIEWPORT lpDirect3DViewport) override;

  // DrawPrimitive.
  STDMETHOD(AddViewport)(LPDIRECT3DVIEWPORT2 lpDirect3DViewport2) override;
  STDMETHOD(DeleteViewport)(LPDIRECT3DVIEWPORT2 lpDirect3DViewport2) override;
  STDMETHOD(SetCurrentViewport)(LPDIRECT3DVIEWPORT2 lpDirect3DViewport2) override;
  STDMETHOD(GetCurrentViewport)(LPDIRECT3DVIEWPORT2* lplpDirect3DViewport2) override;
  STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE dwRenderStateType, LPDWORD lpdwRenderState) override;
  STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE dwRenderStateType, DWORD dwRenderState) override;
  STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE d3dptPrimitiveType, D3DVERTEXTYPE d3dvtVertexType, LPVOID lpvVertices,
                           DWORD dwVertexCount, DWORD dwFlags) override;

  // For the other objects of the area, under the Direct3D lock.
  // Clears rectangles of the target (black) and the z-buffer (far) within `clip`.
  HRESULT ClearRects(const raster::ClipRect& clip, const D3DRECT* rects, DWORD count, DWORD flags);

  // Drawing, under the Direct3D lock (execute.cpp and DrawPrimitive): binds
  // the surface's memory (and z-buffer) to the rasterizer with the clip
  // rectangle, taking the DirectDraw lock, which the caller holds through
  // the drawing; false when the target cannot be drawn into.
  bool BeginDrawing(const raster::ClipRect& clip);
  // Applies a render state as an execute buffer sets it (refused and
  // unknown states are skipped).
  void ApplyState(D3DRENDERSTATETYPE state, DWORD value);
  // The rasterizer with the current states and texture in force.
  raster::Rasterizer& Raster();
  // The device's store of processed vertices for one execution.
  std::vector<raster::TLVertex>& VertexStore() { return store_; }

 private:
  Device(ddraw::Surface* target, bool depthAttached);
  ~Device();
  bool HasViewport(const Viewport* v) const;
  HRESULT Add(Viewport* v);
  HRESULT Delete(Viewport* v);
  void Draw(D3DPRIMITIVETYPE type, const raster::TLVertex* v, DWORD count);

  std::atomic<ULONG> refs_{1};
  ddraw::Surface* target_;        // one reference held
  RenderStates states_;
  bool statesApplied_ = false;    // the rasterizer has the current states
  raster::Rasterizer raster_;
  std::vector<Viewport*> viewports_;  // one reference each
  Viewport* current_ = nullptr;   // among viewports_
  bool inScene_ = false;
  std::vector<raster::TLVertex> store_;
};

}  // namespace velmor::d3d
