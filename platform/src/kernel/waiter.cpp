// Blocking and waking one thread, the registry of threads, and the virtual
// clock that tests run the platform on.
#include "kernel/waiter.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>

#include "kernel/clock.h"
#include "kernel/spinlock.h"

namespace velmor::kernel {
namespace {

// The futex word: armed for a wait, woken by a satisfier, asleep in the
// kernel, or asked by a clock change to look at its deadline again.
constexpr uint32_t kArmed = 0;
constexpr uint32_t kWoken = 1;
constexpr uint32_t kSleeping = 2;
constexpr uint32_t kRecheck = 3;

// Rounds of the spin before a thread goes to sleep: about a microsecond or
// two, long enough for a hand-off from a thread that is running, short enough
// to cost nothing worth measuring when the wait is long.
constexpr int kSpinRounds = 100;
// The same for a thread about to spin by yielding: a quarter of a
// microsecond, for a hand-off from a thread running beside it.
constexpr int kPacedSpinRounds = 10;

// The yielding spin: true when woken within `budgetNs`, false when the
// budget or the deadline ran out first.
bool SpinYielding(Waiter& waiter, const double* deadline, RealClock::time_point start, int64_t budgetNs) {
  const RealClock::time_point until = start + std::chrono::nanoseconds(budgetNs);
  for (;;) {
    if (waiter.futex.load(std::memory_order_acquire) == kWoken) return true;
    sched_yield();
    if (RealClock::now() >= until) return false;
    if (deadline != nullptr && ClockNowExact() >= *deadline) return false;
  }
}

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* relative) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, relative, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The registry: every thread that uses the kernel, for clock changes and for
// the virtual clock's question whether all of them are blocked. Taken when a
// thread starts or ends, when the clock changes, and, only while the virtual
// clock runs, around every sleep and wake.
struct Registry {
  std::mutex lock;
  Waiter* first = nullptr;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // threads may end after main
  return *registry;
}

// Under the registry lock, while the virtual clock runs: when every
// registered thread is asleep in Block, the clock jumps to the earliest
// deadline among them and those threads are woken to see it.
void AdvanceIfAllBlockedLocked() {
  Registry& registry = TheRegistry();
  double earliest = std::numeric_limits<double>::infinity();
  for (Waiter* w = registry.first; w != nullptr; w = w->nextThread) {
    if (!w->blocked) return;  // someone still runs
    if (w->timed && w->deadline < earliest) earliest = w->deadline;
  }
  if (std::isinf(earliest)) return;  // every thread waits for another: nothing the clock can do
  AdvanceVirtualClockTo(earliest);
  const double now = ClockNowExact();
  for (Waiter* w = registry.first; w != nullptr; w = w->nextThread) {
    if (!w->timed || w->deadline > now) continue;
    w->blocked = false;  // runs from now on, as far as the clock is concerned
    uint32_t expected = kSleeping;
    if (w->futex.compare_exchange_strong(expected, kRecheck)) FutexWake(w->futex);
  }
}

}  // namespace

void Arm(Waiter& waiter) {
  waiter.result.store(kResultPending, std::memory_order_relaxed);
  waiter.futex.store(kArmed, std::memory_order_release);
}

bool Block(Waiter& waiter, const double* deadline, Patience patience) {
  // A Sleep or a suspension neither spins long nor says anything about how
  // soon this thread's hand-offs come.
  const bool learn = patience == Patience::kHandOff;
  const int64_t budget = learn && !VirtualClockRunning() ? waiter.pace.SpinNs() : 0;
  // A thread in a steady exchange pauses only a moment before the yielding
  // spin, which notices a hand-off as well: pausing longer would keep the
  // processor from the thread it has just woken, often the one that answers.
  const int pauseRounds = budget > 0 ? kPacedSpinRounds : kSpinRounds;
  for (int i = 0; i < pauseRounds; ++i) {
    if (waiter.futex.load(std::memory_order_acquire) == kWoken) return true;
    CpuRelax();
  }
  const RealClock::time_point start = learn ? RealClock::now() : RealClock::time_point{};
  if (budget > 0) {
    if (SpinYielding(waiter, deadline, start, budget)) {
      waiter.pace.Note(std::chrono::duration_cast<std::chrono::nanoseconds>(RealClock::now() - start).count());
      return true;
    }
  }
  bool woken = false;
  bool accounted = false;  // entered in the virtual clock's count of sleepers
  for (;;) {
    uint32_t state = waiter.futex.load(std::memory_order_acquire);
    if (state == kWoken) {
      woken = true;
      break;
    }
    if (state != kSleeping && !waiter.futex.compare_exchange_strong(state, kSleeping)) continue;
    // Asleep as far as a clock change can see: the clock is read after this.
    if (deadline != nullptr && ClockNowExact() >= *deadline) {
      uint32_t sleeping = kSleeping;
      if (waiter.futex.compare_exchange_strong(sleeping, kArmed)) break;  // timed out
      continue;  // woken or asked to look again meanwhile
    }
    if (VirtualClockRunning()) {
      std::lock_guard<std::mutex> hold(TheRegistry().lock);
      waiter.blocked = true;
      waiter.timed = deadline != nullptr;
      waiter.deadline = deadline != nullptr ? *deadline : 0.0;
      accounted = true;
      AdvanceIfAllBlockedLocked();
    }
    timespec relative;
    const timespec* timeout = nullptr;
    if (deadline != nullptr) {
      const RealClock::time_point until = RealDeadlineAt(*deadline);
      if (until != RealClock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - RealClock::now()).count();
        if (left < 0) left = 0;
        relative.tv_sec = static_cast<time_t>(left / 1000000000);
        relative.tv_nsec = static_cast<long>(left % 1000000000);
        timeout = &relative;
      }
    }
    FutexWait(waiter.futex, kSleeping, timeout);
  }
  if (accounted) {
    std::lock_guard<std::mutex> hold(TheRegistry().lock);
    waiter.blocked = false;
  }
  // A wait that timed out counts with its whole length: a thread that polls
  // with time-outs is not one that is handed things at once.
  if (learn) waiter.pace.Note(std::chrono::duration_cast<std::chrono::nanoseconds>(RealClock::now() - start).count());
  return woken;
}

void Wake(Waiter& waiter) {
  if (VirtualClockRunning()) {
    // Running from this moment, before it has the processor: the clock must
    // not move on while the thread woken still has work at this time.
    std::lock_guard<std::mutex> hold(TheRegistry().lock);
    waiter.blocked = false;
  }
  const uint32_t previous = waiter.futex.exchange(kWoken, std::memory_order_acq_rel);
  // The waiter may be gone from here on; the word itself stays mapped.
  if (previous == kSleeping || previous == kRecheck) FutexWake(waiter.futex);
}

void RegisterWaiter(Waiter& waiter) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (waiter.registered) return;
  waiter.prevThread = nullptr;
  waiter.nextThread = registry.first;
  if (registry.first != nullptr) registry.first->prevThread = &waiter;
  registry.first = &waiter;
  waiter.registered = true;
}

void UnregisterWaiter(Waiter& waiter) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (!waiter.registered) return;
  if (waiter.prevThread != nullptr) {
    waiter.prevThread->nextThread = waiter.nextThread;
  } else {
    registry.first = waiter.nextThread;
  }
  if (waiter.nextThread != nullptr) waiter.nextThread->prevThread = waiter.prevThread;
  waiter.registered = false;
  // The thread that ended may have been the last one running.
  if (VirtualClockRunning()) AdvanceIfAllBlockedLocked();
}

void NotifyClockChanged() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (Waiter* w = registry.first; w != nullptr; w = w->nextThread) {
    uint32_t expected = kSleeping;
    if (w->futex.compare_exchange_strong(expected, kRecheck)) FutexWake(w->futex);
  }
  if (VirtualClockRunning()) AdvanceIfAllBlockedLocked();
}

}  // namespace velmor::kernel
