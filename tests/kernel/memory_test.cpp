// Global memory blocks and the memory status.
#include <gtest/gtest.h>

#include <cstring>

#include "velmor_testing/faults.h"
#include "velmor_testing/memory.h"
#include "windows.h"

namespace {

TEST(GlobalMemory, ZeroInitialisedFixedBlocks) {
  // GPTR and the spelled-out flags must behave alike.
  for (UINT flags : {static_cast<UINT>(GPTR), static_cast<UINT>(GMEM_FIXED | GMEM_ZEROINIT)}) {
    HGLOBAL block = GlobalAlloc(flags, 1028);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    EXPECT_EQ(static_cast<void*>(bytes), block);  // a fixed block's handle is its address
    for (int i = 0; i < 1028; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // Writes to the whole block, to show that all 1028 bytes are usable.
    std::memset(bytes, 0xAB, 1028);
    EXPECT_FALSE(GlobalUnlock(block));
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST(GlobalMemory, MoveableBlocksCountTheirLocks) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  // The lock count goes 1, 2 with the two locks, then 1 (TRUE) and 0 (FALSE) with the unlocks.
  // FALSE alone is therefore ambiguous: NO_ERROR means the last lock was released,
  // ERROR_NOT_LOCKED that there was none to release.
  void* data = GlobalLock(block);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_TRUE(GlobalUnlock(block));  // still locked once
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, BadHandlesAndFailuresAreResults) {
  HGLOBAL block = GlobalAlloc(GPTR, 8);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block);  // a second free is refused
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  // The largest possible size: adding any bookkeeping bytes to it would wrap round to a small
  // number, so the request must fail and not return a tiny block.
  EXPECT_EQ(GlobalAlloc(GPTR, ~SIZE_T(0)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // Makes the next GlobalAlloc fail although memory is available; the one after it works again.
  velmor::testing::FailCall("GlobalAlloc", 1, 0);
  EXPECT_EQ(GlobalAlloc(GPTR, 8), nullptr);
  HGLOBAL empty = GlobalAlloc(GPTR, 0);  // a zero-byte block is valid
  EXPECT_NE(empty, nullptr);
  GlobalFree(empty);
}

TEST(MemoryStatus, ReportsTheMachineOrTheOverride) {
  MEMORYSTATUS status;
  GlobalMemoryStatus(&status);
  // The call fills in dwLength itself; the caller did not set it.
  EXPECT_EQ(status.dwLength, sizeof status);
  EXPECT_GT(status.dwTotalPhys, SIZE_T(16) << 20);
  EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);

  // Exactly 16 MiB, the bound that the real machine must exceed above. The strict comparison at
  // the end can thus hold only if setting 0 has removed the override.
  velmor::testing::SetTotalPhysicalMemory(16u << 20);
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.dwTotalPhys, SIZE_T(16) << 20);
  EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
  velmor::testing::SetTotalPhysicalMemory(0);
  GlobalMemoryStatus(&status);
  EXPECT_GT(status.dwTotalPhys, SIZE_T(16) << 20);
}

}  // namespace
