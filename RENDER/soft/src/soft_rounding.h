// The driver's one rounding-mode guard. The edge walk rounds toward minus
// infinity, row numbers round up, and everything else of a polygon and of a
// translucency table runs under round-to-nearest, whatever mode the client's
// thread is in; each such stretch holds a RoundingScope, which sets its mode
// and gives the thread's mode back when it ends. The units that switch modes
// are built with -frounding-math, so the compiler neither folds nor moves
// arithmetic across the switch.
#pragma once

#include <cfenv>

namespace soft {

class RoundingScope {
 public:
  explicit RoundingScope(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~RoundingScope() { std::fesetround(saved_); }
  RoundingScope(const RoundingScope&) = delete;
  RoundingScope& operator=(const RoundingScope&) = delete;

 private:
  int saved_;
};

}  // namespace soft
