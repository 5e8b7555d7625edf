// Cost of the platform's kernel objects and clock against the C++ library's
// own primitives, measured in the same run. The packet buffers take a named
// mutex around every access and the transport reads the clock in its loops,
// so these are the calls on the hot paths. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "../common/ratio.h"
#include "windows.h"

namespace {

void BM_PlatformMutex(benchmark::State& state) {
  static HANDLE mutex = CreateMutexA(nullptr, FALSE, "KernelBench: Mutex");
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
}

void BM_StdMutex(benchmark::State& state) {
  static std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}

void BM_PlatformClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(timeGetTime());
}

void BM_SteadyClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}

BENCHMARK(BM_PlatformMutex);
BENCHMARK(BM_PlatformMutex)->Threads(2);
BENCHMARK(BM_StdMutex);
BENCHMARK(BM_StdMutex)->Threads(2);
BENCHMARK(BM_PlatformClock);
BENCHMARK(BM_SteadyClock);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velmor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  auto ratio = [&](const char* ours, const char* reference, const char* what) {
    if (t.count(ours) && t.count(reference) && t[reference] > 0)
      std::printf("%s: platform call takes %.2f x the time of the C++ library's\n", what, t[ours] / t[reference]);
  };
  ratio("BM_PlatformMutex", "BM_StdMutex", "uncontended mutex wait+release");
  ratio("BM_PlatformMutex/threads:2", "BM_StdMutex/threads:2", "mutex wait+release, 2 threads");
  ratio("BM_PlatformClock", "BM_SteadyClock", "clock read");
  return 0;
}
