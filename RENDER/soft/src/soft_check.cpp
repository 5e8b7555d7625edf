// The checked build's own heap and bounds checking: the write bounds of the
// open scene and the guard bytes around the driver's tables. Empty in the
// release build.
#define SOFT_UNIT "RENDER\\soft\\src\\soft_check"

#include "soft_assert.h"

#if defined(SOFT_CHECKED)
#include <cstdio>
#include <cstring>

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

namespace {

struct GuardEntry {
  const char* name;
  uint8_t* before;
  uint8_t* after;
};
// Room for every table of the driver; a table beyond it goes unguarded
// rather than unchecked memory being written.
constexpr int kGuardTables = 32;
GuardEntry g_guards[kGuardTables];
int g_guardCount;

bool Intact(const uint8_t* bytes) {
  for (size_t i = 0; i < kGuardBytes; ++i)
    if (bytes[i] != kGuardByte) return false;
  return true;
}

}  // namespace

void RegisterGuards(const char* name, uint8_t* before, uint8_t* after) {
  std::memset(before, kGuardByte, kGuardBytes);
  std::memset(after, kGuardByte, kGuardBytes);
  if (g_guardCount < kGuardTables) g_guards[g_guardCount++] = GuardEntry{name, before, after};
}

void CheckGuards(const char* unit, int line) {
  for (int i = 0; i < g_guardCount; ++i) {
    const GuardEntry& g = g_guards[i];
    if (Intact(g.before) && Intact(g.after)) continue;
    char expression[128];
    std::snprintf(expression, sizeof expression, "guard bytes of %s intact", g.name);
    render::AssertionFailed(expression, unit, line);
  }
}

}  // namespace soft
#endif
