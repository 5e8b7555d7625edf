// The area locks: a recursive mutex each, with the calling thread's holds
// counted per level so that a wait can let go of all of them and debug
// builds can check the lock order.
#include "common/area_lock.h"

#include <cstdio>
#include <cstdlib>

namespace velmor {

namespace {

// One lock per level, so a thread's holds are counted by level.
thread_local int t_holds[AreaLock::kLevels] = {};
// The name of the lock held at each level, for the report.
thread_local const char* t_names[AreaLock::kLevels] = {};

void CheckOrder([[maybe_unused]] int level, [[maybe_unused]] const char* name) {
#ifndef NDEBUG
  if (t_holds[level] > 0) return;  // taken again: always allowed
  for (int inner = level + 1; inner < AreaLock::kLevels; ++inner) {
    if (t_holds[inner] > 0) {
      std::fprintf(stderr, "lock order: %s taken while holding %s (see common/area_lock.h)\n", name,
                   t_names[inner]);
      std::abort();
    }
  }
#endif
}

}  // namespace

void AreaLock::lock() {
  CheckOrder(level_, name_);
  mutex_.lock();
  t_names[level_] = name_;
  ++t_holds[level_];
}

bool AreaLock::try_lock() {
  // A try cannot wait, so it cannot close a cycle: no order to check.
  if (!mutex_.try_lock()) return false;
  t_names[level_] = name_;
  ++t_holds[level_];
  return true;
}

void AreaLock::unlock() {
  --t_holds[level_];
  mutex_.unlock();
}

int AreaLock::HeldByThisThread() const { return t_holds[level_]; }

void AreaLock::WholeHold::unlock() {
  holds_ = lock_.HeldByThisThread();
  for (int i = 0; i < holds_; ++i) lock_.unlock();
}

void AreaLock::WholeHold::lock() {
  for (int i = 0; i < holds_; ++i) lock_.lock();
  holds_ = 0;
}

}  // namespace velmor
