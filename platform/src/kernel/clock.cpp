#include "kernel/clock.h"

#include <sched.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "common/testing_export.h"
#include "mmsystem.h"
#include "windows.h"

namespace velmor::kernel {
namespace {

// One reading of the clock's parameters. They change only when a test sets
// the scale or skips ahead; each change publishes a new state, rebased so
// that platform time stays continuous, and readers never take a lock.
struct ClockState {
  RealClock::time_point baseReal;
  double basePlatformMs;
  double scale;

  double Now(RealClock::time_point now) const {
    std::chrono::duration<double, std::milli> real = now - baseReal;
    return basePlatformMs + real.count() * scale;
  }
};

double SanitizeScale(double value) {
  // NaN, zero, negative and absurd values fall back to real time.
  if (!(value > 0.0) || value > 1e6) return 1.0;
  return value;
}

struct Clock {
  std::mutex changeLock;
  std::atomic<const ClockState*> state;
  // Replaced states are kept: a reader may still be looking at one.
  std::vector<const ClockState*> retired;

  Clock() {
    state.store(new ClockState{RealClock::now(), 0.0, SanitizeScale(SettingNumber("TIME_SCALE", 1.0))});
  }

  void Publish(double basePlatformMs, double scale, RealClock::time_point now) {
    const ClockState* old = state.load();
    state.store(new ClockState{now, basePlatformMs, scale});
    retired.push_back(old);
  }
};

Clock& TheClock() {
  static Clock* clock = new Clock;  // used by threads that may outlive main
  return *clock;
}

// Start counting when the library loads, not at the first call.
[[maybe_unused]] const bool g_started = (TheClock(), true);

}  // namespace

uint64_t ClockNowMs() {
  const ClockState* state = TheClock().state.load(std::memory_order_acquire);
  double now = state->Now(RealClock::now());
  return now <= 0.0 ? 0 : static_cast<uint64_t>(now);
}

double ClockScale() { return TheClock().state.load(std::memory_order_acquire)->scale; }

RealClock::duration RealDuration(uint64_t ms) {
  double scale = ClockScale();
  // Cap at about a century so that huge time-outs cannot overflow the clock.
  constexpr double kMaxNs = 3.0e18;
  double ns = static_cast<double>(ms) * 1.0e6 / scale;
  if (ns > kMaxNs) ns = kMaxNs;
  return std::chrono::duration_cast<RealClock::duration>(std::chrono::nanoseconds(static_cast<int64_t>(ns)));
}

RealClock::time_point RealDeadline(uint64_t ms) { return RealClock::now() + RealDuration(ms); }

}  // namespace velmor::kernel

namespace velmor::testing {

VELMOR_TESTING_API void SetTimeScale(double scale) {
  kernel::Clock& clock = kernel::TheClock();
  std::lock_guard<std::mutex> hold(clock.changeLock);
  auto now = kernel::RealClock::now();
  const kernel::ClockState* state = clock.state.load();
  clock.Publish(state->Now(now), kernel::SanitizeScale(scale), now);
}

VELMOR_TESTING_API double TimeScale() { return kernel::ClockScale(); }

VELMOR_TESTING_API void SkipClock(uint32_t ms) {
  kernel::Clock& clock = kernel::TheClock();
  std::lock_guard<std::mutex> hold(clock.changeLock);
  const kernel::ClockState* state = clock.state.load();
  clock.Publish(state->basePlatformMs + ms, state->scale, state->baseReal);
}

}  // namespace velmor::testing

VELMOR_API DWORD WINAPI timeGetTime(void) { return static_cast<DWORD>(velmor::kernel::ClockNowMs()); }

VELMOR_API DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(velmor::kernel::ClockNowMs()); }

VELMOR_API void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_until(velmor::kernel::RealDeadline(dwMilliseconds));
}
