// Mutexes, events and semaphores, and the waits on every waitable object:
// WaitForSingleObject and WaitForMultipleObjects (any one, or all at once).
#include <algorithm>
#include <mutex>

#include "common/faults.h"
#include "kernel/clock.h"
#include "kernel/objects.h"
#include "kernel/thread_object.h"

namespace velmor::kernel {
namespace {

using word::Generation;
using word::Payload;

// The routines of the lock-free paths are inlined into the calls: a wait or
// release that needs no queue is a few loads and one compare-and-swap.
#define VELMOR_HOT inline __attribute__((always_inline))

// Rounds of lock-free retries before a waiter queues itself (about 120 pause
// instructions in all): a mutex held for a few instructions is usually free
// again within them, and an event set by a running thread set. Kept short: a
// long run of pause instructions is what a virtual machine's host takes for
// a processor spinning on a lock it cannot get, and it may take the processor
// away for tens of microseconds. Longer waits spin by yielding (waiter.cpp).
constexpr int kSpinBeforeQueueing = 16;
// The same for a thread whose waits spin by yielding (about 30 pauses): a
// hand-off from a thread running beside it is still taken without queueing.
constexpr int kPacedSpinBeforeQueueing = 8;

// Whether `self` may take the object in state `w`, and the state after.
VELMOR_HOT bool CanTake(const Object& o, uint64_t w, DWORD self) {
  const uint32_t p = Payload(w);
  switch (o.type.load(std::memory_order_relaxed)) {
    case ObjectType::Mutex: return p == 0 || p == self;
    case ObjectType::Semaphore: return p > 0;
    case ObjectType::Event:
    case ObjectType::Thread: return p != 0;
    default: return false;
  }
}

// Whether anyone at all could take it: what a hand-off asks.
bool Available(const Object& o, uint64_t w) {
  if (o.type.load(std::memory_order_relaxed) == ObjectType::Mutex) return Payload(w) == 0;
  return Payload(w) != 0;
}

VELMOR_HOT uint64_t AfterTake(const Object& o, uint64_t w, DWORD self) {
  const uint64_t high = w & ~word::kPayload;
  switch (o.type.load(std::memory_order_relaxed)) {
    case ObjectType::Mutex: return (high & ~word::kAbandoned) | self;
    case ObjectType::Semaphore: return high | (Payload(w) - 1);
    case ObjectType::Event: return o.manualReset.load(std::memory_order_relaxed) ? w : high;
    default: return w;  // a thread stays signalled
  }
}

// Bookkeeping of the new holder, before it can run on: a mutex's levels.
VELMOR_HOT void NoteTaken(Object& o, uint64_t before, DWORD owner) {
  if (o.type.load(std::memory_order_relaxed) != ObjectType::Mutex) return;
  if (Payload(before) == owner) {
    o.recursion.store(o.recursion.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    o.recursion.store(1, std::memory_order_relaxed);
  }
}

VELMOR_HOT int32_t ResultFor(const Object& o, uint64_t before, uint32_t index) {
  const bool abandoned = o.type.load(std::memory_order_relaxed) == ObjectType::Mutex && (before & word::kAbandoned) != 0;
  return static_cast<int32_t>(index) | (abandoned ? kResultAbandoned : 0);
}

VELMOR_HOT DWORD WaitCode(int32_t result) {
  if (result == kResultTimedOut) return WAIT_TIMEOUT;
  const DWORD index = static_cast<DWORD>(result & 0xFFF);
  return ((result & kResultAbandoned) != 0 ? WAIT_ABANDONED : WAIT_OBJECT_0) + index;
}

enum class Attempt { Taken, Busy, Queued, Gone };

// The lock-free attempt: takes the object unless it is busy or has waiters
// (then every change goes through its lock).
VELMOR_HOT Attempt TryFast(Object& o, uint16_t generation, DWORD self, int32_t index, int32_t* result) {
  uint64_t w = o.state.load(std::memory_order_acquire);
  for (;;) {
    if (Generation(w) != generation) return Attempt::Gone;
    if ((w & word::kWaiters) != 0) return Attempt::Queued;
    if (!CanTake(o, w, self)) return Attempt::Busy;
    const uint64_t next = AfterTake(o, w, self);
    if (next == w || o.state.compare_exchange_weak(w, next, std::memory_order_acq_rel)) {
      NoteTaken(o, w, self);
      *result = ResultFor(o, w, static_cast<uint32_t>(index));
      return Attempt::Taken;
    }
  }
}

// Under the object's lock with the Waiters bit set, so the state holds still.
void TakeFrozenLocked(Object& o, DWORD self) {
  uint64_t w = o.state.load(std::memory_order_acquire);
  const uint64_t next = AfterTake(o, w, self);
  if (next != w) o.state.store(next, std::memory_order_release);
  NoteTaken(o, w, self);
}

// Stops fast paths: from here on the state changes only under the lock.
void FreezeLocked(Object& o) { o.state.fetch_or(word::kWaiters, std::memory_order_acq_rel); }
// Lets fast paths in again when nobody waits.
void SettleLocked(Object& o) {
  if (o.head == nullptr) o.state.fetch_and(~word::kWaiters, std::memory_order_acq_rel);
}

// Threads to wake once the lock that found them is released.
struct WakeList {
  WaitBlock* first = nullptr;
  void Add(WaitBlock& b) {
    b.wakeNext = first;
    first = &b;
  }
  void WakeAll() {
    for (WaitBlock* b = first; b != nullptr;) {
      WaitBlock* next = b->wakeNext;  // the block is gone once its thread wakes
      Wake(*b->waiter);
      b = next;
    }
    first = nullptr;
  }
};

// Under the object's lock with the Waiters bit set, after the object may have
// become available: hands it to queued threads in order, as long as it lasts.
// A thread waiting for several objects at once is only told to look again.
// So is the first waiter of a mutex: a mutex handed to a sleeping thread
// would stay unused until that thread runs, while its last owner, still
// running, could have taken it again at once (two threads sharing a lock
// would move in lockstep, a sleep and a wake-up per turn).
void HandOffLocked(Object& o, WakeList& wake) {
  const bool mutex = o.type.load(std::memory_order_relaxed) == ObjectType::Mutex;
  WaitBlock* b = o.head;
  while (b != nullptr) {
    WaitBlock* next = b->next;
    const uint64_t w = o.state.load(std::memory_order_acquire);
    if (!Available(o, w)) break;
    if (b->all || mutex) {
      UnlinkLocked(o, *b);
      if (Claim(*b->waiter, kResultPoked)) {
        wake.Add(*b);
        if (mutex) break;  // one at a time: the one woken may take it
      }
    } else if (Claim(*b->waiter, ResultFor(o, w, b->index))) {
      TakeFrozenLocked(o, b->waiter->threadId);
      UnlinkLocked(o, *b);
      wake.Add(*b);
    } else {
      UnlinkLocked(o, *b);  // satisfied elsewhere or timed out: it only leaves
    }
    b = next;
  }
  // Unlinking cleared the Waiters bit when the queue emptied.
}

// Changes the state under the lock and hands the object on.
template <typename Change>
bool ChangeLocked(Object& o, uint16_t generation, Change change) {
  WakeList wake;
  bool ok = false;
  {
    std::lock_guard<SpinLock> hold(o.lock);
    uint64_t w = o.state.load(std::memory_order_acquire);
    if (Generation(w) == generation) {
      uint64_t next;
      do {
        next = change(w);
      } while (next != w && !o.state.compare_exchange_weak(w, next, std::memory_order_acq_rel));
      ok = true;
      if ((next & word::kWaiters) != 0) HandOffLocked(o, wake);
    }
  }
  wake.WakeAll();
  return ok;
}

// Sets the payload by `change` without a lock when nobody waits, else under
// the lock with a hand-off. False when the handle is stale.
template <typename Change>
VELMOR_HOT bool ChangeState(const Resolved& r, Change change) {
  Object& o = *r.object;
  uint64_t w = o.state.load(std::memory_order_acquire);
  for (;;) {
    if (Generation(w) != r.generation) return false;
    if ((w & word::kWaiters) != 0) break;
    const uint64_t next = change(w);
    if (next == w || o.state.compare_exchange_weak(w, next, std::memory_order_acq_rel)) return true;
  }
  if (!TryAddReference(&o, r.generation)) return false;
  const bool ok = ChangeLocked(o, r.generation, change);
  Release(&o);
  return ok;
}

VELMOR_HOT Resolved ResolveTyped(HANDLE handle, ObjectType type) {
  Resolved r = Resolve(handle);
  if (r.object == nullptr || r.object->type.load(std::memory_order_relaxed) != type ||
      Generation(r.object->state.load(std::memory_order_acquire)) != r.generation)
    return {};
  return r;
}

DWORD FailWait(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

// The slow wait for any one of `count` referenced objects. `deadline` is
// nullptr for no time-out.
DWORD WaitAny(Object* const* objects, DWORD count, ThreadObject& self, const double* deadline) {
  Waiter& waiter = self.waiter;
  WaitBlock blocks[MAXIMUM_WAIT_OBJECTS];
  for (;;) {
    Arm(waiter);
    bool claimedElsewhere = false;
    DWORD queued = 0;
    for (; queued < count; ++queued) {
      Object& o = *objects[queued];
      std::lock_guard<SpinLock> hold(o.lock);
      FreezeLocked(o);
      const uint64_t w = o.state.load(std::memory_order_acquire);
      if (CanTake(o, w, self.id)) {
        if (Claim(waiter, ResultFor(o, w, queued))) {
          TakeFrozenLocked(o, self.id);
          SettleLocked(o);
          break;
        }
        SettleLocked(o);
        claimedElsewhere = true;  // an object queued before handed itself over
        break;
      }
      WaitBlock& b = blocks[queued];
      b.waiter = &waiter;
      b.index = queued;
      b.all = false;
      LinkLocked(o, b);
    }
    if (queued == count) {
      if (!Block(waiter, deadline)) {
        // Timed out, unless a hand-off claimed the waiter at the last
        // moment; then its wake-up is on the way and must be waited for.
        if (!Claim(waiter, kResultTimedOut)) Block(waiter, nullptr);
      }
    } else if (claimedElsewhere) {
      Block(waiter, nullptr);
    }
    for (DWORD i = 0; i < queued && i < count; ++i) {
      Object& o = *objects[i];
      std::lock_guard<SpinLock> hold(o.lock);
      UnlinkLocked(o, blocks[i]);
    }
    const int32_t result = waiter.result.load(std::memory_order_acquire);
    if (result != kResultPoked) return WaitCode(result);
    // A mutex came free: try again, queueing anew if another thread was
    // quicker.
  }
}

// The wait for all objects at once: every object's lock is taken, in address
// order, and all are taken together or none.
DWORD WaitAll(Object* const* objects, DWORD count, ThreadObject& self, const double* deadline) {
  Waiter& waiter = self.waiter;
  Object* order[MAXIMUM_WAIT_OBJECTS];
  std::copy(objects, objects + count, order);
  std::sort(order, order + count);
  WaitBlock blocks[MAXIMUM_WAIT_OBJECTS];
  bool timedOut = false;
  for (;;) {
    for (DWORD i = 0; i < count; ++i) order[i]->lock.lock();
    bool all = true;
    int32_t abandoned = -1;
    for (DWORD i = 0; i < count; ++i) {
      Object& o = *objects[i];
      UnlinkLocked(o, blocks[i]);
      FreezeLocked(o);
      const uint64_t w = o.state.load(std::memory_order_acquire);
      if (!CanTake(o, w, self.id)) all = false;
      if (abandoned < 0 && (ResultFor(o, w, i) & kResultAbandoned) != 0) abandoned = static_cast<int32_t>(i);
    }
    if (all) {
      for (DWORD i = 0; i < count; ++i) TakeFrozenLocked(*objects[i], self.id);
    } else if (!timedOut) {
      Arm(waiter);
      for (DWORD i = 0; i < count; ++i) {
        blocks[i].waiter = &waiter;
        blocks[i].index = i;
        blocks[i].all = true;
        LinkLocked(*objects[i], blocks[i]);
      }
    }
    for (DWORD i = 0; i < count; ++i) SettleLocked(*order[i]);
    for (DWORD i = count; i-- > 0;) order[i]->lock.unlock();
    if (all) return abandoned >= 0 ? WAIT_ABANDONED + static_cast<DWORD>(abandoned) : WAIT_OBJECT_0;
    if (timedOut) return WAIT_TIMEOUT;
    if (!Block(waiter, deadline)) {
      if (Claim(waiter, kResultTimedOut)) {
        timedOut = true;  // one last look under the locks
      } else {
        Block(waiter, nullptr);  // told to look again just now
      }
    }
  }
}

// The lock-free attempts, a short spin of them unless the caller will not
// wait, and then the queue: on the objects the handles name, already
// resolved.
DWORD Wait(const Resolved* resolved, DWORD count, bool waitAll, DWORD milliseconds) {
  ThreadObject& self = CurrentThreadObject();
  if (!waitAll) {
    // A thread whose waits spin by yielding tries only briefly (see Block).
    const int rounds = milliseconds == 0 ? 1 : self.waiter.pace.Spins() ? kPacedSpinBeforeQueueing : kSpinBeforeQueueing;
    for (int round = 0; round < rounds; ++round) {
      bool queued = false;
      for (DWORD i = 0; i < count; ++i) {
        int32_t result = 0;
        switch (TryFast(*resolved[i].object, resolved[i].generation, self.id, static_cast<int32_t>(i), &result)) {
          case Attempt::Taken: return WaitCode(result);
          case Attempt::Gone: return FailWait(ERROR_INVALID_HANDLE);
          case Attempt::Queued: queued = true; break;
          case Attempt::Busy: break;
        }
      }
      if (queued) break;  // others wait already: queue behind them
      // Back off a little more each round, so that a spinning thread does
      // not keep pulling the object's line from the one that holds it.
      for (int pause = 0; pause < round; ++pause) CpuRelax();
    }
  }
  // A wait under way keeps its objects alive, whatever is closed meanwhile.
  Object* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    if (!TryAddReference(resolved[i].object, resolved[i].generation)) {
      for (DWORD j = 0; j < i; ++j) Release(objects[j]);
      return FailWait(ERROR_INVALID_HANDLE);
    }
    objects[i] = resolved[i].object;
  }
  double deadline = 0.0;
  if (milliseconds != INFINITE) deadline = ClockNowExact() + milliseconds;
  const double* until = milliseconds == INFINITE ? nullptr : &deadline;
  DWORD code = waitAll ? WaitAll(objects, count, self, until) : WaitAny(objects, count, self, until);
  for (DWORD i = 0; i < count; ++i) Release(objects[i]);
  return code;
}

// Creation of the three kinds, each with its own initial state.
struct Initial {
  ObjectType type;
  uint32_t payload;
  bool manualReset;
  LONG maximum;
  DWORD owner;
};

Object* CreateInitial(void* context) {
  const Initial& init = *static_cast<const Initial*>(context);
  Object* o = NewObject(init.type);
  if (o == nullptr) return nullptr;
  o->manualReset.store(init.manualReset, std::memory_order_relaxed);
  o->maximum.store(init.maximum, std::memory_order_relaxed);
  o->recursion.store(init.owner != 0 ? 1 : 0, std::memory_order_relaxed);
  const uint16_t generation = Generation(o->state.load());
  o->state.store(word::Make(generation, 0, init.owner != 0 ? init.owner : init.payload), std::memory_order_release);
  return o;
}

HANDLE Create(const char* name, const Initial& init) {
  DWORD error = 0;
  HANDLE handle = CreateOrOpen(name, init.type, CreateInitial, const_cast<Initial*>(&init), &error);
  SetLastError(error);
  return handle;
}

void AbandonIfOwned(Object& o, void* context) {
  const DWORD id = *static_cast<const DWORD*>(context);
  if (o.type.load() != ObjectType::Mutex) return;
  const uint64_t w = o.state.load(std::memory_order_acquire);
  if (Payload(w) != id) return;
  // Only the owner could change that, and the owner is ending.
  if (!TryAddReference(&o, Generation(w))) return;
  ChangeLocked(o, Generation(w), [](uint64_t s) { return (s & ~word::kPayload) | word::kAbandoned; });
  Release(&o);
}

}  // namespace

void AbandonMutexesOf(DWORD threadId) { ForEachObject(AbandonIfOwned, &threadId); }

void SignalThreadEnded(Object& o) {
  ChangeLocked(o, Generation(o.state.load()), [](uint64_t s) { return (s & ~word::kPayload) | 1; });
}

}  // namespace velmor::kernel

using namespace velmor::kernel;

VELMOR_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateMutexA", &forced)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Ownership is granted only to a new mutex: opening an existing one ignores
  // bInitialOwner.
  const DWORD owner = bInitialOwner ? CurrentThreadObject().id : 0;
  return Create(lpName, Initial{ObjectType::Mutex, 0, false, 0, owner});
}

VELMOR_API BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  const DWORD self = CurrentThreadObject().id;
  Resolved r = Resolve(hMutex);
  Object* o = r.object;
  uint64_t w = o != nullptr ? o->state.load(std::memory_order_acquire) : 0;
  if (o == nullptr || Generation(w) != r.generation || o->type.load(std::memory_order_relaxed) != ObjectType::Mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Payload(w) != self) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // The levels are the owner's alone (the next owner sets them anew).
  const uint32_t levels = o->recursion.load(std::memory_order_relaxed);
  if (levels > 1) {
    o->recursion.store(levels - 1, std::memory_order_relaxed);
    return TRUE;
  }
  if ((w & word::kWaiters) == 0 && o->state.compare_exchange_strong(w, w & ~word::kPayload, std::memory_order_release))
    return TRUE;
  if (!ChangeState(r, [](uint64_t s) { return s & ~word::kPayload; })) {
    SetLastError(ERROR_INVALID_HANDLE);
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
  return Create(lpName, Initial{ObjectType::Event, bInitialState ? 1u : 0u, bManualReset != FALSE, 0, 0});
}

static BOOL ChangeEvent(HANDLE hEvent, uint32_t signalled) {
  Resolved r = ResolveTyped(hEvent, ObjectType::Event);
  if (r.object == nullptr || !ChangeState(r, [signalled](uint64_t w) { return (w & ~word::kPayload) | signalled; })) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

VELMOR_API BOOL WINAPI SetEvent(HANDLE hEvent) { return ChangeEvent(hEvent, 1); }

VELMOR_API BOOL WINAPI ResetEvent(HANDLE hEvent) { return ChangeEvent(hEvent, 0); }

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
  return Create(lpName, Initial{ObjectType::Semaphore, static_cast<uint32_t>(lInitialCount), false, lMaximumCount, 0});
}

VELMOR_API BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  Resolved r = ResolveTyped(hSemaphore, ObjectType::Semaphore);
  if (r.object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint32_t maximum = static_cast<uint32_t>(r.object->maximum.load(std::memory_order_relaxed));
  const uint32_t add = static_cast<uint32_t>(lReleaseCount);
  // The count never passes its maximum; a release that would stays unmade.
  bool tooMany = false;
  uint32_t previous = 0;
  auto change = [&](uint64_t w) {
    previous = Payload(w);
    tooMany = add > maximum - previous;
    return tooMany ? w : (w & ~word::kPayload) | (previous + add);
  };
  if (!ChangeState(r, change)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (tooMany) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (lpPreviousCount != nullptr) *lpPreviousCount = static_cast<LONG>(previous);
  return TRUE;
}

VELMOR_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  if (hHandle == CurrentThreadPseudoHandle()) {
    // Waiting for oneself never ends; the platform returns after the time-out.
    Sleep(dwMilliseconds == 0 ? 0 : dwMilliseconds);
    return WAIT_TIMEOUT;
  }
  Resolved r = Resolve(hHandle);
  if (r.object == nullptr) return FailWait(ERROR_INVALID_HANDLE);
  // The common case, a free object, costs one compare-and-swap.
  int32_t result = 0;
  if (TryFast(*r.object, r.generation, CurrentThreadObject().id, 0, &result) == Attempt::Taken) return WaitCode(result);
  return Wait(&r, 1, false, dwMilliseconds);
}

VELMOR_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Resolved resolved[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    resolved[i] = Resolve(lpHandles[i]);
    if (resolved[i].object == nullptr) return FailWait(ERROR_INVALID_HANDLE);
  }
  if (bWaitAll) {
    // Each object once: all of them are taken together.
    for (DWORD i = 0; i < nCount; ++i)
      for (DWORD j = i + 1; j < nCount; ++j)
        if (resolved[i].object == resolved[j].object) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }
  return Wait(resolved, nCount, bWaitAll != FALSE, dwMilliseconds);
}
