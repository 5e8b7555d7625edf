// Assertions of the checked build (softchk): a broken precondition stops the
// process with the standard report naming the expression, the source unit and
// the line. Each unit defines SOFT_UNIT (its name in the source tree) before
// including this header. The release build compiles the checks away.
#pragma once

#if defined(SOFT_CHECKED)
namespace soft {
[[noreturn]] void AssertionFailed(const char* expression, const char* unit, int line);
}
#define SOFT_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::soft::AssertionFailed(#expression, SOFT_UNIT, __LINE__))
#else
#define SOFT_ASSERT(expression) static_cast<void>(0)
#endif
