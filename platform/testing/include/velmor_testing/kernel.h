// Test control: kernel objects and the virtual clock.
#pragma once

#include <cstddef>

#include "windows.h"

namespace velmor::testing {

// Threads queued in a wait on the object behind the handle (0 for a handle
// that names nothing). A thread counts from the moment it is queued until it
// is handed the object or its wait ends.
size_t WaitingThreads(HANDLE handle);
// Returns once at least `count` threads wait on the object. Waits for that
// state, not for a time: the caller's test fails by its time limit if it
// never comes. On the virtual clock time passes meanwhile only when every
// other thread is blocked as well.
void AwaitWaitingThreads(HANDLE handle, size_t count);

// The virtual clock. While it runs, the platform clock stands still as long
// as any thread that has used the kernel runs, and jumps to the earliest
// deadline (of a Sleep, a wait with a time-out, a multimedia timer event)
// once every such thread is blocked in one; so a test of timing sees exactly
// the times the code asked for, however loaded the machine is. Threads the
// test itself runs must block in platform waits (WaitForSingleObject on a
// thread handle, not std::thread::join) while time is to pass; a thread
// blocked anywhere else holds the clock. SkipClock moves it too.
void UseVirtualClock(bool on);

// Runs the virtual clock for one scope.
class VirtualClock {
 public:
  VirtualClock() { UseVirtualClock(true); }
  ~VirtualClock() { UseVirtualClock(false); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
};

}  // namespace velmor::testing
