// Translucency tables and the nearest-colour search behind them, shared by
// the software driver and the Direct3D drivers.
//
// A translucency table has 65536 entries, [a * 256 + b]: the palette index
// nearest to the blend of colours a and b. Per channel, with A and B the
// bytes of a and b divided by 255 and rounded to single precision, the blend
// is C = (B - A) * factor + A, rounded to single precision (the product and
// sum are formed in extended precision), and the target byte is 255 * C
// truncated toward zero. Factor 0 gives colour a, 1 colour b, 0.5 the mean.
//
// Nearest means the least exact squared distance over red, green and blue.
// The drivers differ only in how they break ties between equally near
// entries: the software driver takes the highest index, the Direct3D drivers
// the lowest. Factors outside 0..1 extrapolate beyond the colour cube; the
// nearest entry to the extrapolated colour is taken, without a bound.
#pragma once

#include <cstdint>

#include "wingdi.h"

namespace render {

enum class PaletteTies { kHighestIndex, kLowestIndex };

// Fills all 65536 entries of `table` from the 256 colours of `palette`.
// Exactly the plain search's result for every entry (see
// NearestPaletteEntry), at a small fraction of its cost.
void FillTranslucencyTable(const PALETTEENTRY* palette, uint8_t* table, float factor, PaletteTies ties);

// The plain search over all 256 entries: the entry with the least squared
// distance to (r, g, b), ties broken by `ties`.
uint8_t NearestPaletteEntry(const PALETTEENTRY* palette, int64_t r, int64_t g, int64_t b, PaletteTies ties);

// The fill searches with AVX2 where the processor has it; off, it takes the
// portable search. For tests, which check that both give the plain result.
void SetTranslucencyVectorSearch(bool on);

// One channel of the blend as defined above: the target value for channel
// bytes a and b, saturated at +-2^30 (so that distances stay exact) and 0 for
// a factor that is not a number.
int64_t BlendChannel(uint8_t a, uint8_t b, float factor);

}  // namespace render
