// A render driver that has all 41 exports, so that the options offer it, but
// cannot start: RDV_Initialize fails. The match must then draw with the
// software driver and say so.
#include <cstdint>

#define FAILING_DRIVER_EXPORT extern "C" __attribute__((visibility("default"))) int32_t

// Every export takes its arguments from the caller's stack and ignores them.
#define NO_OP(name) \
  FAILING_DRIVER_EXPORT name() { return 0; }

FAILING_DRIVER_EXPORT RDV_Initialize() { return 1; }  // a DirectDraw or Direct3D call failed
FAILING_DRIVER_EXPORT RDV_UsingHardware() { return 1; }
NO_OP(RDV_Release)
NO_OP(RDV_GetCaps)
NO_OP(RDV_GetDisplayModeList)
NO_OP(RDV_SetDisplayMode)
NO_OP(RDV_RestoreDisplayMode)
NO_OP(RDV_CreatePalette)
NO_OP(RDV_GetPalette)
NO_OP(RDV_SetPalette)
NO_OP(RDV_ReleasePalette)
NO_OP(RDV_CreateTexture)
NO_OP(RDV_GetTexture)
NO_OP(RDV_SetTexture)
NO_OP(RDV_ReleaseTexture)
NO_OP(RDV_CreateSurface)
NO_OP(RDV_GetSurface)
NO_OP(RDV_SetSurface)
NO_OP(RDV_ReleaseSurface)
NO_OP(RDV_CreateViewport)
NO_OP(RDV_GetViewport)
NO_OP(RDV_SetViewport)
NO_OP(RDV_ReleaseViewport)
NO_OP(RDV_BeginScene)
NO_OP(RDV_GetRenderState)
NO_OP(RDV_SetRenderState)
NO_OP(RDV_EndScene)
NO_OP(RDV_DrawMesh)
NO_OP(RDV_StartDrawPoly)
NO_OP(RDV_AddVertex)
NO_OP(RDV_EndDrawPoly)
NO_OP(RDV_SetRenderMask)
NO_OP(RDV_GetRenderMask)
NO_OP(RDV_AddStaticSpan)
NO_OP(RDV_SetTransparentColor)
NO_OP(RDV_ClearStaticSpans)
NO_OP(RDV_ClearTextures)
NO_OP(RDV_DisableBackground)
NO_OP(RDV_DrawLine)
NO_OP(RDV_FillTranslucencyTable)
NO_OP(RDV_SetBackground)
