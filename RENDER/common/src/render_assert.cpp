// The checked driver builds' assertion report and guard bytes. The report
// goes to the debugger output and to stderr, then the process ends abnormally,
// as the standard assertion does.
#include "render_assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "windows.h"

namespace render {
namespace {

struct GuardedTable {
  const char* name;
  const uint8_t* before;
  const uint8_t* after;
};
// Room for every table of a driver; one beyond it goes unguarded rather than
// unchecked memory being written.
constexpr int kGuardedTables = 32;
GuardedTable g_tables[kGuardedTables];
int g_tableCount;

bool Intact(const uint8_t* bytes) {
  for (size_t i = 0; i < kGuardBytes; ++i)
    if (bytes[i] != kGuardByte) return false;
  return true;
}

}  // namespace

void AssertionFailed(const char* expression, const char* unit, int line) {
  char report[512];
  std::snprintf(report, sizeof report, "Assertion failed: %s, file %s, line %d\n", expression, unit, line);
  OutputDebugStringA(report);
  std::fputs(report, stderr);
  std::fflush(stderr);
  std::abort();
}

void RegisterGuards(const char* name, uint8_t* before, uint8_t* after) {
  std::memset(before, kGuardByte, kGuardBytes);
  std::memset(after, kGuardByte, kGuardBytes);
  if (g_tableCount < kGuardedTables) g_tables[g_tableCount++] = GuardedTable{name, before, after};
}

void CheckGuards(const char* unit, int line) {
  for (int i = 0; i < g_tableCount; ++i) {
    if (Intact(g_tables[i].before) && Intact(g_tables[i].after)) continue;
    char expression[128];
    std::snprintf(expression, sizeof expression, "guard bytes of %s intact", g_tables[i].name);
    AssertionFailed(expression, unit, line);
  }
}

}  // namespace render
