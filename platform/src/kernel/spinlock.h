// A small lock for the short sections that guard one kernel object's queue of
// waiting threads: a few loads and stores, never a call out, so spinning
// (and yielding when the holder was preempted) beats putting a thread to sleep.
#pragma once

#include <sched.h>

#include <atomic>

namespace velmor::kernel {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

class SpinLock {
 public:
  void lock() {
    for (;;) {
      if (!held_.exchange(true, std::memory_order_acquire)) return;
      for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
        if (spins < 64) {
          CpuRelax();
        } else {
          sched_yield();  // the holder may have lost its processor
        }
      }
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace velmor::kernel
