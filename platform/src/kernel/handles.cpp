#include <unordered_map>

#include "common/testing_export.h"
#include "kernel/objects.h"
#include "kernel/thread_object.h"

namespace velmor::kernel {
namespace {

// Far beyond what the system opens; a leak cannot grow the table forever.
constexpr size_t kMaxHandles = 1u << 20;
// Handle values start high and step by 4, as the platform's do, so that small
// integers and pseudo-handles are never valid.
constexpr uintptr_t kFirstHandle = 0x10000;
constexpr uintptr_t kLastHandle = 0x7FFFFFF0;

struct Table {
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> byHandle;
  std::unordered_map<std::string, std::weak_ptr<KernelObject>> byName;
  uintptr_t next = kFirstHandle;
};

Table& TheTable() {
  static Table* table = new Table;  // threads may still close handles at exit
  return *table;
}

thread_local DWORD t_lastError = 0;

}  // namespace

std::mutex& KernelLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

HANDLE InsertHandleLocked(const std::shared_ptr<KernelObject>& object) {
  Table& table = TheTable();
  if (table.byHandle.size() >= kMaxHandles) return nullptr;
  // Values are handed out in increasing order and wrap only after about half
  // a billion handles; an open one is skipped, never reused.
  for (;;) {
    uintptr_t value = table.next;
    table.next = table.next >= kLastHandle ? kFirstHandle : table.next + 4;
    if (table.byHandle.count(value) == 0) {
      table.byHandle.emplace(value, object);
      ++object->openHandles;
      return reinterpret_cast<HANDLE>(value);
    }
  }
}

std::shared_ptr<KernelObject> LookupLocked(HANDLE handle) {
  Table& table = TheTable();
  auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.byHandle.end()) return nullptr;
  return it->second;
}

KernelObject* LookupRawLocked(HANDLE handle) {
  Table& table = TheTable();
  auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.byHandle.end() ? nullptr : it->second.get();
}

std::shared_ptr<KernelObject> FindNamedLocked(const std::string& name) {
  Table& table = TheTable();
  auto it = table.byName.find(name);
  if (it == table.byName.end()) return nullptr;
  return it->second.lock();
}

void RegisterNameLocked(const std::shared_ptr<KernelObject>& object) {
  if (!object->name.empty()) TheTable().byName[object->name] = object;
}

// Removes the handle; the returned reference lets the caller drop the object
// outside the lock.
static std::shared_ptr<KernelObject> RemoveHandleLocked(HANDLE handle) {
  Table& table = TheTable();
  auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.byHandle.end()) return nullptr;
  std::shared_ptr<KernelObject> object = std::move(it->second);
  table.byHandle.erase(it);
  // A named object lives until its last handle closes; a later create with
  // the same name makes a new object.
  if (--object->openHandles == 0) {
    if (!object->name.empty()) {
      auto named = table.byName.find(object->name);
      if (named != table.byName.end() && named->second.lock() == object) table.byName.erase(named);
    }
    ForgetObjectLocked(*object);
  }
  return object;
}

}  // namespace velmor::kernel

namespace velmor::testing {

VELMOR_TESTING_API size_t OpenHandleCount() {
  std::lock_guard<std::mutex> hold(kernel::KernelLock());
  return kernel::TheTable().byHandle.size();
}

}  // namespace velmor::testing

using namespace velmor::kernel;

VELMOR_API BOOL WINAPI CloseHandle(HANDLE hObject) {
  std::shared_ptr<KernelObject> object;  // released after the lock
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    object = RemoveHandleLocked(hObject);
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

VELMOR_API DWORD WINAPI GetLastError(void) { return velmor::kernel::t_lastError; }

VELMOR_API void WINAPI SetLastError(DWORD dwErrCode) { velmor::kernel::t_lastError = dwErrCode; }
