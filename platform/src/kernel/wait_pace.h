// How soon a thread's recent waits ended, and so how long its next wait may
// stay runnable, yielding the processor, before it sleeps. Waking a sleeping
// thread costs the waker a system call and the woken one a trip through the
// scheduler (on a virtual machine an interrupt between processors), which in
// a chain of hand-offs, one per thread, adds up to many times the work. A
// thread in a steady exchange (a request, its answer) therefore spins for
// twice its recent waits, up to a bound, and never sleeps between them; one
// that waits longer than the bound, or seldom, sleeps at once.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velmor::kernel {

class WaitPace {
 public:
  // The longest yielding spin.
  static constexpr int64_t kMaxSpinNs = 500000;

  // The average moves a quarter of the way to each wait, counted at most as
  // a few spins long: a few long waits end the spinning, ten or so short
  // ones bring it back however long the thread was idle before.
  void Note(int64_t waitedNs) { recentNs_ += (std::min(waitedNs, 8 * kMaxSpinNs) - recentNs_) / 4; }

  // 0 when the next wait should sleep at once.
  int64_t SpinNs() const { return recentNs_ > kMaxSpinNs ? 0 : std::min(kMaxSpinNs, 2 * recentNs_); }
  bool Spins() const { return recentNs_ <= kMaxSpinNs; }

 private:
  int64_t recentNs_ = 1000000;  // a millisecond before the first wait: no spinning yet
};

}  // namespace velmor::kernel
