// One multimedia timer event together with the timer resolution it runs at.
// The owner begins the finest period the platform offers for as long as it
// lives, and starts, restarts and kills at most one event whose callback runs
// on the platform's timer thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "windows.h"

class MMTimer {
 public:
  MMTimer() = default;
  ~MMTimer() { KillEvent(); }
  MMTimer(const MMTimer&) = delete;
  MMTimer& operator=(const MMTimer&) = delete;

  // 1, or 0 when the timer capabilities cannot be read (no period begun).
  int BeginPeriod();
  // Kills the event, then ends the period this owner began, once.
  void EndPeriod();
  // Kills the running event first; 1 when the new event runs.
  int StartEvent(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT kind);
  // Does not wait for a callback already under way; harmless without an event.
  void KillEvent();

  uint32_t Resolution() const { return itsResolution.load(); }
  uint32_t EventId() const { return itsEventId.load(); }

 private:
  // Atomics: the owner and a callback on the timer thread may both stop the
  // event.
  std::atomic<uint32_t> itsResolution{0};  // milliseconds; 0 before BeginPeriod or when it failed
  std::atomic<uint32_t> itsEventId{0};     // 0 when no event runs
};

// Lies inside record images (the animated bitmap set) and holds no address.
static_assert(sizeof(MMTimer) == 8 && alignof(MMTimer) == 4, "MMTimer record layout");
