// Palette, transparent colour and translucency table of the Direct3D
// drivers. The drivers draw nothing through the table; they fill it for the
// client. The palette's colours are what textures are converted through when
// they are created.
#include "d3d_unit.h"
#define RENDER_UNIT D3D_SHARED_UNIT("d3d_palette", "dp_palette")

#include <cstring>

#include "d3d_internal.h"
#include "dx_err.h"
#include "render_assert.h"
#include "translucency.h"

namespace d3d {

IDirectDrawPalette* g_lpPalette;
RENDER_GUARDED(PALETTEENTRY, g_ColorTable, [256]);
uint8_t g_TransparentIndex;

// The palette belongs to the client, who may have let it go: a new start
// forgets it rather than keep a pointer that may no longer be valid.
void ResetPalette() {
  g_lpPalette = nullptr;
  std::memset(g_ColorTable, 0, sizeof g_ColorTable);
  g_TransparentIndex = 0;
}

// Of equally near entries the lowest index wins. Every blend of two palette
// colours (factors 0 to 1) lies within 65536 of one of them, so the search
// always finds an entry; colours beyond that (only factors outside 0 to 1
// make them) take the nearest entry all the same.
uint8_t NearestPaletteIndex(int32_t red, int32_t green, int32_t blue) {
  return render::NearestPaletteEntry(g_ColorTable, red, green, blue, render::PaletteTies::kLowestIndex);
}

}  // namespace d3d

using namespace d3d;

RDV_API int32_t RDV_SetPalette(LPDIRECTDRAWPALETTE lp_palette) {
  RENDER_ASSERT(lp_palette != NULL);
  if (lp_palette == nullptr) return RDV_ERR_FAILED;
  g_lpPalette = lp_palette;
  const HRESULT hr = lp_palette->GetEntries(0, 0, 256, g_ColorTable);
  if (FAILED(hr)) DX_FATAL(hr);
  return RDV_OK;
}

RDV_API int32_t RDV_SetTransparentColor(int32_t index) {
  g_TransparentIndex = static_cast<uint8_t>(index & 0xFF);
  return RDV_OK;
}

// The same blend as the software driver's tables, with ties towards the lower
// palette index (NearestPaletteIndex for every entry).
RDV_API int32_t RDV_FillTranslucencyTable(uint8_t* table, float factor) {
  if (table == nullptr) return RDV_ERR_FAILED;
  render::FillTranslucencyTable(g_ColorTable, table, factor, render::PaletteTies::kLowestIndex);
  return RDV_OK;
}
