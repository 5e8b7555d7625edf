// Checks of the checked build (softchk), which any client can load: it
// carries no sanitizer runtime and checks its own memory use instead.
//
// - SOFT_ASSERT: a broken precondition stops the process with the standard
//   report naming the expression, the source unit and the line. Each unit
//   defines SOFT_UNIT (its name in the source tree) before including this.
// - InsideViewport: every run of pixels a span routine, flat fill or line
//   writes is asserted to lie on one row of the open scene's viewport, which
//   lies inside the memory the surface lock reported.
// - SOFT_GUARDED: the driver's own tables sit between guard bytes; the
//   scene's end and RDV_Release check them (SOFT_CHECK_GUARDS), and the first
//   damaged one stops the process with the report naming the table.
//
// The release build compiles all of this away.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(SOFT_CHECKED)
#include "render_assert.h"  // the report, shared with the other drivers' checked builds

namespace soft {

// True when [first, first + count) lies on one row of the open scene's
// viewport (count >= 1).
bool InsideViewport(const uint8_t* first, int32_t count);

inline constexpr size_t kGuardBytes = 64;
inline constexpr uint8_t kGuardByte = 0xFD;

// Records a table's guard bytes, filled with kGuardByte, for the checks.
void RegisterGuards(const char* name, uint8_t* before, uint8_t* after);
// Stops with the report (at unit and line) when any registered guard byte changed.
void CheckGuards(const char* unit, int line);

// A table of type T between two guard areas. Constructed at load time; the
// table itself keeps the zeroes of static storage.
template <class T>
struct Guarded {
  uint8_t before[kGuardBytes];
  T value;
  uint8_t after[kGuardBytes];
  explicit Guarded(const char* name) { RegisterGuards(name, before, after); }
};

}  // namespace soft

#define SOFT_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::render::AssertionFailed(#expression, SOFT_UNIT, __LINE__))
#define SOFT_CHECK_GUARDS() ::soft::CheckGuards(SOFT_UNIT, __LINE__)
// Defines the table `name` of `type` and `extent` (e.g. [200], or nothing)
// between guard bytes; SOFT_GUARDED_EXTERN declares it for other units.
#define SOFT_GUARDED(type, name, extent)              \
  using name##_table = type extent;                   \
  ::soft::Guarded<name##_table> name##_guarded{#name}; \
  name##_table& name = name##_guarded.value
#define SOFT_GUARDED_EXTERN(type, name, extent) \
  using name##_table = type extent;             \
  extern name##_table& name
#else
#define SOFT_ASSERT(expression) static_cast<void>(0)
#define SOFT_CHECK_GUARDS() static_cast<void>(0)
#define SOFT_GUARDED(type, name, extent) type name extent
#define SOFT_GUARDED_EXTERN(type, name, extent) extern type name extent
#endif
