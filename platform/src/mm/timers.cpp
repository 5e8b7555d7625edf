// Multimedia timers: the timer capabilities, counted periods, and timer
// events whose callbacks run on one platform timer thread, on the platform
// clock. The thread sleeps in a platform wait until the next event is due,
// so a change of the clock's scale, and the tests' virtual clock, reach
// events already under way.
#include <cmath>
#include <map>
#include <mutex>

#include "common/faults.h"
#include "common/testing_export.h"
#include "kernel/clock.h"
#include "mmsystem.h"
#include "windows.h"

namespace velmor::mm {
namespace {

struct TimerEvent {
  double due = 0.0;     // platform milliseconds
  double period = 0.0;  // platform milliseconds
  bool periodic = false;
  bool signalEvent = false;  // TIME_CALLBACK_EVENT_SET: lpTimeProc is an event handle
  LPTIMECALLBACK proc = nullptr;
  DWORD_PTR user = 0;
};

struct Timers {
  std::mutex lock;
  HANDLE changed = nullptr;  // auto-reset: the set of events changed
  TIMECAPS caps{1, 1000000};
  std::map<UINT, unsigned> periods;  // begun period -> count
  std::map<UINT, TimerEvent> events;
  UINT nextId = 1;
  bool threadStarted = false;
};

// Deadlines are sums of fractional clock readings and whole delays: a
// difference this small is rounding, and the event is due.
constexpr double kRoundingMs = 1e-6;

// Platform milliseconds from now until `due`, rounded up, as a wait time-out.
DWORD WaitUntil(double due) {
  const double left = std::ceil(due - kernel::ClockNowExact() - kRoundingMs);
  if (left <= 0.0) return 0;
  if (left >= static_cast<double>(INFINITE - 1)) return INFINITE - 1;
  return static_cast<DWORD>(left);
}

Timers& TheTimers() {
  static Timers* timers = new Timers;  // the timer thread outlives main
  return *timers;
}

DWORD WINAPI TimerThread(LPVOID) {
  Timers& timers = TheTimers();
  std::unique_lock<std::mutex> hold(timers.lock);
  for (;;) {
    if (timers.events.empty()) {
      hold.unlock();
      WaitForSingleObject(timers.changed, INFINITE);
      hold.lock();
      continue;
    }
    auto next = timers.events.begin();
    for (auto it = timers.events.begin(); it != timers.events.end(); ++it)
      if (it->second.due < next->second.due) next = it;
    const double now = kernel::ClockNowExact();
    if (next->second.due > now + kRoundingMs) {
      // A copy: the event may be killed while the lock is released.
      const double due = next->second.due;
      hold.unlock();
      WaitForSingleObject(timers.changed, WaitUntil(due));
      hold.lock();
      continue;  // the set of events may have changed meanwhile
    }
    UINT id = next->first;
    TimerEvent event = next->second;
    if (event.periodic) {
      // Keep the average rate, but do not fire a burst to catch up after a
      // long callback: a tick that is already past is dropped.
      next->second.due += event.period;
      if (next->second.due < now) next->second.due = now + event.period;
    } else {
      timers.events.erase(next);
    }
    // Called without the lock: a callback may set, kill (even its own) and
    // wait, and timeKillEvent never waits for a callback under way.
    hold.unlock();
    if (event.signalEvent) {
      SetEvent(reinterpret_cast<HANDLE>(event.proc));
    } else {
      event.proc(id, 0, event.user, 0, 0);
    }
    hold.lock();
  }
}

}  // namespace
}  // namespace velmor::mm

namespace velmor::testing {

VELMOR_TESTING_API void SetTimerCaps(uint32_t periodMin, uint32_t periodMax) {
  mm::Timers& timers = mm::TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  timers.caps = TIMECAPS{periodMin, periodMax};
}

VELMOR_TESTING_API unsigned TimerPeriodCount(uint32_t period) {
  mm::Timers& timers = mm::TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  auto it = timers.periods.find(period);
  return it == timers.periods.end() ? 0 : it->second;
}

VELMOR_TESTING_API size_t RunningTimerEvents() {
  mm::Timers& timers = mm::TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  return timers.events.size();
}

}  // namespace velmor::testing

using namespace velmor::mm;

VELMOR_API MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
  int64_t forced = 0;
  if (velmor::ShouldFail("timeGetDevCaps", &forced)) return forced != 0 ? static_cast<MMRESULT>(forced) : TIMERR_NOCANDO;
  if (ptc == nullptr || cbtc < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  Timers& timers = TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  *ptc = timers.caps;
  return TIMERR_NOERROR;
}

VELMOR_API MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) {
  Timers& timers = TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  if (uPeriod < timers.caps.wPeriodMin || uPeriod > timers.caps.wPeriodMax) return TIMERR_NOCANDO;
  ++timers.periods[uPeriod];
  return TIMERR_NOERROR;
}

VELMOR_API MMRESULT WINAPI timeEndPeriod(UINT uPeriod) {
  Timers& timers = TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  auto it = timers.periods.find(uPeriod);
  if (it == timers.periods.end()) return TIMERR_NOCANDO;  // never begun
  if (--it->second == 0) timers.periods.erase(it);
  return TIMERR_NOERROR;
}

VELMOR_API MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                                        UINT fuEvent) {
  (void)uResolution;  // every event runs as finely as the clock allows
  int64_t forced = 0;
  if (velmor::ShouldFail("timeSetEvent", &forced)) return 0;
  if (lpTimeProc == nullptr) return 0;
  // Pulsing an event is not offered by this platform's kernel objects.
  if ((fuEvent & TIME_CALLBACK_EVENT_PULSE) != 0) return 0;
  Timers& timers = TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  // Delays outside the capabilities are refused; a zero delay would spin.
  if (uDelay == 0 || uDelay < timers.caps.wPeriodMin || uDelay > timers.caps.wPeriodMax) return 0;
  if (timers.events.size() >= 0xFFFF) return 0;
  UINT id = timers.nextId;
  while (id == 0 || timers.events.count(id) != 0) ++id;  // never 0, never one in use
  timers.nextId = id + 1;
  TimerEvent event;
  event.period = uDelay;
  event.due = velmor::kernel::ClockNowExact() + event.period;
  event.periodic = (fuEvent & TIME_PERIODIC) != 0;
  event.signalEvent = (fuEvent & TIME_CALLBACK_EVENT_SET) != 0;
  event.proc = lpTimeProc;
  event.user = dwUser;
  if (!timers.threadStarted) {
    // A platform thread, so that its waits follow the platform clock.
    if (timers.changed == nullptr) timers.changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = timers.changed != nullptr ? CreateThread(nullptr, 0, TimerThread, nullptr, 0, nullptr) : nullptr;
    if (thread == nullptr) return 0;
    CloseHandle(thread);
    timers.threadStarted = true;
  }
  timers.events.emplace(id, event);
  SetEvent(timers.changed);
  return id;
}

VELMOR_API MMRESULT WINAPI timeKillEvent(UINT uTimerID) {
  Timers& timers = TheTimers();
  std::lock_guard<std::mutex> hold(timers.lock);
  if (timers.events.erase(uTimerID) == 0) return MMSYSERR_INVALPARAM;
  SetEvent(timers.changed);
  return TIMERR_NOERROR;
}
