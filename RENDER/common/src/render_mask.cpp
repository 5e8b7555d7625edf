// RenderMode capping shared by every driver: each field is replaced by the
// smaller of its value in the mode and in the mask.
#include "render_mask.h"

#include "rdv.h"

namespace render {

uint16_t CapRenderMode(uint32_t requested, uint16_t forced, uint16_t mask) {
  const uint16_t mode = static_cast<uint16_t>((requested & RDV_MODE_WORD) | forced);
  uint16_t result = 0;
  for (uint16_t field : kRdvMaskedFields) {
    const uint16_t a = mode & field, b = mask & field;
    result |= a < b ? a : b;
  }
  return result;
}

}  // namespace render
