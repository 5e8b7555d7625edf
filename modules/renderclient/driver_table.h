// The 41 exports of a render driver as the client holds them: bound by name
// from a loaded library, or taken directly from linked driver objects.
#pragma once

#include <type_traits>

#include "rdv.h"
#include "windows.h"

namespace renderclient {

// Holds one typed function pointer for each driver export, so that client code can call a driver
// without looking names up again. BindDriver fills the slots from a loaded library, taking names
// from kRdvExportNames by position; the order of the slots here, of the bind calls and of that
// list must therefore agree. The pointers are valid only while the library stays loaded.
struct DriverTable {
  RdvInitializeFn Initialize;
  RdvVoidFn Release;
  RdvVoidFn GetCaps;
  RdvVoidFn GetDisplayModeList;
  RdvVoidFn SetDisplayMode;
  RdvVoidFn RestoreDisplayMode;
  RdvVoidFn CreatePalette;
  RdvVoidFn GetPalette;
  RdvSetPaletteFn SetPalette;
  RdvVoidFn ReleasePalette;
  RdvCreateTextureFn CreateTexture;
  RdvGetTextureFn GetTexture;
  RdvSetTextureFn SetTexture;
  RdvIndexFn ReleaseTexture;
  RdvVoidFn CreateSurface;
  RdvVoidFn GetSurface;
  RdvVoidFn SetSurface;
  RdvVoidFn ReleaseSurface;
  RdvIndexOutFn CreateViewport;
  RdvVoidFn GetViewport;
  RdvSetViewportFn SetViewport;
  RdvIndexFn ReleaseViewport;
  RdvBeginSceneFn BeginScene;
  RdvVoidFn GetRenderState;
  RdvSetRenderStateFn SetRenderState;
  RdvVoidFn EndScene;
  RdvVoidFn DrawMesh;
  RdvStartDrawPolyFn StartDrawPoly;
  RdvAddVertexFn AddVertex;
  RdvVoidFn EndDrawPoly;
  RdvSetRenderMaskFn SetRenderMask;
  RdvGetRenderMaskFn GetRenderMask;
  RdvAddStaticSpanFn AddStaticSpan;
  RdvIndexFn SetTransparentColor;
  RdvVoidFn UsingHardware;
  RdvIndexFn ClearStaticSpans;
  RdvVoidFn ClearTextures;
  RdvIndexFn DisableBackground;
  RdvDrawLineFn DrawLine;
  RdvFillTranslucencyTableFn FillTranslucencyTable;
  RdvSetBackgroundFn SetBackground;
};
// This checks the number of slots, not their order: two slots exchanged would still compile.
static_assert(sizeof(DriverTable) == kRdvExportCount * sizeof(void*), "one slot per export, in export order");

// Binds every export of a loaded driver by name, in export order. On a
// missing export returns false and names it in *missing.
inline bool BindDriver(HMODULE library, DriverTable* t, const char** missing) {
  int index = 0;
  bool ok = true;
  // Each call takes the next name and casts the address to the slot's own type, so no signature is
  // repeated here.
  auto bind = [&](auto& slot) {
    const char* name = kRdvExportNames[index++];
    // After the first miss nothing more is looked up: the remaining slots become null, and
    // *missing keeps the first name.
    FARPROC p = ok ? GetProcAddress(library, name) : nullptr;
    if (ok && p == nullptr) {
      ok = false;
      *missing = name;
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
  };
  // The comma operator runs these calls from left to right, which the running index relies on. A
  // call out of place would put one export's address into another's slot, with no error reported.
  bind(t->Initialize), bind(t->Release), bind(t->GetCaps), bind(t->GetDisplayModeList);
  bind(t->SetDisplayMode), bind(t->RestoreDisplayMode), bind(t->CreatePalette), bind(t->GetPalette);
  bind(t->SetPalette), bind(t->ReleasePalette), bind(t->CreateTexture), bind(t->GetTexture);
  bind(t->SetTexture), bind(t->ReleaseTexture), bind(t->CreateSurface), bind(t->GetSurface);
  bind(t->SetSurface), bind(t->ReleaseSurface), bind(t->CreateViewport), bind(t->GetViewport);
  bind(t->SetViewport), bind(t->ReleaseViewport), bind(t->BeginScene), bind(t->GetRenderState);
  bind(t->SetRenderState), bind(t->EndScene), bind(t->DrawMesh), bind(t->StartDrawPoly);
  bind(t->AddVertex), bind(t->EndDrawPoly), bind(t->SetRenderMask), bind(t->GetRenderMask);
  bind(t->AddStaticSpan), bind(t->SetTransparentColor), bind(t->UsingHardware), bind(t->ClearStaticSpans);
  bind(t->ClearTextures), bind(t->DisableBackground), bind(t->DrawLine), bind(t->FillTranslucencyTable);
  bind(t->SetBackground);
  // index has counted the calls, so a slot left out of the list above makes this false even when
  // every lookup succeeded.
  return ok && index == kRdvExportCount;
}

}  // namespace renderclient
