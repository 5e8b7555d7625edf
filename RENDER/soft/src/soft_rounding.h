// The driver's one rounding-mode guard. The edge walk rounds toward minus
// infinity, row numbers round up, and everything else of a polygon and of a
// translucency table runs under round-to-nearest, whatever mode the client's
// thread is in; each such stretch holds a RoundingScope, which sets its mode
// and gives the thread's mode back when it ends. The units that switch modes
// are built with -frounding-math, so the compiler neither folds nor moves
// arithmetic across the switch.
//
// Cost. A mode switch is a pair of control-register loads that stall the
// floating-point pipeline, and small polygons pay it per polygon: on x86 the
// scope reads both control registers (x87 and SSE) itself and loads them only
// when the rounding field differs, so a client already in round-to-nearest
// pays nothing for RDV_EndDrawPoly's scope. Inside a scope, RoundInMode
// converts to an integer in the mode in force (one instruction on the x87),
// so a walk under FE_DOWNWARD floors every value without touching the
// control word again.
#pragma once

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && LDBL_MANT_DIG == 64
#define SOFT_ROUNDING_X87 1
#else
#define SOFT_ROUNDING_X87 0
#endif

namespace soft {

#if SOFT_ROUNDING_X87
class RoundingScope {
 public:
  explicit RoundingScope(int mode) {
    // The rounding field is bits 10-11 of the x87 control word and 13-14 of
    // MXCSR; <cfenv>'s FE_ values are the x87 field's.
    asm volatile("fnstcw %0" : "=m"(savedCw_) : : "memory");
    asm volatile("stmxcsr %0" : "=m"(savedCsr_) : : "memory");
    const uint16_t cw = static_cast<uint16_t>((savedCw_ & ~0x0C00u) | (static_cast<unsigned>(mode) & 0x0C00u));
    const uint32_t csr = (savedCsr_ & ~0x6000u) | ((static_cast<unsigned>(mode) & 0x0C00u) << 3);
    changed_ = cw != savedCw_ || csr != savedCsr_;
    if (changed_) Load(cw, csr);
  }
  ~RoundingScope() {
    if (changed_) Load(savedCw_, savedCsr_);
  }
  RoundingScope(const RoundingScope&) = delete;
  RoundingScope& operator=(const RoundingScope&) = delete;

 private:
  static void Load(uint16_t cw, uint32_t csr) {
    asm volatile("fldcw %0" : : "m"(cw) : "memory");
    asm volatile("ldmxcsr %0" : : "m"(csr) : "memory");
  }
  uint16_t savedCw_;
  uint32_t savedCsr_;
  bool changed_;
};

// v converted to an integer in the rounding mode in force; |v| < 2^63.
inline int64_t RoundInMode(long double v) {
  int64_t r;
  asm volatile("fistpll %0" : "=m"(r) : "t"(v) : "st");
  return r;
}

// v rounded to an integral value in the mode in force.
inline long double RoundToIntegralInMode(long double v) {
  long double r;
  asm volatile("frndint" : "=t"(r) : "0"(v));
  return r;
}
#else
class RoundingScope {
 public:
  explicit RoundingScope(int mode) : saved_(std::fegetround()), changed_(saved_ != mode) {
    if (changed_) std::fesetround(mode);
  }
  ~RoundingScope() {
    if (changed_) std::fesetround(saved_);
  }
  RoundingScope(const RoundingScope&) = delete;
  RoundingScope& operator=(const RoundingScope&) = delete;

 private:
  int saved_;
  bool changed_;
};

inline int64_t RoundInMode(long double v) { return static_cast<int64_t>(std::llrint(v)); }
inline long double RoundToIntegralInMode(long double v) { return std::nearbyint(v); }
#endif

}  // namespace soft
