// Assertions of the checked driver builds: a broken precondition stops the
// process with the standard report naming the expression, the source unit and
// the line. Each unit defines RENDER_UNIT (its name in the source tree, as the
// report shows it) before including this header. Release builds compile the
// checks away.
#pragma once

namespace render {
[[noreturn]] void AssertionFailed(const char* expression, const char* unit, int line);
}

#if defined(RENDER_CHECKED)
#define RENDER_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::render::AssertionFailed(#expression, RENDER_UNIT, __LINE__))
#else
#define RENDER_ASSERT(expression) static_cast<void>(0)
#endif
