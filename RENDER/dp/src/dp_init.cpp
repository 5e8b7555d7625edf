// Entry of the DrawPrimitive driver: finding a hardware device on the
// client's DirectDraw object, creating the DrawPrimitive device on the
// render surface, taking the same device's first-version interface for
// textures, setting the opening render states directly; and releasing all
// of it. The client's DirectDraw object and surfaces are never released
// here, only the Direct3D objects derived from them.
#define RENDER_UNIT "RENDER\\dp\\src\\dp_init"

#include <cstdio>
#include <cstring>

#include "dp_internal.h"
#include "render_assert.h"
#include "windows.h"

namespace d3d {

IDirect3D2* g_lpD3D;
IDirect3DDevice2* g_lpDevice;
IDirect3DDevice* g_lpTextureDevice;

namespace {

bool HoldsDirect3DObjects() { return g_lpD3D != nullptr || g_lpDevice != nullptr || g_lpTextureDevice != nullptr; }

int32_t Initialize3DDevice(LPDIRECTDRAW lpDD, LPDIRECTDRAWSURFACE lpSurface) {
  // Without a render surface there is no device to create.
  if (lpDD == nullptr || lpSurface == nullptr) {
    OutputDebugStringA("Initialize3DDevice: NULL parameter passed.\n");
    return RDV_ERR_FAILED;
  }
  if (FAILED(lpDD->QueryInterface(IID_IDirect3D2, reinterpret_cast<LPVOID*>(&g_lpD3D)))) {
    g_lpD3D = nullptr;
    OutputDebugStringA("Initialize3DDevice: QueryInterface error.\n");
    return RDV_ERR_FAILED;
  }
  if (g_lpD3D == nullptr) {
    OutputDebugStringA("Initialize3DDevice: Invalid D3D interface obtained.\n");
    return RDV_ERR_FAILED;
  }

  // Any hardware device; what it must offer is tested on its description.
  D3DFINDDEVICESEARCH search;
  std::memset(&search, 0, sizeof search);
  search.dwSize = sizeof search;
  search.dwFlags = D3DFDS_HARDWARE;
  search.bHardware = TRUE;
  D3DFINDDEVICERESULT result;
  std::memset(&result, 0, sizeof result);
  result.dwSize = sizeof result;
  const HRESULT found = g_lpD3D->FindDevice(&search, &result);
  if (FAILED(found)) {
    OutputDebugStringA("Initialize3DDevice: FindDevice error:");
    char code[32];
    std::snprintf(code, sizeof code, "%i\n", static_cast<int>(found));
    OutputDebugStringA(code);
  }
  if (FAILED(found) || (result.ddHwDesc.dwDeviceRenderBitDepth & DDBD_16) == 0) {
    OutputDebugStringA("Initialize3DDevice: Compatible device not found.\n");
    ReleaseAndClear(g_lpD3D);
    return RDV_ERR_FAILED;
  }

  std::memset(&g_TextureFormat, 0, sizeof g_TextureFormat);
  g_DeviceDesc = result.ddHwDesc;
  g_DeviceGuid = result.guid;

  if (FAILED(g_lpD3D->CreateDevice(IID_IDirect3DHALDevice, lpSurface, &g_lpDevice)) || g_lpDevice == nullptr) {
    g_lpDevice = nullptr;
    OutputDebugStringA("Initialize3DDevice: CreateDevice error.\n");
    return RDV_ERR_FAILED;
  }
  if (FAILED(lpSurface->QueryInterface(g_DeviceGuid, reinterpret_cast<LPVOID*>(&g_lpTextureDevice))) ||
      g_lpTextureDevice == nullptr) {
    g_lpTextureDevice = nullptr;
    OutputDebugStringA("Initialize3DDevice: QueryInterface error.\n");
    return RDV_ERR_FAILED;
  }

  // In force at once and for the life of the device, unless RDV_SetRenderState
  // changes them; a device that refuses one keeps its own default.
  for (const RenderStateValue& opening : kOpeningStates) g_lpDevice->SetRenderState(opening.state, opening.value);

  return InitializeTextureModel(lpSurface, g_lpTextureDevice);
}

}  // namespace
}  // namespace d3d

using namespace d3d;

// A second RDV_Initialize without RDV_Release first releases the objects of
// the first, so that none of them is lost.
RDV_API int32_t RDV_Initialize(LPDIRECTDRAW lpDD, LPDIRECTDRAWSURFACE lpSurface) {
  RENDER_ASSERT(lpDD != NULL);
  RENDER_ASSERT(lpSurface != NULL);
  if (HoldsDirect3DObjects()) RDV_Release();
  ResetPalette();
  g_lpDD = lpDD;
  const int32_t result = Initialize3DDevice(lpDD, lpSurface);
  if (result != RDV_OK) return result;
  ResetViewportSlots();
  g_RenderMask = RDV_MASK_DEFAULT;
  return RDV_OK;
}

RDV_API int32_t RDV_Release(void) {
  RDV_ClearTextures();
  for (int32_t i = 0; i < kViewportSlots; ++i) RDV_ReleaseViewport(i);
  g_SceneOpen = false;
  ReleaseAndClear(g_lpDevice);
  ReleaseAndClear(g_lpTextureDevice);
  ReleaseAndClear(g_lpD3D);
  RENDER_CHECK_GUARDS();
  return RDV_OK;
}
