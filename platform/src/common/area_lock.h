// The locks of the platform's areas, and the one order they are taken in.
//
// Lock order. Each area guards its state with one recursive lock. A thread
// holding a lock may take only the locks listed below it:
//
//   1. Direct3D    (d3d::Direct3DLock) devices draw into DirectDraw surfaces
//   2. GDI         (gdi::GdiLock)      device contexts draw into DirectDraw's
//                                      screen memory and clip by user's windows
//   3. DirectDraw  (ddraw::StateLock)  checks the window it is handed
//   4. User        (user::UserLock)    takes no other area's lock
//
// Locks below every area lock (a backend's own, the headless message-box
// script, the debug sink) may be taken under any of them, and whoever holds
// one calls nothing above it. Sound keeps an order of its own, written in
// dsound/dsound_internal.h: no area lock is held when DirectSound is called,
// and DirectSound calls no other area while it holds one of its locks. Taking a lock again on the thread that holds it
// is always allowed. Debug builds check the order on every acquisition and
// stop with a report naming both locks.
#pragma once

#include <mutex>

namespace velmor {

class AreaLock {
 public:
  enum Level { kDirect3D = 0, kGdi = 1, kDirectDraw = 2, kUser = 3, kLevels = 4 };

  AreaLock(Level level, const char* name) : level_(level), name_(name) {}
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;

  // Lockable, so that lock_guard and unique_lock work as with any mutex.
  void lock();
  void unlock();
  bool try_lock();

  // How many times the calling thread holds this lock.
  int HeldByThisThread() const;

  // For waiting inside the lock however deeply the thread holds it: a
  // Lockable whose unlock drops every hold of the thread and whose lock takes
  // them all back, for std::condition_variable_any.
  class WholeHold {
   public:
    explicit WholeHold(AreaLock& lock) : lock_(lock) {}
    void lock();
    void unlock();

   private:
    AreaLock& lock_;
    int holds_ = 0;
  };

 private:
  std::recursive_mutex mutex_;
  Level level_;
  const char* name_;
};

}  // namespace velmor
