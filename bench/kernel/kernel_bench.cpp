// Cost of the platform's kernel objects and clock against the C++ library's
// own primitives and a plain futex event, measured in the same run. The
// packet buffers take a named mutex around every access, the transport hands
// every message from thread to thread through events and reads the clock in
// its loops, so these are the calls on the hot paths. Prints the ratios at
// the end.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "../common/ratio.h"
#include "windows.h"

namespace {

// The reference event: an auto-reset flag with a futex to sleep on, the
// least a kernel-backed event can do.
class FutexEvent {
 public:
  void Set() {
    if (state_.exchange(1, std::memory_order_release) == 2) {
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
  }
  void Wait() {
    // 0 unset, 1 set, 2 a thread sleeps on it.
    uint32_t s = state_.load(std::memory_order_acquire);
    for (;;) {
      if (s == 1) {
        if (state_.compare_exchange_weak(s, 0, std::memory_order_acquire)) return;
        continue;
      }
      if (s == 0 && !state_.compare_exchange_weak(s, 2, std::memory_order_relaxed)) continue;
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
      s = state_.load(std::memory_order_acquire);
      // A set that found a sleeper left 1; one that came before the sleep
      // was seen by the exchange above. Either way look again.
    }
  }

 private:
  std::atomic<uint32_t> state_{0};
};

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

// Uncontended: a set followed by the wait that takes it.
void BM_PlatformEvent(benchmark::State& state) {
  static HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    SetEvent(event);
    WaitForSingleObject(event, INFINITE);
  }
}

void BM_FutexEvent(benchmark::State& state) {
  static FutexEvent event;
  for (auto _ : state) {
    event.Set();
    event.Wait();
  }
}

// Two threads: a ping-pong through two events, one hand-off each way per
// iteration (thread 0 sets ping and waits for pong, thread 1 the reverse).
void BM_PlatformEventPingPong(benchmark::State& state) {
  static HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  static HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const bool first = state.thread_index() == 0;
  for (auto _ : state) {
    if (first) {
      SetEvent(ping);
      WaitForSingleObject(pong, INFINITE);
    } else {
      WaitForSingleObject(ping, INFINITE);
      SetEvent(pong);
    }
  }
}

void BM_FutexEventPingPong(benchmark::State& state) {
  static FutexEvent ping, pong;
  const bool first = state.thread_index() == 0;
  for (auto _ : state) {
    if (first) {
      ping.Set();
      pong.Wait();
    } else {
      ping.Wait();
      pong.Set();
    }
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
BENCHMARK(BM_PlatformEvent);
BENCHMARK(BM_FutexEvent);
BENCHMARK(BM_PlatformEventPingPong)->Threads(2)->UseRealTime();
BENCHMARK(BM_FutexEventPingPong)->Threads(2)->UseRealTime();
BENCHMARK(BM_PlatformClock);
BENCHMARK(BM_SteadyClock);

}  // namespace

int main(int argc, char** argv) {
  velmor::bench::InitializeRepeated(argc, argv);
  std::map<std::string, double> best;
  // Repetitions fall on one entry per benchmark; the best one counts.
  velmor::bench::BestOfReporter reporter(best, [](const benchmark::BenchmarkReporter::Run& r) {
    return r.run_name.str();
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* reference, const char* what) {
    const double a = velmor::bench::SecondsOf(best, ours);
    const double b = velmor::bench::SecondsOf(best, reference);
    if (a > 0 && b > 0) std::printf("%s: %.2f x (%.1f ns vs %.1f ns)\n", what, a / b, a * 1e9, b * 1e9);
  };
  ratio("BM_PlatformMutex", "BM_StdMutex", "uncontended mutex wait+release vs std::mutex");
  ratio("BM_PlatformMutex/threads:2", "BM_StdMutex/threads:2", "mutex wait+release, 2 threads, vs std::mutex");
  ratio("BM_PlatformEvent", "BM_FutexEvent", "uncontended event set+wait vs a futex event");
  ratio("BM_PlatformEventPingPong/real_time/threads:2", "BM_FutexEventPingPong/real_time/threads:2",
        "event ping-pong, 2 threads, vs a futex event");
  ratio("BM_PlatformClock", "BM_SteadyClock", "clock read vs steady_clock");
  return 0;
}
