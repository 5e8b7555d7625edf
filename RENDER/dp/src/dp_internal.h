// The DrawPrimitive driver's own state: the second-version Direct3D objects,
// the first-version device that textures are made and named on, and the
// routines its units share. Everything else (texture slots, palette,
// viewport slots, polygon intake and clipping) is the shared state of
// d3d_internal.h.
//
// Nothing is recorded between calls: a polygon is drawn with DrawPrimitive
// before RDV_EndDrawPoly returns, a render state is set on the device before
// RDV_SetRenderState returns.
#pragma once

#include <cstdint>

#include "d3d_internal.h"

namespace d3d {

extern IDirect3D2* g_lpD3D;
extern IDirect3DDevice2* g_lpDevice;
// The same device as its first-version interface (from the render surface):
// texture formats are enumerated and texture handles taken on it.
extern IDirect3DDevice* g_lpTextureDevice;
// Whether a scene is open: from a successful RDV_BeginScene to RDV_EndScene.
extern bool g_SceneOpen;

// A polygon goes to the device from a local array of this many vertices.
inline constexpr int kMaxPrimitiveVertices = 10;
// D3DDP_WAIT, and no clipping by the device: the driver has clipped.
inline constexpr DWORD kDrawFlags = D3DDP_WAIT | D3DDP_DONOTCLIP;

// The texture handle of a slot on the texture device, handle 0 when the
// index names no Direct3D texture; a failing GetHandle is fatal, reported
// at the caller's line.
D3DTEXTUREHANDLE TextureHandleOrFatal(int32_t index, const char* unit, int line);

}  // namespace d3d

#define DP_TEXTURE_HANDLE(index) ::d3d::TextureHandleOrFatal((index), RENDER_UNIT, __LINE__)
