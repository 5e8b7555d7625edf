// The render states of a device: the documented values as the client set
// them, and the rasterizer state they amount to. Both interface families set
// them here (SetRenderState, and D3DOP_STATERENDER in execute buffers).
#pragma once

#include "d3d.h"
#include "raster.h"

namespace velmor::d3d {

class RenderStates {
 public:
  // The defaults of a new device; depth testing starts on when the render
  // target has a z-buffer attached.
  explicit RenderStates(bool depthAttached);

  // D3D_OK, or DDERR_INVALIDPARAMS for a state the device does not know or a
  // value out of the state's range (which changes nothing).
  HRESULT Set(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT Get(D3DRENDERSTATETYPE state, DWORD* value) const;

  DWORD TextureHandle() const { return values_[D3DRENDERSTATE_TEXTUREHANDLE]; }
  // The rasterizer state of the current values, without the texture (the
  // device resolves the handle when it draws).
  const raster::RasterState& Raster() const { return raster_; }

 private:
  static constexpr int kCount = D3DRENDERSTATE_STIPPLEPATTERN00 + 32;
  DWORD values_[kCount] = {};
  raster::RasterState raster_;
};

}  // namespace velmor::d3d
