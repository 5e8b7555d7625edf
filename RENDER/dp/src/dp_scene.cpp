// Scene brackets, render states and viewport calls of the DrawPrimitive
// driver. Nothing waits for a flush: the scene's viewport becomes the
// device's current one when the scene opens, and a render state is set on
// the device when the client asks for it, inside a scene or outside.
#define RENDER_UNIT "RENDER\\dp\\src\\dp_scene"

#include <cstring>

#include "dp_internal.h"
#include "dx_err.h"
#include "render_assert.h"
#include "windows.h"

namespace d3d {

bool g_SceneOpen;

namespace {

IDirect3DViewport2* SlotViewport(int32_t index) {
  // The slots hold the viewports this driver made, IDirect3DViewport2 objects, by their base.
  return static_cast<IDirect3DViewport2*>(g_Viewports[index].viewport);
}

}  // namespace
}  // namespace d3d

using namespace d3d;

RDV_API int32_t RDV_BeginScene(int32_t viewport, int32_t sceneMode) {
  const int32_t result = OpenSceneViewport(viewport, sceneMode);
  if (result != RDV_OK) return result;
  if (g_lpDevice == nullptr) return RDV_ERR_FAILED;
  HRESULT hr = g_lpDevice->SetCurrentViewport(SlotViewport(viewport));
  if (FAILED(hr)) {
    OutputDebugStringA("RDV_BeginScene: SetCurrentViewport error.\n");
    DX_FATAL(hr);
  }
  hr = g_lpDevice->BeginScene();
  if (FAILED(hr)) {
    OutputDebugStringA("RDV_BeginScene: BeginScene error.\n");
    DX_FATAL(hr);
  }
  g_SceneOpen = true;
  return RDV_OK;
}

// A failing EndScene of an open scene is fatal. Without an open scene (its
// RDV_BeginScene refused, or none came) there is nothing to end: the device
// is not asked, which would fail and end the process for a harmless call.
RDV_API int32_t RDV_EndScene(void) {
  if (g_lpDevice == nullptr || !g_SceneOpen) return RDV_OK;
  g_SceneOpen = false;
  const HRESULT hr = g_lpDevice->EndScene();
  if (FAILED(hr)) DX_FATAL(hr);
  RENDER_CHECK_GUARDS();
  return RDV_OK;
}

// Sets the 1 to 3 device states of the table at once, each only while the
// ones before it were taken: 0, or the HRESULT of the first that failed.
// Unknown states set nothing. State 9 asks for linear filtering whatever the
// device's description says.
RDV_API int32_t RDV_SetRenderState(uint32_t state, uint32_t value) {
  // The texture of the last polygon started; none (flat or outline) selects handle 0.
  D3DTEXTUREHANDLE handle = 0;
  if (RenderStateTakesTexture(state, value)) handle = DP_TEXTURE_HANDLE(g_Polygon.textureIndex);
  RenderStateValue values[kMaxStatesPerCall];
  const int count = ExpandRenderState(state, value, true, handle, values);
  if (count == 0) return RDV_OK;
  if (g_lpDevice == nullptr) return RDV_ERR_FAILED;
  for (int i = 0; i < count; ++i) {
    const HRESULT hr = g_lpDevice->SetRenderState(values[i].state, values[i].value);
    if (FAILED(hr)) return hr;
  }
  return RDV_OK;
}

RDV_API int32_t RDV_CreateViewport(int32_t* index) {
  return CreateViewportSlot<IDirect3DViewport2>(g_lpD3D, g_lpDevice, index);
}

RDV_API int32_t RDV_SetViewport(int32_t index, LPDIRECTDRAWSURFACE surface, const ViewportDesc* desc) {
  const int32_t check = CheckViewportArguments(index, surface, desc);
  if (check != RDV_OK) return check;
  D3DVIEWPORT2 vp;
  std::memset(&vp, 0, sizeof vp);
  vp.dwSize = sizeof vp;
  const int32_t rect = ViewportRectangle(index, surface, desc, &vp.dwX, &vp.dwY, &vp.dwWidth, &vp.dwHeight);
  if (rect != RDV_OK) return rect;
  // The device neither transforms nor clips the driver's vertices, so the
  // clip volume is only filled in.
  vp.dvClipX = 1.0f;
  vp.dvClipY = 1.0f;
  vp.dvClipWidth = 1.0f;
  vp.dvClipHeight = 1.0f;
  vp.dvMinZ = desc->minDepth;
  vp.dvMaxZ = desc->maxDepth;
  if (FAILED(SlotViewport(index)->SetViewport2(&vp))) {
    OutputDebugStringA("RDV_SetViewport: SetViewport2 error.\n");
    return RDV_ERR_FAILED;
  }
  return RDV_OK;
}
