// Kernel objects and the one handle table of the process. Handles are opaque
// numbers that are never reused while any handle is open; every object is
// reference counted, so a wait under way keeps its object alive even when
// another thread closes the last handle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "windows.h"

namespace velmor::kernel {

enum class ObjectType { Mutex, Event, Semaphore, Thread };

// The state of every synchronisation object is guarded by this one lock;
// each object has its own condition variable on it.
std::mutex& KernelLock();

struct ThreadObject;

struct KernelObject {
  explicit KernelObject(ObjectType t) : type(t) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // Under KernelLock: takes the object for `self` when it is signalled (an
  // auto-reset event resets, a semaphore counts down, a mutex is owned).
  // Returns WAIT_OBJECT_0, WAIT_ABANDONED, or WAIT_TIMEOUT when not signalled.
  virtual DWORD TryAcquire(ThreadObject& self) = 0;

  const ObjectType type;
  std::string name;      // empty when unnamed
  int openHandles = 0;   // under KernelLock
  int waiters = 0;       // under KernelLock: threads blocked on `changed`
  std::condition_variable changed;

  // Under KernelLock, after the object may have become signalled.
  void Wake() {
    if (waiters > 0) changed.notify_all();
  }
};

// A new handle for the object, or nullptr (ERROR_NOT_ENOUGH_MEMORY) when the
// table is full. Call under KernelLock.
HANDLE InsertHandleLocked(const std::shared_ptr<KernelObject>& object);
// The object behind a handle, or nullptr. Call under KernelLock. The raw
// form stays valid only while the lock is held (the table keeps the object).
std::shared_ptr<KernelObject> LookupLocked(HANDLE handle);
KernelObject* LookupRawLocked(HANDLE handle);
// The named object, or nullptr when no open handle names it. Under KernelLock.
std::shared_ptr<KernelObject> FindNamedLocked(const std::string& name);
void RegisterNameLocked(const std::shared_ptr<KernelObject>& object);

// The calling thread's record (created on first use for threads that the
// platform did not start).
ThreadObject& CurrentThreadObject();
std::shared_ptr<ThreadObject> CurrentThreadShared();

// Called by thread exit, under KernelLock: mutexes still owned by the thread
// become abandoned and free.
void AbandonMutexesLocked(DWORD threadId);
// Called when the last handle of an object closes, under KernelLock.
void ForgetObjectLocked(KernelObject& object);

}  // namespace velmor::kernel
