// RenderMode capping: every field capped by the mask's field, forced bits set
// first, bits 9-11 always clear.
#include "render_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderMask, CapsEachFieldOnItsOwn) {
  const struct {
    uint32_t requested;
    uint16_t forced, mask, effective;
  } cases[] = {
      {0x8031, 0x1000, 0xF1FF, 0x9031},  // the default mask caps nothing; fill forced
      {0x8031, 0x3004, 0xF1FF, 0xB035},  // the Direct3D drivers force precise, fill and perspective
      {0xC000, 0x0000, 0x7FFF, 0x4000},  // kind capped to flat
      {0x8000, 0x0000, 0x3FFF, 0x0000},  // kind 0: outlines
      {0x0023, 0x0000, 0xFFF1, 0x0021},  // lighting 3 capped to 1, translucency stays
      {0x0030, 0x0000, 0xFF1F, 0x0010},  // transparency 3 capped to 1
      {0x0E00, 0x0000, 0xFFFF, 0x0000},  // bits 9-11 in no field
      {0x1FFFF, 0x0000, 0xFFFF, 0xF1FF}, // only the low 16 bits count
      {0x01C8, 0x0000, 0x0148, 0x0148},  // span_steps and the spare bits one by one
  };
  for (const auto& c : cases)
    EXPECT_EQ(render::CapRenderMode(c.requested, c.forced, c.mask), c.effective)
        << std::hex << c.requested << " " << c.forced << " " << c.mask;
}

}  // namespace
