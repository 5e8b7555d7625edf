// Kernel objects and the one handle table of the process.
//
// Every waitable object (mutex, event, semaphore, thread) keeps its whole
// signal state in one 64-bit word: the object's generation in the top 16 bits
// and the state below. An uncontended wait or release is then a single
// compare-and-swap on that word, with no lock: the handle is decoded to a
// table slot with one load, and object memory is never returned (a recycled
// object gets a new generation), so a stale handle can only fail its
// compare-and-swap, never touch freed memory.
//
// Threads that must wait queue a WaitBlock on the object under the object's
// own small lock and set the word's Waiters bit; while that bit is set every
// change of the state goes through the lock, which is what lets a waiter of
// several objects see them all at once. Whoever makes an object signalled
// hands it to the first waiter that can take it (ownership, a count, an
// auto-reset signal) and wakes that thread after dropping the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kernel/spinlock.h"
#include "kernel/waiter.h"
#include "windows.h"

namespace velmor::kernel {

enum class ObjectType : uint8_t { None, Mutex, Event, Semaphore, Thread };

// The state word. Generation (16 bits) | flags | payload (32 bits).
namespace word {
constexpr uint64_t kWaiters = 1ull << 32;    // queued WaitBlocks: changes go through the lock
constexpr uint64_t kAbandoned = 1ull << 33;  // mutex: its owner ended while owning it
constexpr uint64_t kPayload = 0xFFFFFFFFull;
constexpr int kGenerationShift = 48;
inline uint16_t Generation(uint64_t w) { return static_cast<uint16_t>(w >> kGenerationShift); }
inline uint32_t Payload(uint64_t w) { return static_cast<uint32_t>(w & kPayload); }
inline uint64_t Make(uint16_t generation, uint64_t flags, uint32_t payload) {
  return (static_cast<uint64_t>(generation) << kGenerationShift) | flags | payload;
}
}  // namespace word

// Payload meanings: a mutex holds its owner's thread id (0 when free); an
// event and a thread hold 1 when signalled; a semaphore holds its count.

// One thread's entry in an object's queue, on the waiting thread's stack.
struct WaitBlock {
  Waiter* waiter = nullptr;
  WaitBlock* prev = nullptr;
  WaitBlock* next = nullptr;
  WaitBlock* wakeNext = nullptr;  // the signaller's list of threads to wake
  uint32_t index = 0;             // the object's position in the caller's list
  bool all = false;               // the wait needs every object at once
  bool linked = false;            // under the object's lock
};

struct ThreadObject;

struct Object {
  // Fixed at first use of the pool entry.
  uint16_t poolIndex = 0;

  std::atomic<uint64_t> state{0};
  // The queue on a line of its own: threads that spin on the state word
  // should not also pull away the line the lock holder is writing.
  alignas(64) SpinLock lock;
  // Under `lock`:
  WaitBlock* head = nullptr;
  WaitBlock* tail = nullptr;

  // Fixed while the object lives. Atomic (relaxed) because a thread's exit
  // looks for its mutexes among all objects, and a wait on a handle closed
  // meanwhile reads them while the object is recycled; the generation in the
  // state word then fails that wait's compare-and-swap.
  std::atomic<ObjectType> type{ObjectType::None};
  std::atomic<bool> manualReset{false};  // events
  std::atomic<LONG> maximum{0};          // semaphores
  std::string name;                      // empty when unnamed; under the table lock
  ThreadObject* thread = nullptr;        // threads: the record, owned by the object

  // Levels of a recursive mutex, touched only by its owner (and by the
  // recycling of an object whose last handle its owner's take raced with).
  std::atomic<uint32_t> recursion{0};

  // Open handles, waits under way, a running thread.
  std::atomic<int32_t> references{0};
  int32_t openHandles = 0;  // under the table lock
};

// A new object of the type with one reference (the caller's), or nullptr when
// the pool is full. Its state word carries the fresh generation.
Object* NewObject(ObjectType type);
// Drops a reference; the last one recycles the object.
void Release(Object* object);
// Takes a reference unless the object is already gone or recycled since
// `generation` was read.
bool TryAddReference(Object* object, uint16_t generation);

// The object and the generation a handle names, without a lock or reference
// (valid as far as the generation in the state word still matches).
struct Resolved {
  Object* object = nullptr;
  uint16_t generation = 0;
};

// The part of the handle table every call reads, zero at load and never
// destroyed (threads may still use handles while the process exits).
namespace table {
constexpr uint32_t kSlotBits = 16;
constexpr uint32_t kSlots = 1u << kSlotBits;  // open handles and live objects at once
constexpr uint32_t kFirstHandle = 0x10000;
constexpr uint32_t kChunkBits = 8;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kChunks = kSlots / kChunkSize;

// A slot: handle value (low 32 bits), object entry (16), object generation
// (16); 0 when free. Objects live in chunks that are never freed.
struct Hot {
  std::atomic<uint64_t> slots[kSlots];
  std::atomic<Object*> chunks[kChunks];
};
extern Hot g_hot;

inline Object* PoolAt(uint32_t index) {
  Object* chunk = g_hot.chunks[index >> kChunkBits].load(std::memory_order_acquire);
  return chunk == nullptr ? nullptr : &chunk[index & (kChunkSize - 1)];
}

inline uint32_t SlotOf(uint32_t value) { return ((value - kFirstHandle) / 4) & (kSlots - 1); }
}  // namespace table

inline Resolved Resolve(HANDLE handle) {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(handle);
  if (raw < table::kFirstHandle || raw > 0xFFFFFFFFu || (raw & 3) != 0) return {};
  const uint32_t value = static_cast<uint32_t>(raw);
  const uint64_t bits = table::g_hot.slots[table::SlotOf(value)].load(std::memory_order_acquire);
  if (static_cast<uint32_t>(bits) != value) return {};
  return {table::PoolAt(static_cast<uint32_t>(bits >> 32) & 0xFFFF), static_cast<uint16_t>(bits >> 48)};
}
// The same with a reference taken; the caller releases it.
Object* ResolveReferenced(HANDLE handle);

// A new handle for the object (takes a reference), or nullptr
// (ERROR_NOT_ENOUGH_MEMORY) when the table is full.
HANDLE InsertHandle(Object* object);

// Creates or opens a named object: the existing object of that name with a
// new handle (and ERROR_ALREADY_EXISTS), or a new one from `create`. An empty
// name always creates. Fails with nullptr and *error set.
HANDLE CreateOrOpen(const char* name, ObjectType type, Object* (*create)(void* context), void* context,
                    DWORD* error);

// Called when a thread ends: the mutexes it still owns become abandoned and
// pass to their next waiter.
void AbandonMutexesOf(DWORD threadId);
// Calls fn(object) for every object of the pool that is in use.
void ForEachObject(void (*fn)(Object& object, void* context), void* context);

// Queue handling, under the object's lock.
void LinkLocked(Object& object, WaitBlock& block);
void UnlinkLocked(Object& object, WaitBlock& block);

}  // namespace velmor::kernel
