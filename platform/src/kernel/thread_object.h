// The record behind a thread handle and behind GetCurrentThreadId.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>

#include "kernel/objects.h"

namespace velmor::kernel {

struct ThreadObject : KernelObject, std::enable_shared_from_this<ThreadObject> {
  ThreadObject() : KernelObject(ObjectType::Thread) {}
  DWORD TryAcquire(ThreadObject&) override { return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }

  DWORD id = 0;                       // fixed at creation
  std::atomic<pid_t> osThread{0};     // the OS thread id once running; 0 before
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // Under KernelLock:
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  std::condition_variable resumed;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
};

DWORD NewThreadId();
// Applies the stored priority to the OS thread where the OS permits it.
void ApplyPriority(ThreadObject& thread);

}  // namespace velmor::kernel
