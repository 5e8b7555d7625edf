// The checked build's write bounds: every run of pixels lies in the open
// scene's viewport, inside the lock. Empty in the release build.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_check"

#include "soft_assert.h"

#if defined(RENDER_CHECKED)
#include "soft_internal.h"

namespace soft {

bool InsideViewport(const uint8_t* first, int32_t count) {
  const SceneState& s = g_scene;
  if (s.open == 0 || s.frame == nullptr || s.pitch <= 0 || count < 1) return false;
  // The viewport lies inside what the lock reported (RDV_BeginScene refuses
  // anything else); checked again so that this test stands on its own.
  if (s.clipLeft < 0 || s.clipTop < 0 || s.clipRight >= s.lockWidth || s.clipBottom >= s.lockHeight ||
      s.lockWidth > s.pitch)
    return false;
  // Addresses as integers: the pointer may lie anywhere.
  const uintptr_t at = reinterpret_cast<uintptr_t>(first), base = reinterpret_cast<uintptr_t>(s.frame);
  if (at < base) return false;
  const uintptr_t offset = at - base, pitch = static_cast<uintptr_t>(s.pitch);
  const uintptr_t row = offset / pitch, column = offset % pitch;
  return row >= static_cast<uintptr_t>(s.clipTop) && row <= static_cast<uintptr_t>(s.clipBottom) &&
         column >= static_cast<uintptr_t>(s.clipLeft) &&
         column + static_cast<uintptr_t>(count) <= static_cast<uintptr_t>(s.clipRight) + 1;
}

}  // namespace soft
#endif
