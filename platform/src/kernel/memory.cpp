// Global memory and the memory status. Every block is registered, so that a
// stale or foreign handle is refused instead of corrupting the heap.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/faults.h"
#include "common/testing_export.h"
#include "windows.h"

namespace velmor::kernel {
namespace {

// The platform's largest single allocation is far below this; refusing here
// keeps a bad size from reaching the system allocator's limits (on a 32-bit
// target, half the address space).
constexpr SIZE_T kMaxBlock = SIZE_T(1) << (sizeof(SIZE_T) >= 8 ? 40 : 31);

struct Block {
  void* data = nullptr;
  SIZE_T size = 0;
  bool moveable = false;
  DWORD locks = 0;
};

struct Heap {
  std::mutex lock;
  std::unordered_map<void*, Block> byHandle;
};

Heap& TheHeap() {
  static Heap* heap = new Heap;
  return *heap;
}

// The block behind a handle (heap.lock held), or null with ERROR_INVALID_HANDLE set.
Block* FindBlock(Heap& heap, HGLOBAL hMem) {
  auto it = heap.byHandle.find(hMem);
  if (it == heap.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

std::atomic<uint64_t> g_totalPhysOverride{0};

struct MemInfo {
  uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
};

MemInfo ReadMemInfo() {
  MemInfo info;
  std::ifstream file("/proc/meminfo");
  std::string key;
  uint64_t value = 0;
  std::string unit;
  uint64_t memFree = 0;
  bool haveAvailable = false;
  while (file >> key >> value) {
    std::getline(file, unit);  // " kB"
    value *= 1024;
    if (key == "MemTotal:") info.total = value;
    else if (key == "MemAvailable:") info.available = value, haveAvailable = true;
    else if (key == "MemFree:") memFree = value;
    else if (key == "SwapTotal:") info.swapTotal = value;
    else if (key == "SwapFree:") info.swapFree = value;
  }
  if (!haveAvailable) info.available = memFree;
  return info;
}

SIZE_T Clamp(uint64_t value) {
  return value > static_cast<uint64_t>(SIZE_MAX) ? SIZE_MAX : static_cast<SIZE_T>(value);
}

}  // namespace
}  // namespace velmor::kernel

namespace velmor::testing {

VELMOR_TESTING_API void SetTotalPhysicalMemory(uint64_t bytes) { kernel::g_totalPhysOverride.store(bytes); }

}  // namespace velmor::testing

using namespace velmor::kernel;

VELMOR_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  int64_t forced = 0;
  if (velmor::ShouldFail("GlobalAlloc", &forced) || dwBytes > kMaxBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SIZE_T size = dwBytes == 0 ? 1 : dwBytes;  // a zero-byte block is still a block
  void* data = (uFlags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Block block;
  block.data = data;
  block.size = dwBytes;
  block.moveable = (uFlags & GMEM_MOVEABLE) != 0;
  // A fixed block's handle is its address; a moveable one gets a handle of
  // its own that only GlobalLock turns into the address.
  void* handle = data;
  if (block.moveable) {
    handle = std::malloc(1);
    if (handle == nullptr) {
      std::free(data);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  heap.byHandle.emplace(handle, block);
  return handle;
}

VELMOR_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (hMem == nullptr) return nullptr;
  Block block;
  {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> hold(heap.lock);
    Block* found = FindBlock(heap, hMem);
    if (found == nullptr) return hMem;  // failure returns the handle
    block = *found;
    heap.byHandle.erase(hMem);
  }
  std::free(block.data);
  if (block.moveable) std::free(hMem);
  return nullptr;
}

VELMOR_API LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* block = FindBlock(heap, hMem);
  if (block == nullptr) return nullptr;
  if (block->moveable) ++block->locks;
  return block->data;
}

VELMOR_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> hold(heap.lock);
  Block* found = FindBlock(heap, hMem);
  if (found == nullptr) return FALSE;
  Block& block = *found;
  if (!block.moveable || block.locks == 0) {
    // Fixed blocks have no lock count; an unlocked one stays unlocked.
    SetLastError(block.moveable ? ERROR_NOT_LOCKED : NO_ERROR);
    return FALSE;
  }
  if (--block.locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

VELMOR_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (lpBuffer == nullptr) return;
  MemInfo info = ReadMemInfo();
  uint64_t total = info.total;
  uint64_t available = info.available;
  uint64_t override = g_totalPhysOverride.load();
  if (override != 0) {
    total = override;
    if (available > total) available = total;
  }
  std::memset(lpBuffer, 0, sizeof *lpBuffer);
  lpBuffer->dwLength = sizeof *lpBuffer;
  lpBuffer->dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>(100 - (available * 100) / total);
  lpBuffer->dwTotalPhys = Clamp(total);
  lpBuffer->dwAvailPhys = Clamp(available);
  lpBuffer->dwTotalPageFile = Clamp(total + info.swapTotal);
  lpBuffer->dwAvailPageFile = Clamp(available + info.swapFree);
  // The user address space of the original platform's processes.
  lpBuffer->dwTotalVirtual = 0x7FFE0000u;
  lpBuffer->dwAvailVirtual = 0x7FFE0000u;
}
