// The assertion report of the checked driver builds: to the debugger output
// and to stderr, then an abnormal end, as the standard assertion does.
#include "render_assert.h"

#include <cstdio>
#include <cstdlib>

#include "windows.h"

namespace render {

void AssertionFailed(const char* expression, const char* unit, int line) {
  char report[512];
  std::snprintf(report, sizeof report, "Assertion failed: %s, file %s, line %d\n", expression, unit, line);
  OutputDebugStringA(report);
  std::fputs(report, stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace render
