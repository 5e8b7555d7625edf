// Driver core: the process-wide state, initialization and release, the
// viewport table, the surface lock and the scene bracket.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_core"

#include <cstring>

#include "soft_assert.h"
#include "soft_internal.h"
#include "windows.h"

namespace soft {

RENDER_GUARDED(ViewportSlot, g_viewports, [kViewportSlots]);
SceneState g_scene;
SpanPool g_spanPool;

namespace {
IDirectDraw* g_directDraw;  // kept; the driver makes no call on it
// One extra record of room so that the first 32-byte boundary always leaves 15000.
RENDER_GUARDED(unsigned char, g_spanBlock, [(kSpanPoolSize + 1) * sizeof(SpanRecord)]);

bool ValidViewportIndex(int32_t index) { return index >= 0 && index < kViewportSlots; }
}  // namespace

void SpanPoolReset() {
  if (g_spanPool.start == nullptr) {
    uintptr_t p = reinterpret_cast<uintptr_t>(g_spanBlock);
    p = (p + 31u) & ~static_cast<uintptr_t>(31u);
    g_spanPool.start = reinterpret_cast<SpanRecord*>(p);
    g_spanPool.end = g_spanPool.start + kSpanPoolSize;
  }
  g_spanPool.cursor = g_spanPool.start;
}

}  // namespace soft

using namespace soft;

RDV_API int32_t RDV_Initialize(LPDIRECTDRAW lpDD, LPDIRECTDRAWSURFACE lpSurface) {
  g_directDraw = lpDD;
  // A scene left open is closed first: forgetting it would leave its surface locked.
  if (g_scene.open != 0) RDV_EndScene();
  std::memset(g_viewports, 0, sizeof g_viewports);
  std::memset(&g_scene, 0, sizeof g_scene);
  RDV_ClearTextures();
  std::memset(g_palette, 0, sizeof g_palette);  // a fresh start: no colours until a palette is read
  if (lpSurface != nullptr) {
    IDirectDrawPalette* palette = nullptr;
    if (SUCCEEDED(lpSurface->GetPalette(&palette)) && palette != nullptr) {
      RDV_SetPalette(palette);
      palette->Release();  // GetPalette handed us a reference of our own
    }
  }
  RDV_SetTransparentColor(0);
  SpanPoolReset();
  PolygonsReset();
  StaticSpansReset();
  g_renderMask = RDV_MASK_DEFAULT;
  return RDV_OK;
}

RDV_API int32_t RDV_Release(void) {
  RENDER_CHECK_GUARDS();
  // A scene left open gives its lock back while its textures are still
  // registered; a polygon left open is dropped with them.
  if (g_scene.open != 0) RDV_EndScene();
  PolygonsReset();
  RDV_ClearTextures();
  for (int32_t i = 0; i < kViewportSlots; ++i) RDV_ReleaseViewport(i);
  return RDV_OK;
}

RDV_API int32_t RDV_CreateViewport(int32_t* index) {
  if (index == nullptr) return RDV_ERR_FAILED;  // a slot nobody could name again
  for (int32_t i = 0; i < kViewportSlots; ++i) {
    if (g_viewports[i].inUse == 0) {
      g_viewports[i].inUse = 1;
      *index = i;
      return RDV_OK;
    }
  }
  return RDV_ERR_FAILED;
}

RDV_API int32_t RDV_SetViewport(int32_t index, LPDIRECTDRAWSURFACE surface, const ViewportDesc* desc) {
  if (surface == nullptr || desc == nullptr) return RDV_ERR_NULL_VIEWPORT;
  if (!ValidViewportIndex(index)) return RDV_ERR_VIEWPORT;
  ViewportSlot& slot = g_viewports[index];
  slot.surface = surface;
  DDSURFACEDESC sd;
  std::memset(&sd, 0, sizeof sd);
  sd.dwSize = sizeof sd;
  if (FAILED(surface->GetSurfaceDesc(&sd))) {
    // The surface stays stored, but nothing of the slot's previous surface
    // (its memory, which RDV_EndScene would unlock with, its rectangle) may
    // be applied to this one: scenes on the slot are refused until a
    // description has been read.
    slot.memory = slot.origin = nullptr;
    slot.left = slot.top = slot.right = slot.bottom = 0;
    slot.width = slot.height = 0;
    return RDV_ERR_FAILED;
  }

  slot.memory = static_cast<uint8_t*>(sd.lpSurface);
  slot.pitch = sd.lPitch;
  slot.minDepth = desc->minDepth;
  slot.maxDepth = desc->maxDepth;
  const int32_t surfaceWidth = static_cast<int32_t>(sd.dwWidth);
  const int32_t surfaceHeight = static_cast<int32_t>(sd.dwHeight);
  int32_t left = 0, top = 0, right = surfaceWidth - 1, bottom = surfaceHeight - 1;
  if (desc->rect != nullptr) {
    left = desc->rect->left;
    top = desc->rect->top;
    right = desc->rect->right;
    bottom = desc->rect->bottom;
  }
  // The rectangle comes from the client: keep it inside the surface and inside
  // the rows the edge buffers hold, so no drawing can leave the surface.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > surfaceWidth - 1) right = surfaceWidth - 1;
  if (bottom > surfaceHeight - 1) bottom = surfaceHeight - 1;
  if (bottom > kMaxRows - 1) bottom = kMaxRows - 1;
  if (surfaceWidth <= 0 || surfaceHeight <= 0 || surfaceWidth > 0x7fff || surfaceHeight > 0x7fff ||
      right < left || bottom < top) {
    slot.width = slot.height = 0;
    slot.left = slot.top = slot.right = slot.bottom = 0;
    slot.surface = nullptr;  // nothing of it can be drawn: refuse scenes on it
    return RDV_ERR_FAILED;
  }
  slot.left = left;
  slot.top = top;
  slot.right = right;
  slot.bottom = bottom;
  slot.origin = slot.memory != nullptr ? slot.memory + static_cast<ptrdiff_t>(top) * slot.pitch + left : nullptr;
  slot.width = right - left + 1;
  slot.height = bottom - top + 1;
  RDV_ClearStaticSpans(index);
  return RDV_OK;
}

RDV_API int32_t RDV_ReleaseViewport(int32_t index) {
  if (!ValidViewportIndex(index)) return RDV_ERR_VIEWPORT;
  ViewportSlot& slot = g_viewports[index];
  if (slot.inUse != 0) {
    slot.surface = nullptr;
    slot.inUse = 0;
  }
  return RDV_OK;
}

RDV_API int32_t RDV_BeginScene(int32_t viewport, int32_t sceneMode) {
  if (!ValidViewportIndex(viewport)) return RDV_ERR_VIEWPORT;
  ViewportSlot& slot = g_viewports[viewport];
  if (slot.surface == nullptr) return RDV_ERR_VIEWPORT;
  if (sceneMode != 0 && sceneMode != 1) return RDV_ERR_SCENE_MODE;
  // A scene left open is closed first, so its lock is not lost.
  if (g_scene.open != 0) RDV_EndScene();
  g_scene.viewport = viewport;
  g_scene.slot = &slot;

  DDSURFACEDESC sd;
  std::memset(&sd, 0, sizeof sd);
  sd.dwSize = sizeof sd;
  if (FAILED(slot.surface->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr))) return RDV_ERR_FAILED;
  // Draw through what the lock reports; the viewport must fit the locked
  // memory as it is now, whatever the surface looked like at RDV_SetViewport.
  const int32_t lockWidth = static_cast<int32_t>(sd.dwWidth);
  const int32_t lockHeight = static_cast<int32_t>(sd.dwHeight);
  if (sd.lpSurface == nullptr || sd.lPitch < lockWidth || slot.right >= lockWidth ||
      slot.bottom >= lockHeight || slot.width <= 0 || slot.height <= 0) {
    slot.surface->Unlock(sd.lpSurface);
    return RDV_ERR_FAILED;
  }
  g_scene.lockedSurface = slot.surface;
  g_scene.lockedMemory = slot.memory;
  g_scene.frame = static_cast<uint8_t*>(sd.lpSurface);
  g_scene.pitch = sd.lPitch;
  g_scene.mode = sceneMode;
  g_scene.xMin = static_cast<float>(slot.left);
  g_scene.yMin = static_cast<float>(slot.top);
  g_scene.xMax = static_cast<float>(slot.right + 1);
  g_scene.yMax = static_cast<float>(slot.bottom + 1);
  g_scene.clipLeft = slot.left;
  g_scene.clipTop = slot.top;
  g_scene.clipRight = slot.right;
  g_scene.clipBottom = slot.bottom;
  g_scene.lockWidth = lockWidth;
  g_scene.lockHeight = lockHeight;
  g_scene.open = 1;
  PolygonsBeginScene();
  if (sceneMode == 1) CoverageBeginScene(viewport);
  SpanPoolReset();
  return RDV_OK;
}

RDV_API int32_t RDV_EndScene(void) {
  if (g_scene.open == 0) {
    RENDER_CHECK_GUARDS();
    return RDV_OK;  // no scene: nothing is locked
  }
  if (g_scene.mode == 1) {
    BackgroundDraw(g_scene.viewport);
    DrawDeferredPolygons();
  }
  RENDER_CHECK_GUARDS();  // after the last pixel of the scene
  g_scene.open = 0;
  IDirectDrawSurface* surface = g_scene.lockedSurface;
  g_scene.lockedSurface = nullptr;
  if (FAILED(surface->Unlock(g_scene.lockedMemory))) return RDV_ERR_FAILED;
  return RDV_OK;
}

RDV_API int32_t RDV_GetCaps(void) { return RDV_OK; }
RDV_API int32_t RDV_GetDisplayModeList(void) { return RDV_OK; }
RDV_API int32_t RDV_SetDisplayMode(void) { return RDV_OK; }
RDV_API int32_t RDV_RestoreDisplayMode(void) { return RDV_OK; }
RDV_API int32_t RDV_CreatePalette(void) { return RDV_OK; }
RDV_API int32_t RDV_GetPalette(void) { return RDV_OK; }
RDV_API int32_t RDV_ReleasePalette(void) { return RDV_OK; }
RDV_API int32_t RDV_CreateSurface(void) { return RDV_OK; }
RDV_API int32_t RDV_GetSurface(void) { return RDV_OK; }
RDV_API int32_t RDV_SetSurface(void) { return RDV_OK; }
RDV_API int32_t RDV_ReleaseSurface(void) { return RDV_OK; }
RDV_API int32_t RDV_GetViewport(void) { return RDV_OK; }
RDV_API int32_t RDV_GetRenderState(void) { return RDV_OK; }
RDV_API int32_t RDV_SetRenderState(uint32_t, uint32_t) { return RDV_OK; }
RDV_API int32_t RDV_DrawMesh(void) { return RDV_OK; }
RDV_API int32_t RDV_UsingHardware(void) { return 0; }
