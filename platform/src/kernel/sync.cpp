// Mutexes, events and semaphores, and WaitForSingleObject over all waitable
// objects.
#include <set>

#include "common/faults.h"
#include "kernel/clock.h"
#include "kernel/objects.h"
#include "kernel/thread_object.h"

namespace velmor::kernel {
namespace {

struct MutexObject : KernelObject {
  MutexObject() : KernelObject(ObjectType::Mutex) {}
  DWORD TryAcquire(ThreadObject& self) override {
    if (owner != 0 && owner != self.id) return WAIT_TIMEOUT;
    owner = self.id;
    ++recursion;
    if (abandoned) {
      abandoned = false;
      return WAIT_ABANDONED;
    }
    return WAIT_OBJECT_0;
  }
  DWORD owner = 0;  // thread id; 0 when free
  DWORD recursion = 0;
  bool abandoned = false;
};

struct EventObject : KernelObject {
  EventObject() : KernelObject(ObjectType::Event) {}
  DWORD TryAcquire(ThreadObject&) override {
    if (!signalled) return WAIT_TIMEOUT;
    if (!manualReset) signalled = false;
    return WAIT_OBJECT_0;
  }
  bool manualReset = false;
  bool signalled = false;
};

struct SemaphoreObject : KernelObject {
  SemaphoreObject() : KernelObject(ObjectType::Semaphore) {}
  DWORD TryAcquire(ThreadObject&) override {
    if (count <= 0) return WAIT_TIMEOUT;
    --count;
    return WAIT_OBJECT_0;
  }
  LONG count = 0;
  LONG maximum = 0;
};

// Mutexes that a thread may own, so that its exit can abandon them.
std::set<MutexObject*>& Mutexes() {
  static auto* mutexes = new std::set<MutexObject*>;
  return *mutexes;
}

// Creates or opens an object. For a name that exists with the same type the
// existing object gets a new handle and ERROR_ALREADY_EXISTS; with another
// type the create fails with ERROR_INVALID_HANDLE, as the platform's one
// namespace for kernel objects does.
template <typename T, typename Init>
HANDLE CreateOrOpen(ObjectType type, LPCSTR lpName, Init init) {
  std::shared_ptr<KernelObject> object;
  HANDLE handle = nullptr;
  DWORD error = 0;
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    std::string name = lpName != nullptr ? lpName : "";
    if (!name.empty()) object = FindNamedLocked(name);
    if (object) {
      if (object->type != type) {
        error = ERROR_INVALID_HANDLE;
      } else {
        handle = InsertHandleLocked(object);
        error = handle != nullptr ? ERROR_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY;
      }
    } else {
      auto created = std::make_shared<T>();
      created->name = name;
      init(*created);
      object = created;
      handle = InsertHandleLocked(object);
      if (handle == nullptr) {
        error = ERROR_NOT_ENOUGH_MEMORY;
      } else {
        RegisterNameLocked(object);
        if constexpr (std::is_same_v<T, MutexObject>) Mutexes().insert(created.get());
      }
    }
  }
  SetLastError(error);
  return handle;
}

// Under KernelLock; valid while the lock is held.
template <typename T>
T* LookupTyped(HANDLE handle, ObjectType type) {
  KernelObject* object = LookupRawLocked(handle);
  if (object == nullptr || object->type != type) return nullptr;
  return static_cast<T*>(object);
}

}  // namespace

void AbandonMutexesLocked(DWORD threadId) {
  for (MutexObject* mutex : Mutexes()) {
    if (mutex->owner != threadId) continue;
    mutex->owner = 0;
    mutex->recursion = 0;
    mutex->abandoned = true;
    mutex->Wake();
  }
}

// Called when the last handle of an object closes (under KernelLock).
void ForgetObjectLocked(KernelObject& object) {
  if (object.type == ObjectType::Mutex) Mutexes().erase(static_cast<MutexObject*>(&object));
}

}  // namespace velmor::kernel

using namespace velmor::kernel;

VELMOR_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateMutexA", &forced)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD self = CurrentThreadObject().id;
  // Ownership is granted only to a new mutex: opening an existing one ignores
  // bInitialOwner.
  return CreateOrOpen<MutexObject>(ObjectType::Mutex, lpName, [&](MutexObject& m) {
    if (bInitialOwner) {
      m.owner = self;
      m.recursion = 1;
    }
  });
}

VELMOR_API BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  ThreadObject& self = CurrentThreadObject();
  MutexObject* mutex = nullptr;
  DWORD error = 0;
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    mutex = LookupTyped<MutexObject>(hMutex, ObjectType::Mutex);
    if (!mutex) {
      error = ERROR_INVALID_HANDLE;
    } else if (mutex->owner != self.id) {
      error = ERROR_NOT_OWNER;
    } else if (--mutex->recursion == 0) {
      mutex->owner = 0;
      mutex->Wake();
    }
  }
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

VELMOR_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateEventA", &forced)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return CreateOrOpen<EventObject>(ObjectType::Event, lpName, [&](EventObject& e) {
    e.manualReset = bManualReset != FALSE;
    e.signalled = bInitialState != FALSE;
  });
}

static BOOL ChangeEvent(HANDLE hEvent, bool signal) {
  EventObject* event = nullptr;
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    event = LookupTyped<EventObject>(hEvent, ObjectType::Event);
    if (event) {
      event->signalled = signal;
      if (signal) event->Wake();
    }
  }
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

VELMOR_API BOOL WINAPI SetEvent(HANDLE hEvent) { return ChangeEvent(hEvent, true); }

VELMOR_API BOOL WINAPI ResetEvent(HANDLE hEvent) { return ChangeEvent(hEvent, false); }

VELMOR_API HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                          LPCSTR lpName) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateSemaphoreA", &forced)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateOrOpen<SemaphoreObject>(ObjectType::Semaphore, lpName, [&](SemaphoreObject& s) {
    s.count = lInitialCount;
    s.maximum = lMaximumCount;
  });
}

VELMOR_API BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  SemaphoreObject* semaphore = nullptr;
  DWORD error = 0;
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    semaphore = LookupTyped<SemaphoreObject>(hSemaphore, ObjectType::Semaphore);
    if (!semaphore) {
      error = ERROR_INVALID_HANDLE;
    } else if (lReleaseCount <= 0) {
      error = ERROR_INVALID_PARAMETER;
    } else if (lReleaseCount > semaphore->maximum - semaphore->count) {
      // The count never passes its maximum; it stays as it was.
      error = ERROR_TOO_MANY_POSTS;
    } else {
      if (lpPreviousCount != nullptr) *lpPreviousCount = semaphore->count;
      semaphore->count += lReleaseCount;
      semaphore->Wake();
    }
  }
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

VELMOR_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  ThreadObject& self = CurrentThreadObject();
  if (hHandle == GetCurrentThread()) {
    // Waiting for oneself never ends; the platform returns after the time-out.
    if (dwMilliseconds == INFINITE) {
      for (;;) Sleep(INFINITE);
    }
    Sleep(dwMilliseconds);
    return WAIT_TIMEOUT;
  }
  std::shared_ptr<KernelObject> object;  // keeps the object alive past a close while waiting
  std::unique_lock<std::mutex> hold(KernelLock());
  KernelObject* raw = LookupRawLocked(hHandle);
  if (raw == nullptr) {
    hold.unlock();
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // The common case, a free object, costs one lookup under the lock.
  DWORD result = raw->TryAcquire(self);
  if (result != WAIT_TIMEOUT || dwMilliseconds == 0) return result;
  object = LookupLocked(hHandle);
  auto deadline = RealDeadline(dwMilliseconds == INFINITE ? 0 : dwMilliseconds);
  for (;;) {
    result = object->TryAcquire(self);
    if (result != WAIT_TIMEOUT) return result;
    ++object->waiters;
    bool timedOut = false;
    if (dwMilliseconds == INFINITE) {
      object->changed.wait(hold);
    } else {
      timedOut = object->changed.wait_until(hold, deadline) == std::cv_status::timeout;
    }
    --object->waiters;
    if (timedOut) return object->TryAcquire(self);
  }
}
