// Checks of the checked driver builds, which any client can load: they carry
// no sanitizer runtime and check their own memory use instead.
//
// - RENDER_ASSERT: a broken precondition stops the process with the standard
//   report naming the expression, the source unit and the line. Each unit
//   defines RENDER_UNIT (its name in the source tree, as the report shows it)
//   before including this header.
// - RENDER_GUARDED: a driver table sits between guard bytes; the driver
//   checks them at its natural checkpoints (RENDER_CHECK_GUARDS), and the
//   first damaged one stops the process with the report naming the table.
//
// The release builds compile all of this away.
#pragma once

#include <cstddef>
#include <cstdint>

namespace render {

[[noreturn]] void AssertionFailed(const char* expression, const char* unit, int line);

inline constexpr size_t kGuardBytes = 64;
inline constexpr uint8_t kGuardByte = 0xFD;

// Fills a table's guard areas and keeps them for CheckGuards.
void RegisterGuards(const char* name, uint8_t* before, uint8_t* after);
// Stops with the report (naming unit and line) when a guard byte has changed.
void CheckGuards(const char* unit, int line);

// A table between two guard areas, made at load time; the table keeps the
// zeroes of static storage.
template <class T>
struct Guarded {
  uint8_t before[kGuardBytes];
  T value;
  uint8_t after[kGuardBytes];
  explicit Guarded(const char* name) { RegisterGuards(name, before, after); }
};

}  // namespace render

#if defined(RENDER_CHECKED)
#define RENDER_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::render::AssertionFailed(#expression, RENDER_UNIT, __LINE__))
#define RENDER_CHECK_GUARDS() ::render::CheckGuards(RENDER_UNIT, __LINE__)
// Defines the table `name` of `type` and `extent` (such as [200], or nothing)
// between guard bytes; RENDER_GUARDED_EXTERN declares it for other units.
#define RENDER_GUARDED(type, name, extent)              \
  using name##_table = type extent;                     \
  ::render::Guarded<name##_table> name##_guarded{#name}; \
  name##_table& name = name##_guarded.value
#define RENDER_GUARDED_EXTERN(type, name, extent) \
  using name##_table = type extent;               \
  extern name##_table& name
#else
#define RENDER_ASSERT(expression) static_cast<void>(0)
#define RENDER_CHECK_GUARDS() static_cast<void>(0)
#define RENDER_GUARDED(type, name, extent) type name extent
#define RENDER_GUARDED_EXTERN(type, name, extent) extern type name extent
#endif
