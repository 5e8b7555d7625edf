// Driver core: the process-wide state, initialization and release, the
// viewport table, the surface lock and the scene bracket.
#define SOFT_UNIT "RENDER\\soft\\src\\soft_core"

#include <cstring>

#include "soft_assert.h"
#include "soft_internal.h"

namespace soft {

ViewportSlot g_viewports[kViewportSlots];
SceneState g_scene;
SpanPool g_spanPool;

namespace {
// One extra record of room so that the first 32-byte boundary always leaves 15000.
unsigned char g_spanBlock[(kSpanPoolSize + 1) * sizeof(SpanRecord)];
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
