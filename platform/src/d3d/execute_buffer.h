// Execute buffers: memory the client fills with vertices and instructions
// while it is locked, and the execute data that says where they lie.
#pragma once

#include <atomic>
#include <memory>

#include "d3d.h"
#include "raster.h"

namespace velmor::d3d {

class Device;

class ExecuteBuffer final : public IDirect3DExecuteBuffer {
 public:
  // A buffer of `size` bytes (zeroed); null when memory runs out.
  static ExecuteBuffer* Create(Device* owner, DWORD size);

  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Lock)(LPD3DEXECUTEBUFFERDESC lpDesc) override;
  STDMETHOD(Unlock)() override;
  STDMETHOD(SetExecuteData)(LPD3DEXECUTEDATA lpData) override;
  STDMETHOD(GetExecuteData)(LPD3DEXECUTEDATA lpData) override;

  static ExecuteBuffer* Of(IUnknown* object);

  // Under the Direct3D lock.
  const Device* Owner() const { return owner_; }
  bool Locked() const { return locked_; }
  const uint8_t* Memory() const { return memory_.get(); }
  DWORD Size() const { return size_; }
  const D3DEXECUTEDATA& Data() const { return data_; }

 private:
  ExecuteBuffer(Device* owner, DWORD size, std::unique_ptr<uint8_t[]> memory);
  ~ExecuteBuffer();

  std::atomic<ULONG> refs_{1};
  Device* owner_;  // one reference held, so the device outlives its buffers
  DWORD size_;
  std::unique_ptr<uint8_t[]> memory_;
  bool locked_ = false;
  D3DEXECUTEDATA data_{};
};

// Runs a buffer's instructions on its device within `clip` (execute.cpp):
// D3D_OK, or D3DERR_EXECUTE_FAILED for instructions the device does not run
// or that reach outside the buffer or the vertices, in which case nothing is
// drawn. Under the Direct3D lock, with the device's target bound.
HRESULT RunInstructions(Device& device, const ExecuteBuffer& buffer);

}  // namespace velmor::d3d
