// The execute-buffer driver's own state: the first-version Direct3D objects,
// the pair of execute buffers, the division of the buffer being filled, and
// the reservation rule every producer of instructions follows.
//
// The buffer being filled (g_lpCurrentExBuf, `bufferSize` bytes) is divided:
//   [0, vertexBytes)                      vertexCapacity D3DTLVERTEX slots
//   [vertexBytes, bufferSize - 4)         instrCapacity bytes of instructions
//   [bufferSize - 4, bufferSize)          room for the closing D3DOP_EXIT
// Instructions follow each other without gaps; vertex indices in them count
// from the start of the same buffer. From initialization to RDV_Release one
// of the two buffers is locked and filled; it is handed to the device when it
// is full or the scene ends, and the other one is filled next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d_internal.h"

namespace d3d {

struct ExBufLayout {
  uint32_t bufferSize;      // of each buffer: the device's dwMaxBufferSize, or 65536 when it reports 0
  uint32_t vertexCapacity;
  uint32_t vertexBytes;     // vertexCapacity * 32
  uint32_t instrCapacity;   // bufferSize - vertexBytes - 4
  uint8_t* vertexBase;      // the locked buffer memory
  uint8_t* instrBase;       // vertexBase + vertexBytes
  uint32_t vertexCount;     // vertices written into the current buffer
  uint32_t instrLength;     // instruction bytes written into the current buffer
};

extern IDirect3D* g_lpD3D;
extern IDirect3DDevice* g_lpDevice;
extern IDirect3DExecuteBuffer* g_lpExBuf[2];
extern IDirect3DExecuteBuffer* g_lpCurrentExBuf;
extern ExBufLayout g_ExBuf;
// Whether g_lpCurrentExBuf is locked and its memory may be written. False
// after a failed Unlock or Lock in a flush, until a lock succeeds again.
extern bool g_ExBufLocked;
// The device's dwMaxVertexCount; 0 when it sets no limit.
extern uint32_t g_MaxVertexCount;
// The texture index whose handle the last texture-handle state of a polygon
// selected; -1 at the start.
extern int32_t g_LastTextureIndex;

// The largest polygon the driver records: a clipped polygon of 22 vertices
// with a texture change (20 + 4 + 8 * 20 + 12 bytes). Every division keeps
// room for it in both areas where the buffer allows.
inline constexpr uint32_t kLargestPolygonInstr = 24 + 8 * (kMaxClippedVertices - 2) + 12;

// The checked build asserts every write into the buffer against these: the
// instruction area (with the exit instruction's reserve when `withReserve`)
// and the vertex area of the locked buffer.
inline bool InsideInstructionArea(const uint8_t* at, size_t size, bool withReserve = false) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(at), base = reinterpret_cast<uintptr_t>(g_ExBuf.instrBase);
  const uintptr_t end = base + g_ExBuf.instrCapacity + (withReserve ? sizeof(D3DINSTRUCTION) : 0);
  return g_ExBufLocked && first >= base && first <= end && size <= end - first;
}
inline bool InsideVertexArea(const uint8_t* at, size_t size) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(at), base = reinterpret_cast<uintptr_t>(g_ExBuf.vertexBase);
  const uintptr_t end = base + g_ExBuf.vertexBytes;
  return g_ExBufLocked && first >= base && first <= end && size <= end - first;
}

// Locks the current buffer and starts it empty with the given vertex
// capacity (capped and kept within the buffer). 0 or the HRESULT of Lock,
// after the debug message.
HRESULT LockCurrentBuffer(uint32_t vertexCapacity);

// Executes the current buffer and continues in the other one. reason 1: a
// producer found no room (the division is recomputed); 0: RDV_EndScene.
// 0 or the HRESULT of a failed Unlock or Lock.
HRESULT FlipExecuteBuffer(int reason);

// The reservation rule: makes room for `need` instruction bytes and `vertices`
// vertex slots in the current buffer, flushing it when they do not fit. On
// success *instr points at the instruction bytes and *firstVertex is the first
// slot. Otherwise nothing may be written: the result is the HRESULT of the
// failed flush, or RDV_ERR_FAILED when even an empty buffer has no room.
int32_t ReserveRoom(uint32_t need, uint32_t vertices, uint8_t** instr, uint32_t* firstVertex);

}  // namespace d3d
