// The platform clock: one published state read without a lock, the time
// scale and the virtual clock that tests set, and Sleep.
#include "kernel/clock.h"

#include <sched.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/setting_warning.h"
#include "common/settings.h"
#include "common/testing_export.h"
#include "kernel/thread_object.h"
#include "kernel/waiter.h"
#include "mmsystem.h"
#include "windows.h"

namespace velmor::kernel {
namespace {

// One reading of the clock's parameters. They change only when a test sets
// the scale, skips ahead or runs the virtual clock; each change publishes a
// new state, rebased so that platform time stays continuous, and readers
// never take a lock.
struct ClockState {
  RealClock::time_point baseReal;
  double basePlatformMs;
  double scale;
  bool isVirtual;  // platform time moves only by AdvanceVirtualClockTo and SkipClock

  double Now(RealClock::time_point now) const {
    if (isVirtual) return basePlatformMs;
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
    double scale = 1.0;
    if (const std::string text = Setting("TIME_SCALE"); !text.empty()) {
      const double asked = SettingNumber("TIME_SCALE", 0.0);  // 0 when it is no number: refused as well
      scale = SanitizeScale(asked);
      if (scale != asked) WarnSetting("TIME_SCALE", text, "not a number above 0 and up to 1000000", "using 1");
    }
    state.store(new ClockState{RealClock::now(), 0.0, scale, false});
  }

  const ClockState& Current() const { return *state.load(std::memory_order_acquire); }

  // Under changeLock.
  void Publish(const ClockState& next) {
    const ClockState* old = state.load();
    state.store(new ClockState(next), std::memory_order_seq_cst);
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

double ClockNowExact() {
  double now = TheClock().Current().Now(RealClock::now());
  return now <= 0.0 ? 0.0 : now;
}

uint64_t ClockNowMs() { return static_cast<uint64_t>(ClockNowExact()); }

double ClockScale() { return TheClock().Current().scale; }

bool VirtualClockRunning() { return TheClock().Current().isVirtual; }

RealClock::duration RealDuration(uint64_t ms) {
  const ClockState& state = TheClock().Current();
  // Code outside the kernel that waits on its own keeps real time while the
  // virtual clock runs, so that it still ends.
  double scale = state.isVirtual ? 1.0 : state.scale;
  // Cap at about a century so that huge time-outs cannot overflow the clock.
  constexpr double kMaxNs = 3.0e18;
  double ns = static_cast<double>(ms) * 1.0e6 / scale;
  if (ns > kMaxNs) ns = kMaxNs;
  return std::chrono::duration_cast<RealClock::duration>(std::chrono::nanoseconds(static_cast<int64_t>(ns)));
}

RealClock::time_point RealDeadline(uint64_t ms) { return RealClock::now() + RealDuration(ms); }

RealClock::time_point RealDeadlineAt(double platformMs) {
  const ClockState& state = TheClock().Current();
  if (state.isVirtual) return RealClock::time_point::max();
  constexpr double kMaxNs = 3.0e18;
  double ns = (platformMs - state.basePlatformMs) * 1.0e6 / state.scale;
  if (ns > kMaxNs) return RealClock::time_point::max();
  if (ns < 0.0) ns = 0.0;
  // Rounded up: waking a little late is right, a little early costs a loop.
  return state.baseReal + std::chrono::duration_cast<RealClock::duration>(
                              std::chrono::nanoseconds(static_cast<int64_t>(ns) + 1));
}

void AdvanceVirtualClockTo(double platformMs) {
  Clock& clock = TheClock();
  std::lock_guard<std::mutex> hold(clock.changeLock);
  ClockState next = clock.Current();
  if (!next.isVirtual || platformMs <= next.basePlatformMs) return;
  next.basePlatformMs = platformMs;
  clock.Publish(next);
}

}  // namespace velmor::kernel

namespace velmor::testing {

using kernel::Clock;
using kernel::ClockState;
using kernel::RealClock;

// Each change is published first and then told to every sleeper, which reads
// the clock again.
VELMOR_TESTING_API void SetTimeScale(double scale) {
  {
    Clock& clock = kernel::TheClock();
    std::lock_guard<std::mutex> hold(clock.changeLock);
    auto now = RealClock::now();
    ClockState next = clock.Current();
    next.basePlatformMs = next.Now(now);
    next.baseReal = now;
    next.scale = kernel::SanitizeScale(scale);
    clock.Publish(next);
  }
  kernel::NotifyClockChanged();
}

VELMOR_TESTING_API double TimeScale() { return kernel::ClockScale(); }

VELMOR_TESTING_API void SkipClock(uint32_t ms) {
  {
    Clock& clock = kernel::TheClock();
    std::lock_guard<std::mutex> hold(clock.changeLock);
    ClockState next = clock.Current();
    next.basePlatformMs += ms;
    clock.Publish(next);
  }
  kernel::NotifyClockChanged();
}

VELMOR_TESTING_API void UseVirtualClock(bool on) {
  // The caller is one of the threads the clock waits for, whatever it
  // called before.
  kernel::CurrentThreadObject();
  {
    Clock& clock = kernel::TheClock();
    std::lock_guard<std::mutex> hold(clock.changeLock);
    auto now = RealClock::now();
    ClockState next = clock.Current();
    if (next.isVirtual == on) return;
    next.basePlatformMs = next.Now(now);
    next.baseReal = now;
    next.isVirtual = on;
    clock.Publish(next);
  }
  // Sleepers enter (or leave) the virtual clock's count.
  kernel::NotifyClockChanged();
}

}  // namespace velmor::testing

VELMOR_API DWORD WINAPI timeGetTime(void) { return static_cast<DWORD>(velmor::kernel::ClockNowMs()); }

VELMOR_API DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(velmor::kernel::ClockNowMs()); }

VELMOR_API void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  // The thread's own waiter, which nobody else wakes: only the clock ends it.
  velmor::kernel::Waiter& self = velmor::kernel::CurrentThreadObject().waiter;
  const double deadline = velmor::kernel::ClockNowExact() + dwMilliseconds;
  for (;;) {
    velmor::kernel::Arm(self);
    if (!velmor::kernel::Block(self, dwMilliseconds == INFINITE ? nullptr : &deadline, velmor::kernel::Patience::kLong))
      return;
  }
}
