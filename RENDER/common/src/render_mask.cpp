// RenderMode capping shared by every driver: each field is replaced by the
// smaller of its value in the mode and in the mask.
#include "render_mask.h"

namespace render {
namespace {

constexpr uint16_t kCappedFields[] = {0x0003, 0x0004, 0x0008, 0x0030, 0x0040,
                                      0x0080, 0x0100, 0x1000, 0x2000, 0xC000};

}  // namespace

uint16_t CapRenderMode(uint32_t requested, uint16_t forced, uint16_t mask) {
  const uint16_t mode = static_cast<uint16_t>((requested & 0xFFFFu) | forced);
  uint16_t result = 0;
  for (uint16_t field : kCappedFields) {
    const uint16_t a = mode & field, b = mask & field;
    result |= a < b ? a : b;
  }
  return result;
}

}  // namespace render
