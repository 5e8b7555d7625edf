// Threads: CreateThread over POSIX threads, priorities, exit codes, and the
// per-thread record that identifies the caller of every kernel call.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "common/faults.h"
#include "kernel/objects.h"
#include "kernel/thread_object.h"

namespace velmor::kernel {
namespace {

// The calling thread's record. The pointers are trivially destructible, so
// they stay readable while thread-exit handlers and static destructors run.
// The guard's destruction at thread exit marks the thread finished, frees the
// mutexes it still owns and wakes its waiters.
thread_local ThreadObject* t_record = nullptr;
thread_local std::shared_ptr<ThreadObject>* t_holder = nullptr;
thread_local bool t_exited = false;

// Records that must stay reachable until the process ends.
std::vector<std::shared_ptr<ThreadObject>>& KeptRecords() {
  static auto* kept = new std::vector<std::shared_ptr<ThreadObject>>;
  return *kept;
}

bool IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void FinishRecord(ThreadObject& record) {
  std::lock_guard<std::mutex> hold(KernelLock());
  if (!record.finished) {
    // A thread that ends without an exit code (one the platform did not
    // start) reports 0.
    if (record.exitCode == STILL_ACTIVE) record.exitCode = 0;
    record.finished = true;
  }
  AbandonMutexesLocked(record.id);
  record.Wake();
}

struct ExitGuard {
  bool armed = false;
  ~ExitGuard() {
    if (IsMainThread()) {
      // The main thread's handlers run at process exit, before the static
      // destructors, which may still stop threads and release mutexes: the
      // main thread keeps its identity and what it owns until the end.
      if (t_holder != nullptr) {
        std::lock_guard<std::mutex> hold(KernelLock());
        KeptRecords().push_back(*t_holder);
      }
      return;
    }
    if (t_record != nullptr) FinishRecord(*t_record);
    t_exited = true;
    std::shared_ptr<ThreadObject>* holder = t_holder;
    t_holder = nullptr;
    t_record = nullptr;
    delete holder;
  }
};
thread_local ExitGuard t_guard;

void Adopt(std::shared_ptr<ThreadObject> record) {
  t_record = record.get();
  if (t_exited) {
    std::lock_guard<std::mutex> hold(KernelLock());
    KeptRecords().push_back(std::move(record));  // a call from a thread's own exit handlers
    return;
  }
  t_holder = new std::shared_ptr<ThreadObject>(std::move(record));
  t_guard.armed = true;  // first use registers the guard's destructor
}

pid_t OsThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Platform priorities on the nice scale. Raising priority usually needs a
// privilege the process lacks; then the value is only stored.
int NiceFor(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_TIME_CRITICAL: return -10;
    case THREAD_PRIORITY_HIGHEST: return -5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -2;
    case THREAD_PRIORITY_BELOW_NORMAL: return 2;
    case THREAD_PRIORITY_LOWEST: return 5;
    case THREAD_PRIORITY_IDLE: return 19;
    default: return 0;
  }
}

bool ValidPriority(int priority) {
  return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
         priority == THREAD_PRIORITY_TIME_CRITICAL || priority == THREAD_PRIORITY_IDLE;
}

void* ThreadMain(void* argument) {
  // The creator's reference, handed over to the thread's own record slot.
  std::shared_ptr<ThreadObject> record(std::move(*static_cast<std::shared_ptr<ThreadObject>*>(argument)));
  delete static_cast<std::shared_ptr<ThreadObject>*>(argument);
  record->osThread.store(OsThreadId());
  Adopt(record);
  {
    std::unique_lock<std::mutex> hold(KernelLock());
    record->resumed.wait(hold, [&] { return record->suspendCount == 0; });
  }
  ApplyPriority(*record);
  DWORD code = record->start(record->parameter);
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    record->exitCode = code;
  }
  return nullptr;  // the exit guard finishes the record
}

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE handle) {
  if (handle == GetCurrentThread()) return CurrentThreadShared();
  std::lock_guard<std::mutex> hold(KernelLock());
  std::shared_ptr<KernelObject> object = LookupLocked(handle);
  if (!object || object->type != ObjectType::Thread) return nullptr;
  return std::static_pointer_cast<ThreadObject>(object);
}

}  // namespace

DWORD NewThreadId() {
  // Unique for the life of the process, so that a mutex owner id can never
  // name a later thread. Multiples of 4, never 0, as on the platform.
  static std::atomic<DWORD> next{0x100};
  return next.fetch_add(4);
}

std::shared_ptr<ThreadObject> CurrentThreadShared() { return CurrentThreadObject().shared_from_this(); }

ThreadObject& CurrentThreadObject() {
  if (t_record == nullptr) {
    auto record = std::make_shared<ThreadObject>();
    record->id = NewThreadId();
    record->osThread.store(OsThreadId());
    Adopt(std::move(record));
  }
  return *t_record;
}

void ApplyPriority(ThreadObject& thread) {
  pid_t tid = thread.osThread.load();
  if (tid == 0) return;  // applied when the thread starts
  // Refusal (no privilege to raise) is not a failure: the value stays stored.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(thread.priority.load()));
}

}  // namespace velmor::kernel

using namespace velmor::kernel;

VELMOR_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                                      LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateThread", &forced)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto record = std::make_shared<ThreadObject>();
  record->id = NewThreadId();
  record->start = lpStartAddress;
  record->parameter = lpParameter;
  record->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;
  HANDLE handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    handle = InsertHandleLocked(record);
  }
  if (handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    // The platform rounds small stacks up; so do we, to what POSIX accepts.
    size_t size = dwStackSize < (64u << 10) ? (64u << 10) : dwStackSize;
    pthread_attr_setstacksize(&attributes, size);
  }
  auto* handover = new std::shared_ptr<ThreadObject>(record);
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, ThreadMain, handover);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete handover;
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId != nullptr) *lpThreadId = record->id;
  SetLastError(0);
  return handle;
}

VELMOR_API DWORD WINAPI ResumeThread(HANDLE hThread) {
  std::shared_ptr<ThreadObject> thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  std::lock_guard<std::mutex> hold(KernelLock());
  DWORD previous = thread->suspendCount;
  if (previous > 0 && --thread->suspendCount == 0) thread->resumed.notify_all();
  return previous;
}

VELMOR_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  std::shared_ptr<ThreadObject> thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!ValidPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  thread->priority.store(nPriority);
  ApplyPriority(*thread);
  return TRUE;
}

VELMOR_API int WINAPI GetThreadPriority(HANDLE hThread) {
  std::shared_ptr<ThreadObject> thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return thread->priority.load();
}

VELMOR_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  std::shared_ptr<ThreadObject> thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(KernelLock());
  *lpExitCode = thread->finished ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

VELMOR_API void WINAPI ExitThread(DWORD dwExitCode) {
  std::shared_ptr<ThreadObject> self = CurrentThreadShared();
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    self->exitCode = dwExitCode;
  }
  self.reset();
  // Unwinds the thread's stack (destructors run) and ends it; the thread's
  // exit guard then finishes the record with this code.
  pthread_exit(nullptr);
}

VELMOR_API HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

VELMOR_API DWORD WINAPI GetCurrentThreadId(void) { return CurrentThreadObject().id; }

VELMOR_API void WINAPI ExitProcess(UINT uExitCode) {
  // Other threads are still running: static destructors must not run under
  // them, so the process ends as the platform's does, after flushing files.
  fflush(nullptr);
  _exit(static_cast<int>(uExitCode));
}

VELMOR_API LONG WINAPI InterlockedIncrement(LONG volatile* Addend) {
  return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

VELMOR_API LONG WINAPI InterlockedDecrement(LONG volatile* Addend) {
  return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

VELMOR_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
