// Threads: CreateThread over POSIX threads, priorities, exit codes, and the
// per-thread record that identifies the caller of every kernel call.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/faults.h"
#include "kernel/objects.h"
#include "kernel/thread_object.h"

namespace velmor::kernel {

__attribute__((tls_model("initial-exec"))) thread_local ThreadObject* t_record = nullptr;

namespace {

thread_local bool t_exited = false;

bool IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

pid_t OsThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Ends the record of a thread: it leaves the registry, its mutexes become
// abandoned, and its object (if any) becomes signalled.
void FinishRecord(ThreadObject& record) {
  // A thread that ends without an exit code (one the platform did not
  // start) reports 0.
  DWORD active = STILL_ACTIVE;
  record.exitCode.compare_exchange_strong(active, 0);
  AbandonMutexesOf(record.id);
  // Those waiting for the thread are woken while it still counts as running,
  // so the virtual clock cannot move on between its end and their wake-up.
  if (record.object != nullptr) SignalThreadEnded(*record.object);
  UnregisterWaiter(record.waiter);
  if (record.object != nullptr) {
    Release(record.object);  // the running thread's reference; the record goes with the object
  } else {
    delete &record;
  }
}

// Runs when the thread ends (its thread_local destructors), once it has used
// the kernel.
struct ExitGuard {
  bool armed = false;
  ~ExitGuard() {
    // The main thread's handlers run at process exit, before the static
    // destructors, which may still stop threads and release mutexes: the main
    // thread keeps its identity and what it owns until the end.
    if (IsMainThread()) return;
    t_exited = true;
    ThreadObject* record = t_record;
    t_record = nullptr;
    if (record != nullptr) FinishRecord(*record);
  }
};
thread_local ExitGuard t_guard;

void Adopt(ThreadObject* record) {
  t_record = record;
  // A call from a thread's own exit handlers gets a record that is never
  // finished (the guard already ran); that is a leak of one record at most.
  if (!t_exited) t_guard.armed = true;  // first use registers the guard's destructor
}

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
  ThreadObject* record = static_cast<ThreadObject*>(argument);
  record->osThread.store(OsThreadId());
  Adopt(record);
  // A suspended thread sleeps on its own waiter until ResumeThread.
  for (;;) {
    {
      std::lock_guard<SpinLock> hold(record->suspendLock);
      if (record->suspendCount == 0) break;
      Arm(record->waiter);
    }
    Block(record->waiter, nullptr, Patience::kLong);
  }
  ApplyPriority(*record);
  DWORD code = record->start(record->parameter);
  record->exitCode.store(code);
  return nullptr;  // the exit guard finishes the record
}

// The record behind a thread handle, with a reference on its object; or the
// caller's own for the pseudo-handle (no reference).
struct ThreadRef {
  ThreadObject* thread = nullptr;
  Object* object = nullptr;  // to release
  ~ThreadRef() {
    if (object != nullptr) Release(object);
  }
};

bool FromHandle(HANDLE handle, ThreadRef* ref) {
  if (handle == CurrentThreadPseudoHandle()) {
    ref->thread = &CurrentThreadObject();
    return true;
  }
  Object* object = ResolveReferenced(handle);
  if (object == nullptr) return false;
  ref->object = object;
  if (object->type.load() != ObjectType::Thread) return false;
  ref->thread = object->thread;
  return true;
}

}  // namespace

DWORD NewThreadId() {
  // Unique for the life of the process, so that a mutex owner id can never
  // name a later thread. Multiples of 4, never 0, as on the platform.
  static std::atomic<DWORD> next{0x100};
  return next.fetch_add(4);
}

ThreadObject& AdoptCurrentThread() {
  if (t_record == nullptr) {
    auto* record = new ThreadObject;
    record->id = NewThreadId();
    record->waiter.threadId = record->id;
    record->osThread.store(OsThreadId());
    RegisterWaiter(record->waiter);
    Adopt(record);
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
  // The creator counts among the threads (for the virtual clock) from now on
  // at the latest.
  CurrentThreadObject();
  Object* object = NewObject(ObjectType::Thread);  // the running thread's reference
  if (object == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* record = new ThreadObject;
  record->id = NewThreadId();
  record->waiter.threadId = record->id;
  record->start = lpStartAddress;
  record->parameter = lpParameter;
  record->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;
  record->object = object;
  object->thread = record;
  HANDLE handle = InsertHandle(object);
  if (handle == nullptr) {
    Release(object);  // takes the record with it
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Counted among the threads from now, not from when it first runs, so that
  // the virtual clock cannot move on before the new thread had its turn.
  RegisterWaiter(record->waiter);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    // The platform rounds small stacks up; so do we, to what POSIX accepts.
    size_t size = dwStackSize < (64u << 10) ? (64u << 10) : dwStackSize;
    pthread_attr_setstacksize(&attributes, size);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, ThreadMain, record);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    UnregisterWaiter(record->waiter);
    record->exitCode.store(0);
    SignalThreadEnded(*object);
    Release(object);
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId != nullptr) *lpThreadId = record->id;
  SetLastError(0);
  return handle;
}

VELMOR_API DWORD WINAPI ResumeThread(HANDLE hThread) {
  ThreadRef ref;
  if (!FromHandle(hThread, &ref)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  ThreadObject& thread = *ref.thread;
  DWORD previous;
  bool wake = false;
  {
    std::lock_guard<SpinLock> hold(thread.suspendLock);
    previous = thread.suspendCount;
    if (previous > 0 && --thread.suspendCount == 0) wake = true;
  }
  if (wake) Wake(thread.waiter);
  return previous;
}

VELMOR_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  ThreadRef ref;
  if (!FromHandle(hThread, &ref)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!ValidPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ref.thread->priority.store(nPriority);
  ApplyPriority(*ref.thread);
  return TRUE;
}

VELMOR_API int WINAPI GetThreadPriority(HANDLE hThread) {
  ThreadRef ref;
  if (!FromHandle(hThread, &ref)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return ref.thread->priority.load();
}

VELMOR_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  ThreadRef ref;
  if (!FromHandle(hThread, &ref)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // STILL_ACTIVE until the thread has ended, then its code.
  if (ref.object != nullptr && word::Payload(ref.object->state.load()) == 0) {
    *lpExitCode = STILL_ACTIVE;
  } else {
    *lpExitCode = ref.thread->exitCode.load();
  }
  return TRUE;
}

VELMOR_API void WINAPI ExitThread(DWORD dwExitCode) {
  CurrentThreadObject().exitCode.store(dwExitCode);
  // Unwinds the thread's stack (destructors run) and ends it; the thread's
  // exit guard then finishes the record with this code.
  pthread_exit(nullptr);
}

VELMOR_API HANDLE WINAPI GetCurrentThread(void) { return CurrentThreadPseudoHandle(); }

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
