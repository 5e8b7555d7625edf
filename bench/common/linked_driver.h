// The 41 exports of a driver whose objects are linked into the program (the
// software driver's soft_objects), as the render client's driver table.
#pragma once

#include "driver_table.h"

namespace velmor::bench {

inline renderclient::DriverTable LinkedDriverTable() {
  return renderclient::DriverTable{
      RDV_Initialize, RDV_Release, RDV_GetCaps, RDV_GetDisplayModeList, RDV_SetDisplayMode,
      RDV_RestoreDisplayMode, RDV_CreatePalette, RDV_GetPalette, RDV_SetPalette, RDV_ReleasePalette,
      RDV_CreateTexture, RDV_GetTexture, RDV_SetTexture, RDV_ReleaseTexture, RDV_CreateSurface,
      RDV_GetSurface, RDV_SetSurface, RDV_ReleaseSurface, RDV_CreateViewport, RDV_GetViewport,
      RDV_SetViewport, RDV_ReleaseViewport, RDV_BeginScene, RDV_GetRenderState, RDV_SetRenderState,
      RDV_EndScene, RDV_DrawMesh, RDV_StartDrawPoly, RDV_AddVertex, RDV_EndDrawPoly,
      RDV_SetRenderMask, RDV_GetRenderMask, RDV_AddStaticSpan, RDV_SetTransparentColor,
      RDV_UsingHardware, RDV_ClearStaticSpans, RDV_ClearTextures, RDV_DisableBackground, RDV_DrawLine,
      RDV_FillTranslucencyTable, RDV_SetBackground};
}

}  // namespace velmor::bench
