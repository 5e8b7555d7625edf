// The exports that the Direct3D drivers implement as nothing, shared by both:
// they read no argument, change nothing and answer 0; RDV_UsingHardware
// answers 1.
#define RENDER_UNIT "RENDER\\d3d\\src\\d3d_noop"

#include "rdv.h"

RDV_API int32_t RDV_UsingHardware(void) { return 1; }

// Accepted and drawn as nothing: lines are only drawn as outline polygons.
RDV_API int32_t RDV_DrawLine(float, float, float, float, int32_t) { return RDV_OK; }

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
RDV_API int32_t RDV_DrawMesh(void) { return RDV_OK; }
RDV_API int32_t RDV_AddStaticSpan(int32_t, int32_t, int32_t, int32_t) { return RDV_OK; }
RDV_API int32_t RDV_ClearStaticSpans(int32_t) { return RDV_OK; }
RDV_API int32_t RDV_SetBackground(int32_t, int32_t) { return RDV_OK; }
RDV_API int32_t RDV_DisableBackground(int32_t) { return RDV_OK; }
