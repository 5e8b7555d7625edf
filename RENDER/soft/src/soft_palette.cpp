// Palette copy, transparent colour and translucency tables. The driver draws
// palette indices only; the colours serve to build the tables that translucent
// spans look their blends up in.
//
// A translucency table has 65536 entries, [source * 256 + destination]: the
// palette index nearest to the blend of the two colours. Per channel, with
// A and B the source and destination bytes divided by 255 and rounded to
// single precision, the blend is C = (B - A) * factor + A, rounded to single
// precision, and the target is 255 * C truncated toward zero. Factor 0 gives
// the source colour, 1 the destination, 0.5 the average.
//
// Nearest means the least exact squared distance over red, green and blue;
// of equally near entries the highest index wins. Every entry takes part,
// the transparent colour too. The keyed span routines read the transparent
// colour when they draw, so the value set last before drawing applies. The
// fill itself is the one all drivers share (RENDER/common translucency),
// which makes the 65536 look-ups far cheaper than a plain scan.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_palette"

#include <cstdint>
#include <cstring>

#include "soft_assert.h"
#include "soft_internal.h"
#include "translucency.h"

namespace soft {

RENDER_GUARDED(PALETTEENTRY, g_palette, [256]);
IDirectDrawPalette* g_paletteObject;
uint8_t g_transparentColour;

}  // namespace soft

using namespace soft;

// RDV_SetPalette keeps the palette object and copies its 256 entries. A null
// palette is a broken precondition: the checked build stops with a report
// that names this unit and the line of the assertion below, so keep it where
// it is (line 43). The release build refuses it with 1. The driver keeps only
// the pointer and takes no reference.
RDV_API int32_t RDV_SetPalette(LPDIRECTDRAWPALETTE lp_palette) {
  RENDER_ASSERT(lp_palette != NULL);
  if (lp_palette == nullptr) return RDV_ERR_FAILED;
  g_paletteObject = lp_palette;
  PALETTEENTRY entries[256];
  if (FAILED(lp_palette->GetEntries(0, 0, 256, entries))) return RDV_ERR_FAILED;
  std::memcpy(g_palette, entries, sizeof g_palette);
  return RDV_OK;
}

RDV_API int32_t RDV_SetTransparentColor(int32_t index) {
  g_transparentColour = static_cast<uint8_t>(index & 0xFF);
  return RDV_OK;
}

// The blend and the search are the ones every driver's tables share, with
// ties towards the highest index.
RDV_API int32_t RDV_FillTranslucencyTable(uint8_t* table, float factor) {
  if (table == nullptr) return RDV_ERR_FAILED;
  render::FillTranslucencyTable(g_palette, table, factor, render::PaletteTies::kHighestIndex);
  return RDV_OK;
}
