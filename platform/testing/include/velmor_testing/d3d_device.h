// Test control: the platform's Direct3D device, as the hardware a test wants.
//
// The device reports its description through FindDevice, EnumDevices and
// GetCaps; what a test sets here is what drivers see from the next call on
// (devices created earlier report it too). Its limits take effect as well:
// execute buffers larger than dwMaxBufferSize (when not 0) and execute data
// naming more than dwMaxVertexCount vertices are refused.
//
// Calls that a test can make fail with FailCall (velmor_testing/faults.h), by
// these names: "QueryInterface(IID_IDirect3D)", "QueryInterface(IID_IDirect3D2)",
// "QueryInterface(IID_IDirect3DHALDevice)" (a device from a surface),
// "QueryInterface(IID_IDirect3DTexture)", "IDirect3D::FindDevice",
// "IDirect3D::EnumDevices", "IDirect3D::CreateViewport",
// "IDirect3D2::CreateDevice", "IDirect3DDevice::CreateExecuteBuffer",
// "IDirect3DDevice::Execute", "IDirect3DDevice::AddViewport",
// "IDirect3DDevice::DeleteViewport", "IDirect3DDevice::EnumTextureFormats",
// "IDirect3DDevice::GetCaps", "IDirect3DDevice::BeginScene",
// "IDirect3DDevice::EndScene", "IDirect3DDevice2::SetCurrentViewport",
// "IDirect3DDevice2::DrawPrimitive", "IDirect3DExecuteBuffer::Lock",
// "IDirect3DExecuteBuffer::Unlock", "IDirect3DExecuteBuffer::SetExecuteData",
// "IDirect3DViewport::SetViewport", "IDirect3DViewport::GetViewport",
// "IDirect3DViewport::SetViewport2", "IDirect3DTexture::GetHandle",
// "IDirect3DTexture::Load". Both interface families of a call share its name
// (IDirect3D2::FindDevice fails as "IDirect3D::FindDevice"). A forced result
// of S_OK for a QueryInterface name gives success with no interface. The
// DirectDraw calls drivers make fail by their bare names ("CreateSurface",
// "GetSurfaceDesc", "Lock", "Unlock", "SetPalette", "GetPalette",
// "SetColorKey", "GetEntries"), and "CreateSurface(DDSCAPS_VIDEOMEMORY)" fails
// only surfaces in video memory (texture memory running out).
#pragma once

#include <vector>

#include "d3d.h"

namespace velmor::testing {

// The hardware description the device reports (dwSize is set to 204).
void SetDeviceDescription(const D3DDEVICEDESC& hardware);
D3DDEVICEDESC DeviceDescription();
// The description of a freshly loaded platform.
D3DDEVICEDESC DefaultDeviceDescription();

// The texture formats EnumTextureFormats offers, in this order.
void SetTextureFormats(const std::vector<DDPIXELFORMAT>& formats);
std::vector<DDPIXELFORMAT> DefaultTextureFormats();

// SetRenderState of `state` fails with `result` (on either interface family;
// in an execute buffer the state is skipped). D3D_OK accepts it again.
void RefuseRenderState(D3DRENDERSTATETYPE state, HRESULT result);

// Everything above back to its defaults.
void ResetDevice();

}  // namespace velmor::testing
