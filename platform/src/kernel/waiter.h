// How a thread blocks: every thread that uses the kernel has one Waiter, a
// futex word that the thread sleeps on and that whoever satisfies its wait
// sets. A short bounded spin comes first, so a hand-off between two busy
// threads costs no system call; a thread whose recent waits ended soon then
// yields the processor for a while before it sleeps (wait_pace.h).
// Time-outs are platform-clock deadlines: when the clock changes (a test sets
// the scale, skips ahead, or runs the virtual clock) every sleeper re-reads
// it, so waits under way keep to platform time.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/wait_pace.h"
#include "windows.h"

namespace velmor::kernel {

// The wait result a satisfier hands over: the object's index in the caller's
// list, with kResultAbandoned for a mutex whose owner ended.
constexpr int32_t kResultPending = -1;
constexpr int32_t kResultTimedOut = -2;
constexpr int32_t kResultPoked = -3;  // a wait for all objects: look again
constexpr int32_t kResultAbandoned = 0x1000;

struct Waiter {
  // kArmed, kWoken, kSleeping or kRecheck (see waiter.cpp).
  std::atomic<uint32_t> futex{0};
  std::atomic<int32_t> result{kResultPending};
  DWORD threadId = 0;
  WaitPace pace;  // the waiter's own

  // In the registry of threads (under the registry lock).
  Waiter* prevThread = nullptr;
  Waiter* nextThread = nullptr;
  bool registered = false;
  bool blocked = false;      // virtual clock: asleep in Block
  bool timed = false;        // virtual clock: with a deadline
  double deadline = 0.0;     // platform milliseconds
};

// Prepares the caller's waiter for a new wait; call before the waiter can be
// found by a satisfier.
void Arm(Waiter& waiter);
// Claims the waiter for `result`; false when another satisfier, a time-out or
// the waiter itself got there first.
inline bool Claim(Waiter& waiter, int32_t result) {
  int32_t expected = kResultPending;
  return waiter.result.compare_exchange_strong(expected, result, std::memory_order_acq_rel);
}
// How a wait may spin before it sleeps: kHandOff for a wait on an object
// another thread satisfies (it may stay runnable for a while when its recent
// waits were short); kLong for a Sleep or a suspended thread, which only the
// short spin precedes.
enum class Patience { kHandOff, kLong };
// Sleeps until Wake or the platform deadline (nullptr: none). True when woken.
bool Block(Waiter& waiter, const double* deadline, Patience patience = Patience::kHandOff);
// Ends the waiter's Block. Call after the lock that found the waiter is
// released; the waiter may return (and its wait blocks vanish) at once.
void Wake(Waiter& waiter);

// Threads enter the registry when they first use the kernel (or, for threads
// the platform starts, when they are created) and leave it when they end.
void RegisterWaiter(Waiter& waiter);
void UnregisterWaiter(Waiter& waiter);

// Every sleeper with a deadline looks at the clock again.
void NotifyClockChanged();

}  // namespace velmor::kernel
