// Entry of the execute-buffer driver: finding a hardware device on the
// client's DirectDraw object, obtaining it from the render surface, creating
// the two execute buffers, dividing the first and opening it with the fixed
// block of render states; and releasing all of it. The client's DirectDraw object and surfaces are
// never released here, only the Direct3D objects derived from them.
#define RENDER_UNIT "RENDER\\d3d\\src\\d3d_init"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "d3d_exec.h"
#include "dx_err.h"
#include "render_assert.h"
#include "windows.h"

namespace d3d {

IDirect3D* g_lpD3D;
IDirect3DDevice* g_lpDevice;
IDirect3DExecuteBuffer* g_lpExBuf[2];
IDirect3DExecuteBuffer* g_lpCurrentExBuf;
uint32_t g_MaxVertexCount;

namespace {

constexpr uint32_t kDefaultBufferSize = 65536;  // when the device sets no limit

// The opening states reach the device with the first execution and stay in
// force unless RDV_SetRenderState changes them.
constexpr uint32_t kOpeningStateCount = std::size(kOpeningStates);
constexpr uint32_t kOpeningBlockSize = sizeof(D3DINSTRUCTION) + kOpeningStateCount * sizeof(D3DSTATE);  // 52
// The smallest buffer that holds the opening block and the exit instruction.
constexpr uint32_t kMinBufferSize = kOpeningBlockSize + sizeof(D3DINSTRUCTION);

bool HoldsDirect3DObjects() {
  return g_lpD3D != nullptr || g_lpDevice != nullptr || g_lpExBuf[0] != nullptr || g_lpExBuf[1] != nullptr;
}

int32_t Initialize3DDevice(LPDIRECTDRAW lpDD, LPDIRECTDRAWSURFACE lpSurface) {
  // Without a render surface there is no device to obtain.
  if (lpDD == nullptr || lpSurface == nullptr) {
    OutputDebugStringA("Initialize3DDevice: NULL parameter passed.\n");
    return RDV_ERR_FAILED;
  }
  if (FAILED(lpDD->QueryInterface(IID_IDirect3D, reinterpret_cast<LPVOID*>(&g_lpD3D)))) {
    g_lpD3D = nullptr;
    OutputDebugStringA("Initialize3DDevice: QueryInterface error.\n");
    return RDV_ERR_FAILED;
  }
  if (g_lpD3D == nullptr) {
    OutputDebugStringA("Initialize3DDevice: Invalid D3D interface obtained.\n");
    return RDV_ERR_FAILED;
  }

  D3DFINDDEVICESEARCH search;
  std::memset(&search, 0, sizeof search);
  search.dwSize = sizeof search;
  search.dwFlags = D3DFDS_HARDWARE | D3DFDS_TRIANGLES;
  search.bHardware = TRUE;
  search.dpcPrimCaps.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE;
  D3DFINDDEVICERESULT result;
  std::memset(&result, 0, sizeof result);
  result.dwSize = sizeof result;
  const HRESULT found = g_lpD3D->FindDevice(&search, &result);
  if (FAILED(found)) {
    OutputDebugStringA("Initialize3DDevice: FindDevice error:");
    char code[32];
    std::snprintf(code, sizeof code, "%i\n", static_cast<int>(found));
    OutputDebugStringA(code);
    return RDV_ERR_FAILED;
  }
  if ((result.ddHwDesc.dwDeviceRenderBitDepth & DDBD_16) == 0) {
    OutputDebugStringA("Initialize3DDevice: Compatible device not found.\n");
    ReleaseAndClear(g_lpD3D);
    return RDV_ERR_FAILED;
  }

  std::memset(&g_TextureFormat, 0, sizeof g_TextureFormat);
  g_DeviceDesc = result.ddHwDesc;
  g_DeviceGuid = result.guid;
  g_MaxVertexCount = result.ddHwDesc.dwMaxVertexCount;
  g_ExBuf.bufferSize = result.ddHwDesc.dwMaxBufferSize != 0 ? result.ddHwDesc.dwMaxBufferSize : kDefaultBufferSize;

  if (FAILED(lpSurface->QueryInterface(g_DeviceGuid, reinterpret_cast<LPVOID*>(&g_lpDevice))) ||
      g_lpDevice == nullptr) {
    g_lpDevice = nullptr;
    OutputDebugStringA("Initialize3DDevice: QueryInterface error.\n");
    return RDV_ERR_FAILED;
  }
  // A device whose buffers cannot hold the opening block is of no use.
  if (g_ExBuf.bufferSize < kMinBufferSize) {
    OutputDebugStringA("Initialize3DDevice: Execute buffer too small.\n");
    return RDV_ERR_FAILED;
  }

  D3DEXECUTEBUFFERDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = D3DDEB_BUFSIZE;
  desc.dwBufferSize = g_ExBuf.bufferSize;
  for (IDirect3DExecuteBuffer*& buffer : g_lpExBuf) {
    const HRESULT hr = g_lpDevice->CreateExecuteBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr)) {
      buffer = nullptr;
      OutputDebugStringA("Initialize3DDevice: CreateExecuteBuffer error.\n");
      DX_FATAL(hr);
    }
  }

  // Half of the first buffer holds vertices, 32 bytes each.
  g_lpCurrentExBuf = g_lpExBuf[0];
  const HRESULT locked = LockCurrentBuffer(g_ExBuf.bufferSize / 64);
  if (FAILED(locked)) return locked;

  uint8_t* at = g_ExBuf.instrBase;
  RENDER_ASSERT(InsideInstructionArea(at, kOpeningBlockSize));
  const D3DINSTRUCTION header{D3DOP_STATERENDER, sizeof(D3DSTATE), static_cast<WORD>(kOpeningStateCount)};
  std::memcpy(at, &header, sizeof header);
  at += sizeof header;
  for (const auto& opening : kOpeningStates) {
    D3DSTATE state;
    state.drstRenderStateType = opening.state;
    state.dwArg[0] = opening.value;
    std::memcpy(at, &state, sizeof state);
    at += sizeof state;
  }
  g_ExBuf.instrLength = kOpeningBlockSize;
  g_LastTextureIndex = -1;  // the new device selects no texture yet

  return InitializeTextureModel(lpSurface);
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
  if (g_lpCurrentExBuf != nullptr && g_ExBufLocked) g_lpCurrentExBuf->Unlock();
  g_ExBufLocked = false;
  g_lpCurrentExBuf = nullptr;
  ReleaseAndClear(g_lpExBuf[0]);
  ReleaseAndClear(g_lpExBuf[1]);
  for (int32_t i = 0; i < kViewportSlots; ++i) RDV_ReleaseViewport(i);
  ReleaseAndClear(g_lpDevice);
  ReleaseAndClear(g_lpD3D);
  RENDER_CHECK_GUARDS();
  return RDV_OK;
}
