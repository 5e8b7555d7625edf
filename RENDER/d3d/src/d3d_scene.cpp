// Scene brackets, the execute-buffer flush and render states of the
// execute-buffer driver, and its viewport calls.
//
// Nothing is drawn at once: polygons and render states are recorded into the
// locked buffer, which the device executes when it is full (and drawing goes
// on in the other buffer) or when the scene ends. Render states live in the
// device and persist from one execution to the next, so a new buffer starts
// without a state block.
#define RENDER_UNIT "RENDER\\d3d\\src\\d3d_scene"

#include <cstring>

#include "d3d_exec.h"
#include "dx_err.h"
#include "render_assert.h"
#include "windows.h"

namespace d3d {

ExBufLayout g_ExBuf;
bool g_ExBufLocked;

namespace {

// Vertex indices in the instructions are 16-bit.
constexpr uint64_t kMaxIndexableVertices = 65536;

// Keeps a vertex capacity within the device's limit, the 16-bit indices and
// the buffer itself (the exit instruction always has its 4 bytes).
uint32_t LimitVertexCapacity(uint64_t capacity) {
  if (g_MaxVertexCount != 0 && capacity > g_MaxVertexCount) capacity = g_MaxVertexCount;
  if (capacity > kMaxIndexableVertices) capacity = kMaxIndexableVertices;
  const uint64_t fits = g_ExBuf.bufferSize >= 4 ? (g_ExBuf.bufferSize - 4) / sizeof(D3DTLVERTEX) : 0;
  if (capacity > fits) capacity = fits;
  return static_cast<uint32_t>(capacity);
}

// The division for the next buffer after a flush forced by lack of room.
// With at most 3 vertex slots left empty, the vertex area shrinks by half of
// them; otherwise it grows by half of the unused instruction bytes counted in
// vertices (the difference taken as an unsigned 32-bit number, the exit
// instruction already counted). Then both areas keep room for the largest
// polygon where the buffer allows it.
uint32_t RedividedCapacity() {
  const uint32_t freeSlots = g_ExBuf.vertexCapacity - g_ExBuf.vertexCount;
  uint64_t capacity = g_ExBuf.vertexCapacity;
  if (freeSlots <= 3)
    capacity -= freeSlots / 2;
  else
    capacity += (static_cast<uint32_t>(g_ExBuf.instrCapacity - g_ExBuf.instrLength) / 32) / 2;
  const uint64_t floor = kMaxClippedVertices;
  const uint64_t ceiling = g_ExBuf.bufferSize >= 4 + kLargestPolygonInstr
                               ? (g_ExBuf.bufferSize - 4 - kLargestPolygonInstr) / sizeof(D3DTLVERTEX)
                               : 0;
  if (ceiling >= floor) capacity = capacity < floor ? floor : (capacity > ceiling ? ceiling : capacity);
  return LimitVertexCapacity(capacity);
}

IDirect3DViewport* SceneViewport() {
  return g_Scene.viewport >= 0 ? g_Viewports[g_Scene.viewport].viewport : nullptr;
}

bool Fits(uint32_t need, uint32_t vertices) {
  return uint64_t(g_ExBuf.instrLength) + need <= g_ExBuf.instrCapacity &&
         uint64_t(g_ExBuf.vertexCount) + vertices <= g_ExBuf.vertexCapacity;
}

// One instruction header and its records, written at `at`; returns the byte after.
uint8_t* WriteInstruction(uint8_t* at, uint8_t opcode, uint8_t size, uint16_t count) {
  const D3DINSTRUCTION header{opcode, size, count};
  std::memcpy(at, &header, sizeof header);
  return at + sizeof header;
}

}  // namespace

HRESULT LockCurrentBuffer(uint32_t vertexCapacity) {
  g_ExBufLocked = false;
  if (g_lpCurrentExBuf == nullptr) return D3DERR_EXECUTE_NOT_LOCKED;
  D3DEXECUTEBUFFERDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  const HRESULT hr = g_lpCurrentExBuf->Lock(&desc);
  if (FAILED(hr)) {
    OutputDebugStringA("Initialize3DDevice: Error locking Execute buffer.\n");
    return hr;
  }
  RENDER_ASSERT(desc.lpData != NULL && desc.dwBufferSize >= g_ExBuf.bufferSize);
  g_ExBuf.vertexCapacity = LimitVertexCapacity(vertexCapacity);
  g_ExBuf.vertexBytes = g_ExBuf.vertexCapacity * sizeof(D3DTLVERTEX);
  g_ExBuf.instrCapacity = g_ExBuf.bufferSize - g_ExBuf.vertexBytes - 4;
  g_ExBuf.vertexBase = static_cast<uint8_t*>(desc.lpData);
  g_ExBuf.instrBase = g_ExBuf.vertexBase + g_ExBuf.vertexBytes;
  g_ExBuf.vertexCount = 0;
  g_ExBuf.instrLength = 0;
  g_ExBufLocked = true;
  return D3D_OK;
}

HRESULT FlipExecuteBuffer(int reason) {
  // After a failed flush nothing was recorded: there is nothing to execute,
  // only a buffer to lock again.
  if (!g_ExBufLocked) return LockCurrentBuffer(g_ExBuf.vertexCapacity);
  RENDER_ASSERT(InsideInstructionArea(g_ExBuf.instrBase + g_ExBuf.instrLength, sizeof(D3DINSTRUCTION), true));
  WriteInstruction(g_ExBuf.instrBase + g_ExBuf.instrLength, D3DOP_EXIT, 0, 0);  // into the reserved 4 bytes
  g_ExBuf.instrLength += sizeof(D3DINSTRUCTION);
  HRESULT hr = g_lpCurrentExBuf->Unlock();
  if (FAILED(hr)) {
    g_ExBufLocked = false;
    OutputDebugStringA("FlipExecuteBuffer: Error unlocking Execute buffer.\n");
    return hr;
  }
  D3DEXECUTEDATA data;
  std::memset(&data, 0, sizeof data);
  data.dwSize = sizeof data;
  data.dwVertexOffset = 0;
  data.dwVertexCount = g_ExBuf.vertexCount;
  data.dwInstructionOffset = g_ExBuf.vertexBytes;
  data.dwInstructionLength = g_ExBuf.instrLength;
  data.dwHVertexOffset = 0;
  g_lpCurrentExBuf->SetExecuteData(&data);
  // Polygons arrive clipped: the device need not clip them again.
  hr = g_lpDevice->Execute(g_lpCurrentExBuf, SceneViewport(), D3DEXECUTE_UNCLIPPED);
  if (FAILED(hr)) {
    OutputDebugStringA("FlipExecuteBuffer: Error executing Execute buffer.\n");
    DX_FATAL(hr);
  }
  const uint32_t capacity = reason == 1 ? RedividedCapacity() : g_ExBuf.vertexCapacity;
  g_lpCurrentExBuf = g_lpCurrentExBuf == g_lpExBuf[0] ? g_lpExBuf[1] : g_lpExBuf[0];
  return LockCurrentBuffer(capacity);
}

int32_t ReserveRoom(uint32_t need, uint32_t vertices, uint8_t** instr, uint32_t* firstVertex) {
  if (!g_ExBufLocked) {
    const HRESULT hr = LockCurrentBuffer(g_ExBuf.vertexCapacity);
    if (FAILED(hr)) return hr;
  }
  if (!Fits(need, vertices)) {
    const HRESULT hr = FlipExecuteBuffer(1);
    if (FAILED(hr)) return hr;
    // Too large for an empty buffer: dropped rather than written past its area.
    if (!Fits(need, vertices)) return RDV_ERR_FAILED;
  }
  *instr = g_ExBuf.instrBase + g_ExBuf.instrLength;
  *firstVertex = g_ExBuf.vertexCount;
  g_ExBuf.instrLength += need;
  g_ExBuf.vertexCount += vertices;
  return RDV_OK;
}

}  // namespace d3d

using namespace d3d;

RDV_API int32_t RDV_BeginScene(int32_t viewport, int32_t sceneMode) {
  const int32_t result = OpenSceneViewport(viewport, sceneMode);
  if (result != RDV_OK) return result;
  if (g_lpDevice == nullptr) return RDV_ERR_FAILED;
  // Whatever was recorded since the last flush (states set outside a scene,
  // the opening block) runs with this scene.
  const HRESULT hr = g_lpDevice->BeginScene();
  if (FAILED(hr)) {
    OutputDebugStringA("RDV_BeginScene: BeginScene error.\n");
    DX_FATAL(hr);
  }
  return RDV_OK;
}

RDV_API int32_t RDV_EndScene(void) {
  if (g_lpDevice == nullptr) return RDV_OK;
  if (FlipExecuteBuffer(0) != D3D_OK) OutputDebugStringA("RDV_EndScene: RenderScratchBuffer error.\n");
  if (FAILED(g_lpDevice->EndScene())) OutputDebugStringA("RDV_EndScene: EndScene error.\n");
  RENDER_CHECK_GUARDS();
  return RDV_OK;
}

// Records one render-state instruction of 1 to 3 states. 0, the HRESULT of a
// flush the call forced (the state is then not recorded), or 1 when it cannot
// fit even an empty buffer. Unknown states record nothing.
RDV_API int32_t RDV_SetRenderState(uint32_t state, uint32_t value) {
  // The texture of the last polygon started; none (flat or outline) selects handle 0.
  D3DTEXTUREHANDLE handle = 0;
  if (RenderStateTakesTexture(state, value)) {
    const HRESULT hr = TextureHandle(g_Polygon.textureIndex, g_lpDevice, &handle);
    if (FAILED(hr)) DX_FATAL(hr);
  }
  RenderStateValue values[kMaxStatesPerCall];
  const bool linear = (g_DeviceDesc.dpcTriCaps.dwTextureFilterCaps & D3DPTFILTERCAPS_LINEAR) != 0;
  const int count = ExpandRenderState(state, value, linear, handle, values);
  if (count == 0) return RDV_OK;
  D3DSTATE states[kMaxStatesPerCall];
  for (int i = 0; i < count; ++i) {
    states[i].drstRenderStateType = values[i].state;
    states[i].dwArg[0] = values[i].value;
  }
  const uint32_t need = sizeof(D3DINSTRUCTION) + count * sizeof(D3DSTATE);
  uint8_t* at = nullptr;
  uint32_t firstVertex = 0;
  const int32_t reserved = ReserveRoom(need, 0, &at, &firstVertex);
  if (reserved != RDV_OK) return reserved;
  RENDER_ASSERT(InsideInstructionArea(at, need));
  at = WriteInstruction(at, D3DOP_STATERENDER, sizeof(D3DSTATE), static_cast<uint16_t>(count));
  std::memcpy(at, states, count * sizeof(D3DSTATE));
  return RDV_OK;
}

RDV_API int32_t RDV_CreateViewport(int32_t* index) {
  return CreateViewportSlot<IDirect3DViewport>(g_lpD3D, g_lpDevice, index);
}

RDV_API int32_t RDV_SetViewport(int32_t index, LPDIRECTDRAWSURFACE surface, const ViewportDesc* desc) {
  const int32_t check = CheckViewportArguments(index, surface, desc);
  if (check != RDV_OK) return check;
  D3DVIEWPORT vp;
  std::memset(&vp, 0, sizeof vp);
  vp.dwSize = sizeof vp;
  const int32_t rect = ViewportRectangle(index, surface, desc, &vp.dwX, &vp.dwY, &vp.dwWidth, &vp.dwHeight);
  if (rect != RDV_OK) return rect;
  vp.dvScaleX = 1.0f;
  vp.dvScaleY = 1.0f;
  vp.dvMaxX = 639.0f;
  vp.dvMaxY = 479.0f;
  vp.dvMinZ = desc->minDepth;
  vp.dvMaxZ = desc->maxDepth;
  if (FAILED(g_Viewports[index].viewport->SetViewport(&vp))) {
    OutputDebugStringA("RDV_SetViewport: SetViewport2 error.\n");
    return RDV_ERR_FAILED;
  }
  return RDV_OK;
}
