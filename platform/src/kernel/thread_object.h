// The record of a thread that uses the kernel: its id, its waiter, and for
// threads the platform started, the start routine, exit code and suspension.
#pragma once

#include <sys/types.h>

#include <atomic>

#include "kernel/objects.h"
#include "kernel/spinlock.h"
#include "kernel/waiter.h"

namespace velmor::kernel {

struct ThreadObject {
  Waiter waiter;
  DWORD id = 0;                       // fixed at creation
  std::atomic<pid_t> osThread{0};     // the OS thread id once running; 0 before
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  // The waitable object behind the thread's handles; nullptr for a thread
  // the platform did not start (nothing can name it by a handle).
  Object* object = nullptr;
  // Suspension, under suspendLock.
  SpinLock suspendLock;
  DWORD suspendCount = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
};

// The calling thread's record. A plain pointer, so it stays readable while
// thread-exit handlers and static destructors run; initial-exec, because the
// platform library is loaded with the program and every wait reads it.
extern __attribute__((tls_model("initial-exec"))) thread_local ThreadObject* t_record;
// Creates the record of a thread that the platform did not start.
ThreadObject& AdoptCurrentThread();
inline ThreadObject& CurrentThreadObject() {
  ThreadObject* record = t_record;
  return record != nullptr ? *record : AdoptCurrentThread();
}
// The value of GetCurrentThread().
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }
DWORD NewThreadId();
// Applies the stored priority to the OS thread where the OS permits it.
void ApplyPriority(ThreadObject& thread);
// Marks the thread's object signalled; its waiters are satisfied.
void SignalThreadEnded(Object& object);

}  // namespace velmor::kernel
