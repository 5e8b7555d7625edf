#include "kernel/clock.h"

#include <sched.h>

#include <mutex>
#include <thread>

#include "common/settings.h"
#include "common/testing_export.h"
#include "mmsystem.h"
#include "windows.h"

namespace velmor::kernel {
namespace {

// The clock's state changes only when a test sets the scale or skips ahead;
// each change rebases so that platform time stays continuous.
struct Clock {
  std::mutex lock;
  RealClock::time_point baseReal = RealClock::now();
  double basePlatformMs = 0.0;
  double scale = 1.0;

  Clock() { scale = SanitizeScale(SettingNumber("TIME_SCALE", 1.0)); }

  static double SanitizeScale(double value) {
    // NaN, zero, negative and absurd values fall back to real time.
    if (!(value > 0.0) || value > 1e6) return 1.0;
    return value;
  }

  double NowLocked(RealClock::time_point now) const {
    std::chrono::duration<double, std::milli> real = now - baseReal;
    return basePlatformMs + real.count() * scale;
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
  Clock& clock = TheClock();
  std::lock_guard<std::mutex> hold(clock.lock);
  return static_cast<uint64_t>(clock.NowLocked(RealClock::now()));
}

double ClockScale() {
  Clock& clock = TheClock();
  std::lock_guard<std::mutex> hold(clock.lock);
  return clock.scale;
}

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
  std::lock_guard<std::mutex> hold(clock.lock);
  auto now = kernel::RealClock::now();
  clock.basePlatformMs = clock.NowLocked(now);
  clock.baseReal = now;
  clock.scale = kernel::Clock::SanitizeScale(scale);
}

VELMOR_TESTING_API double TimeScale() { return kernel::ClockScale(); }

VELMOR_TESTING_API void SkipClock(uint32_t ms) {
  kernel::Clock& clock = kernel::TheClock();
  std::lock_guard<std::mutex> hold(clock.lock);
  clock.basePlatformMs += ms;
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
