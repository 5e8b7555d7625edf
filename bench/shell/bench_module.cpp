// The state modules of the shell benchmark, built as MAINMENU and GENMNGR
// (BENCH_MODULE_NAME). They bounce between each other with requests 3 and 0
// and time each switch from the moment a request is posted to the next
// StateEntry, keeping the running figures in module-owned bytes of the
// parameter block (which survive every switch), so that nothing but the
// switch itself lies inside a measured interval. The main menu notes the
// time of its first entry and, after VELMOR_BENCH_SWITCHES switches, writes
// the figures to VELMOR_BENCH_LOG and asks the shell to quit.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/module_context.h"
#include "core/parameter_structures.h"
#include "windows.h"

#ifndef BENCH_MODULE_NAME
#error "BENCH_MODULE_NAME names the module"
#endif

namespace {

// In the module-owned bytes after the options entry.
struct Figures {
  int64_t posted;  // CLOCK_MONOTONIC nanoseconds of the last request
  int64_t total;   // nanoseconds of all switches so far
  int32_t count;
};
constexpr size_t kFiguresOffset = 16;
static_assert(kFiguresOffset + sizeof(Figures) <= offsetof(ParameterStructures, savedRequest));

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Log(const char* format, long long a, long long b) {
  const char* path = std::getenv("VELMOR_BENCH_LOG");
  if (path == nullptr) return;
  if (FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, format, a, b);
    std::fclose(log);
  }
}

void Post(ModuleContext* context, Figures* figures, WPARAM code) {
  figures->posted = Now();
  PostMessageA(context->mainWindow, WM_USER, code, 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HWND StateEntry(ModuleContext* context, void* record) {
  const int64_t entered = Now();
  const bool menu = std::strcmp(BENCH_MODULE_NAME, "MAINMENU") == 0;
  auto* base = static_cast<unsigned char*>(record) - (menu ? offsetof(ParameterStructures, mainMenuEntry)
                                                           : offsetof(ParameterStructures, managerEntry));
  auto* figures = reinterpret_cast<Figures*>(base + kFiguresOffset);
  if (!menu) {
    figures->total += entered - figures->posted;
    ++figures->count;
    Post(context, figures, 0);
    return nullptr;
  }
  if (static_cast<const MainMenuEntry*>(record)->FirstEntry == 1) {
    Log("first %lld %lld\n", entered, 0);
  } else {
    figures->total += entered - figures->posted;
    ++figures->count;
  }
  const char* wanted = std::getenv("VELMOR_BENCH_SWITCHES");
  const int32_t target = wanted != nullptr ? std::atoi(wanted) : 0;
  if (figures->count >= target) {
    Log("switches %lld %lld\n", figures->count, figures->total);
    PostMessageA(context->mainWindow, WM_USER, 1, 0);
  } else {
    Post(context, figures, 3);
  }
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) void StateExit(void) {}
