// The object pool, the handle table and the names of kernel objects.
//
// Handles are opaque numbers that step by 4 from 0x10000, as the platform's
// do, so small integers and pseudo-handles are never valid. A value encodes
// its table slot; a slot's value changes each time it is reused, so a closed
// handle comes back only after about half a billion others were opened.
// Reading a slot takes one load and no lock; opening and closing handles,
// which are rare, take the table lock.
#include <sched.h>

#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/testing_export.h"
#include "kernel/clock.h"
#include "kernel/objects.h"
#include "kernel/thread_object.h"

namespace velmor::kernel {
namespace {

using table::g_hot;
using table::kChunkBits;
using table::kChunkSize;
using table::kFirstHandle;
using table::kSlots;
using table::PoolAt;

// Rounds of one slot before its values repeat, keeping every value below
// 0x80000000 (a positive 32-bit number on every build).
constexpr uint32_t kRounds = (0x7FFF0000u - kFirstHandle) / 4 / kSlots;

// Objects live in chunks that are never freed (table::g_hot.chunks): a thread
// holding a stale pointer reads an object of the same layout, whose
// generation tells it apart.
struct Pool {
  uint32_t used = 0;              // entries handed out so far, under the table lock
  std::deque<uint16_t> free;      // recycled entries, under the table lock
};

// The rest of the table, for opening and closing handles.
struct Table {
  std::mutex lock;
  uint16_t rounds[kSlots] = {};  // under the lock
  uint32_t cursor = 0;           // next slot to try, under the lock
  size_t open = 0;               // under the lock
  std::unordered_map<std::string, Object*> names;  // under the lock
  Pool pool;
};

Table& TheTable() {
  static Table* table = new Table;  // threads may still close handles at exit
  return *table;
}

uint32_t HandleValue(uint32_t slot, uint32_t round) { return kFirstHandle + 4 * (slot + kSlots * round); }

// Under the table lock: the object's last reference is gone.
void RecycleLocked(Object* object) {
  Table& table = TheTable();
  // A new generation first: a stale compare-and-swap fails from here on.
  uint64_t w = object->state.load();
  object->state.store(word::Make(static_cast<uint16_t>(word::Generation(w) + 1), 0, 0));
  object->type.store(ObjectType::None);
  ThreadObject* thread = object->thread;
  object->thread = nullptr;
  object->name.clear();
  object->recursion.store(0, std::memory_order_relaxed);
  object->manualReset.store(false, std::memory_order_relaxed);
  object->maximum.store(0, std::memory_order_relaxed);
  table.pool.free.push_back(object->poolIndex);
  delete thread;  // the thread has ended and no handle names it
}

}  // namespace

constinit table::Hot table::g_hot{};

Object* NewObject(ObjectType type) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  Pool& pool = table.pool;
  uint32_t index;
  if (!pool.free.empty()) {
    index = pool.free.front();  // the oldest first: generations wrap late
    pool.free.pop_front();
  } else {
    if (pool.used >= kSlots) return nullptr;
    index = pool.used++;
    if (g_hot.chunks[index >> kChunkBits].load() == nullptr) {
      Object* chunk = new Object[kChunkSize];
      for (uint32_t i = 0; i < kChunkSize; ++i) chunk[i].poolIndex = static_cast<uint16_t>((index & ~(kChunkSize - 1)) + i);
      g_hot.chunks[index >> kChunkBits].store(chunk, std::memory_order_release);
    }
  }
  // The chunk was stored above or when an earlier entry of it was handed out.
  Object* chunk = g_hot.chunks[index >> kChunkBits].load(std::memory_order_relaxed);
  Object* object = &chunk[index & (kChunkSize - 1)];
  object->type.store(type);
  object->references.store(1);
  object->openHandles = 0;
  object->head = object->tail = nullptr;
  return object;
}

void Release(Object* object) {
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard<std::mutex> hold(TheTable().lock);
  RecycleLocked(object);
}

bool TryAddReference(Object* object, uint16_t generation) {
  int32_t n = object->references.load();
  do {
    if (n <= 0) return false;
  } while (!object->references.compare_exchange_weak(n, n + 1));
  if (word::Generation(object->state.load()) == generation) return true;
  Release(object);  // recycled in between: not the object the caller meant
  return false;
}

Object* ResolveReferenced(HANDLE handle) {
  Resolved r = Resolve(handle);
  if (r.object == nullptr || !TryAddReference(r.object, r.generation)) return nullptr;
  return r.object;
}

static HANDLE InsertHandleLocked(Object* object) {
  Table& table = TheTable();
  if (table.open >= kSlots) return nullptr;
  uint32_t slot = table.cursor;
  while (g_hot.slots[slot].load(std::memory_order_relaxed) != 0) slot = (slot + 1) & (kSlots - 1);
  table.cursor = (slot + 1) & (kSlots - 1);
  const uint32_t round = table.rounds[slot];
  table.rounds[slot] = static_cast<uint16_t>((round + 1) % kRounds);
  const uint32_t value = HandleValue(slot, round);
  const uint64_t generation = word::Generation(object->state.load());
  object->references.fetch_add(1);
  ++object->openHandles;
  ++table.open;
  g_hot.slots[slot].store(value | (static_cast<uint64_t>(object->poolIndex) << 32) | (generation << 48),
                          std::memory_order_release);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

HANDLE InsertHandle(Object* object) {
  std::lock_guard<std::mutex> hold(TheTable().lock);
  return InsertHandleLocked(object);
}

HANDLE CreateOrOpen(const char* name, ObjectType type, Object* (*create)(void*), void* context, DWORD* error) {
  Table& table = TheTable();
  const std::string key = name != nullptr ? name : "";
  std::lock_guard<std::mutex> hold(table.lock);
  if (!key.empty()) {
    auto it = table.names.find(key);
    if (it != table.names.end()) {
      // One namespace for every kind of object: a name of another kind
      // cannot be created.
      if (it->second->type.load() != type) {
        *error = ERROR_INVALID_HANDLE;
        return nullptr;
      }
      HANDLE handle = InsertHandleLocked(it->second);
      *error = handle != nullptr ? ERROR_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY;
      return handle;
    }
  }
  // NewObject takes the table lock itself; creation is rare enough to do it
  // in two steps, with the name checked again below.
  table.lock.unlock();
  Object* object = create(context);
  table.lock.lock();
  if (object == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  if (!key.empty()) {
    auto it = table.names.find(key);
    if (it != table.names.end()) {
      // Another thread created the name meanwhile: open that one instead.
      Object* other = it->second;
      table.lock.unlock();
      Release(object);
      table.lock.lock();
      if (other->type.load() != type) {
        *error = ERROR_INVALID_HANDLE;
        return nullptr;
      }
      HANDLE handle = InsertHandleLocked(other);
      *error = handle != nullptr ? ERROR_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY;
      return handle;
    }
  }
  HANDLE handle = InsertHandleLocked(object);
  if (handle != nullptr && !key.empty()) {
    object->name = key;
    table.names.emplace(key, object);
  }
  *error = handle != nullptr ? 0 : ERROR_NOT_ENOUGH_MEMORY;
  // The creator's reference: the handle holds its own.
  if (object->references.fetch_sub(1) == 1) RecycleLocked(object);
  return handle;
}

void ForEachObject(void (*fn)(Object& object, void* context), void* context) {
  uint32_t used;
  {
    std::lock_guard<std::mutex> hold(TheTable().lock);
    used = TheTable().pool.used;
  }
  for (uint32_t i = 0; i < used; ++i) {
    Object* object = PoolAt(i);
    if (object != nullptr && object->type.load() != ObjectType::None) fn(*object, context);
  }
}

void LinkLocked(Object& object, WaitBlock& block) {
  block.prev = object.tail;
  block.next = nullptr;
  if (object.tail != nullptr) {
    object.tail->next = &block;
  } else {
    object.head = &block;
  }
  object.tail = &block;
  block.linked = true;
}

void UnlinkLocked(Object& object, WaitBlock& block) {
  if (!block.linked) return;
  if (block.prev != nullptr) {
    block.prev->next = block.next;
  } else {
    object.head = block.next;
  }
  if (block.next != nullptr) {
    block.next->prev = block.prev;
  } else {
    object.tail = block.prev;
  }
  block.prev = block.next = nullptr;
  block.linked = false;
  if (object.head == nullptr) object.state.fetch_and(~word::kWaiters);
}

}  // namespace velmor::kernel

namespace velmor::testing {

VELMOR_TESTING_API size_t OpenHandleCount() {
  std::lock_guard<std::mutex> hold(kernel::TheTable().lock);
  return kernel::TheTable().open;
}

VELMOR_TESTING_API size_t WaitingThreads(HANDLE handle) {
  kernel::Object* object = kernel::ResolveReferenced(handle);
  if (object == nullptr) return 0;
  size_t count = 0;
  {
    std::lock_guard<kernel::SpinLock> hold(object->lock);
    for (kernel::WaitBlock* b = object->head; b != nullptr; b = b->next) ++count;
  }
  kernel::Release(object);
  return count;
}

VELMOR_TESTING_API void AwaitWaitingThreads(HANDLE handle, size_t count) {
  while (WaitingThreads(handle) < count) {
    // On the virtual clock a millisecond passes only when every other
    // thread is blocked too: when the waiter to come needs time to pass.
    if (kernel::VirtualClockRunning()) {
      Sleep(1);
    } else {
      sched_yield();
    }
  }
}

}  // namespace velmor::testing

using namespace velmor::kernel;

VELMOR_API BOOL WINAPI CloseHandle(HANDLE hObject) {
  Table& table = TheTable();
  Object* object = nullptr;
  {
    std::lock_guard<std::mutex> hold(table.lock);
    Resolved r = Resolve(hObject);
    if (r.object != nullptr) {
      const uint32_t slot = table::SlotOf(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hObject)));
      g_hot.slots[slot].store(0, std::memory_order_release);
      --table.open;
      object = r.object;
      // A named object lives until its last handle closes; a later create
      // with the same name makes a new object.
      if (--object->openHandles == 0 && !object->name.empty()) {
        table.names.erase(object->name);
        object->name.clear();
      }
    }
  }
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Release(object);
  return TRUE;
}

namespace {
thread_local DWORD t_lastError = 0;
}

VELMOR_API DWORD WINAPI GetLastError(void) { return t_lastError; }

VELMOR_API void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }
