// The reference of the start-up benchmark: a program linked like the shell
// against the platform library, whose main only notes the time it was
// reached (CLOCK_MONOTONIC nanoseconds, to VELMOR_BENCH_LOG) and returns.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "windows.h"

int main() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  if (const char* path = std::getenv("VELMOR_BENCH_LOG")) {
    if (FILE* log = std::fopen(path, "a")) {
      std::fprintf(log, "first %lld 0\n", static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec);
      std::fclose(log);
    }
  }
  // Keeps the platform library a real dependency, as it is for the shell.
  return GetModuleHandleA(nullptr) != nullptr ? 0 : 1;
}
