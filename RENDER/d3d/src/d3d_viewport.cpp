// Viewport slots of the Direct3D drivers and the scene state taken from the
// slot a scene opens on: the clip rectangle and the depth divisor. Creating
// and setting a viewport talk to interfaces that differ between the drivers
// and live in each driver's scene unit; the checks and geometry are here.
#define RENDER_UNIT "RENDER\\d3d\\src\\d3d_viewport"

#include <cstring>

#include "d3d_internal.h"
#include "windows.h"

namespace d3d {

RENDER_GUARDED(ViewportSlot, g_Viewports, [kViewportSlots]);
SceneState g_Scene = {-1, {0, 0, 0, 0}, 1.0f};

void ResetViewportSlots() {
  std::memset(g_Viewports, 0, sizeof g_Viewports);
  g_Scene = SceneState{-1, {0, 0, 0, 0}, 1.0f};
}

int32_t FreeViewportSlot() {
  for (int32_t i = 0; i < kViewportSlots; ++i)
    if (g_Viewports[i].inUse == 0) return i;
  return -1;
}

// A slot that was never created (or was released) has no viewport object to
// set: it is refused like an index out of range.
int32_t CheckViewportArguments(int32_t index, IDirectDrawSurface* surface, const ViewportDesc* desc) {
  if (surface == nullptr || desc == nullptr) return RDV_ERR_NULL_VIEWPORT;
  if (index < 0 || index >= kViewportSlots) return RDV_ERR_VIEWPORT;
  if (g_Viewports[index].inUse == 0 || g_Viewports[index].viewport == nullptr) return RDV_ERR_VIEWPORT;
  return RDV_OK;
}

int32_t ViewportRectangle(int32_t index, IDirectDrawSurface* surface, const ViewportDesc* desc, DWORD* x,
                          DWORD* y, DWORD* width, DWORD* height) {
  ViewportSlot& slot = g_Viewports[index];
  slot.surface = surface;
  DDSURFACEDESC sd;
  std::memset(&sd, 0, sizeof sd);
  sd.dwSize = sizeof sd;
  if (FAILED(surface->GetSurfaceDesc(&sd))) {
    OutputDebugStringA("RDV_SetViewport: GetSurfaceDesc error.\n");
    return RDV_ERR_FAILED;
  }
  if (desc->rect != nullptr) {
    const RECT& r = *desc->rect;
    *x = static_cast<DWORD>(r.left);
    *y = static_cast<DWORD>(r.top);
    // Right and bottom are inclusive; the difference is taken in 64 bits so
    // that no rectangle overflows (the device refuses what it cannot use).
    *width = static_cast<DWORD>(int64_t(r.right) - r.left + 1);
    *height = static_cast<DWORD>(int64_t(r.bottom) - r.top + 1);
  } else {
    *x = 0;
    *y = 0;
    *width = sd.dwWidth;
    *height = sd.dwHeight;
  }
  slot.minZ = desc->minDepth;
  slot.maxZ = desc->maxDepth;
  return RDV_OK;
}

int32_t OpenSceneViewport(int32_t index, int32_t mode) {
  if (mode != 0) return RDV_ERR_SCENE_MODE;
  if (index < 0 || index >= kViewportSlots) return RDV_ERR_VIEWPORT;
  const ViewportSlot& slot = g_Viewports[index];
  // A released slot keeps its surface but has no viewport to draw through.
  if (slot.surface == nullptr || slot.viewport == nullptr) return RDV_ERR_VIEWPORT;
  g_Scene.viewport = index;
  D3DVIEWPORT vp;
  std::memset(&vp, 0, sizeof vp);
  vp.dwSize = sizeof vp;
  slot.viewport->GetViewport(&vp);
  g_Scene.depthDivisor = slot.maxZ;
  // The viewport's outer boundary, not its last pixel: the device covers the
  // pixels whose sample point lies inside a polygon, right and bottom edges
  // excluded, so a polygon clipped at the last pixel's position would leave
  // the viewport's last column and row unpainted. Unsigned sums of the
  // unsigned fields.
  g_Scene.clip.left = static_cast<float>(vp.dwX);
  g_Scene.clip.top = static_cast<float>(vp.dwY);
  g_Scene.clip.right = static_cast<float>(static_cast<DWORD>(vp.dwX + vp.dwWidth));
  g_Scene.clip.bottom = static_cast<float>(static_cast<DWORD>(vp.dwY + vp.dwHeight));
  return RDV_OK;
}

}  // namespace d3d

using namespace d3d;

// The viewport stays added to the device; the slot keeps its surface
// reference, but without a viewport object it opens no scene.
RDV_API int32_t RDV_ReleaseViewport(int32_t index) {
  if (index < 0 || index >= kViewportSlots) return RDV_ERR_VIEWPORT;
  ViewportSlot& slot = g_Viewports[index];
  slot.inUse = 0;
  if (slot.viewport != nullptr) {
    slot.viewport->Release();
    slot.viewport = nullptr;
  }
  return RDV_OK;
}
