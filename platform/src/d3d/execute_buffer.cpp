// Execute buffers: their memory, the lock the client fills them under, and the
// execute data (checked against the buffer here, so that Execute only ever
// reads inside it).
#include "d3d/execute_buffer.h"

#include <cstring>
#include <mutex>
#include <new>

#include "d3d/d3d_internal.h"
#include "d3d/device.h"

namespace velmor::d3d {

// Returns a buffer with one reference, the caller's. If the second allocation fails, the
// unique_ptr frees the memory already obtained.
ExecuteBuffer* ExecuteBuffer::Create(Device* owner, DWORD size) {
  std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size]());
  if (memory == nullptr) return nullptr;
  return new (std::nothrow) ExecuteBuffer(owner, size, std::move(memory));
}

ExecuteBuffer::ExecuteBuffer(Device* owner, DWORD size, std::unique_ptr<uint8_t[]> memory)
    : owner_(owner), size_(size), memory_(std::move(memory)) {
  static_cast<IDirect3DDevice*>(owner_)->AddRef();
  // Lets GetExecuteData return a well-formed structure before any SetExecuteData; its zero counts
  // describe no vertices and no instructions.
  data_.dwSize = sizeof(D3DEXECUTEDATA);
}

ExecuteBuffer::~ExecuteBuffer() { static_cast<IDirect3DDevice*>(owner_)->Release(); }

// Null for a null pointer and for an object of another class.
ExecuteBuffer* ExecuteBuffer::Of(IUnknown* object) { return dynamic_cast<ExecuteBuffer*>(object); }

HRESULT ExecuteBuffer::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
  *ppvObj = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirect3DExecuteBuffer) return Hand<IDirect3DExecuteBuffer>(this, ppvObj);
  return E_NOINTERFACE;
}

ULONG ExecuteBuffer::AddRef() { return ++refs_; }

ULONG ExecuteBuffer::Release() {
  ULONG left;
  if (ddraw::DropReference(refs_, &left)) delete this;
  return left;
}

HRESULT ExecuteBuffer::Lock(LPD3DEXECUTEBUFFERDESC desc) {
  HRESULT hr;
  if (Forced("IDirect3DExecuteBuffer::Lock", &hr)) return hr;
  if (desc == nullptr || desc->dwSize != sizeof(D3DEXECUTEBUFFERDESC)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // Locks do not nest: a second Lock fails until Unlock is called.
  if (locked_) return D3DERR_EXECUTE_LOCKED;
  locked_ = true;
  desc->dwFlags = D3DDEB_BUFSIZE | D3DDEB_CAPS | D3DDEB_LPDATA;
  desc->dwCaps = D3DDEBCAPS_SYSTEMMEMORY;
  desc->dwBufferSize = size_;
  // The client writes straight into the buffer's own memory, which is why Unlock has nothing to
  // copy back.
  desc->lpData = memory_.get();
  return D3D_OK;
}

HRESULT ExecuteBuffer::Unlock() {
  HRESULT hr;
  if (Forced("IDirect3DExecuteBuffer::Unlock", &hr)) return hr;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  if (!locked_) return D3DERR_EXECUTE_NOT_LOCKED;
  locked_ = false;
  return D3D_OK;
}

// The vertices and the instructions must lie inside the buffer (what is in
// the instructions is checked when the buffer is executed).
HRESULT ExecuteBuffer::SetExecuteData(LPD3DEXECUTEDATA data) {
  HRESULT hr;
  if (Forced("IDirect3DExecuteBuffer::SetExecuteData", &hr)) return hr;
  if (data == nullptr || data->dwSize != sizeof(D3DEXECUTEDATA)) return DDERR_INVALIDPARAMS;
  // Computed in 64 bits because 32 would wrap: 0x08000000 vertices of 32 bytes make 2^32, which
  // would become 0 and pass the check below.
  const uint64_t vertexEnd = uint64_t(data->dwVertexOffset) + uint64_t(data->dwVertexCount) * sizeof(D3DTLVERTEX);
  const uint64_t instrEnd = uint64_t(data->dwInstructionOffset) + data->dwInstructionLength;
  // An area may end exactly at the buffer's end. `size_` is fixed at construction, so it can be
  // read before taking the lock.
  if (vertexEnd > size_ || instrEnd > size_) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // A maximum of 0 means no limit.
  const DWORD maxVertices = Settings().hardware.dwMaxVertexCount;
  if (maxVertices != 0 && data->dwVertexCount > maxVertices) return DDERR_INVALIDPARAMS;
  // Stored only after every check has passed, so a refused call keeps the earlier data.
  // RunInstructions relies on these bounds and does not test the offsets again.
  data_ = *data;
  return D3D_OK;
}

HRESULT ExecuteBuffer::GetExecuteData(LPD3DEXECUTEDATA data) {
  // The size must match because the whole structure is written to the caller's memory.
  if (data == nullptr || data->dwSize != sizeof(D3DEXECUTEDATA)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  *data = data_;
  return D3D_OK;
}

}  // namespace velmor::d3d
