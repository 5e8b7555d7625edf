// The effective RenderMode of a polygon: the requested mode with the driver's
// forced bits set, each field then capped by the same field of the RenderMask.
#pragma once

#include <cstdint>

namespace render {

// The fields capped one by one: lighting (bits 0-1), precise, span_steps,
// transparency (bits 4-5), the three spare bits, fill, perspective, kind
// (bits 14-15). Bits 9-11 belong to no field and always come out clear.
// Only the low 16 bits of `requested` count.
uint16_t CapRenderMode(uint32_t requested, uint16_t forced, uint16_t mask);

}  // namespace render
