// Handles: closing, reuse, type checks, the per-thread last error and calls
// made to fail.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "velmor_testing/clock.h"
#include "velmor_testing/faults.h"
#include "windows.h"

namespace {

TEST(Handles, ClosingABadHandleFails) {
  HANDLE closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(closed, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // Null, the invalid value, a handle already closed, a number never handed out here and the
  // thread's pseudo-handle must all fail alike.
  const HANDLE bad[] = {nullptr, INVALID_HANDLE_VALUE, closed, reinterpret_cast<HANDLE>(0x1234),
                        GetCurrentThread()};
  for (HANDLE h : bad) {
    // Cleared each time, so the error read below cannot be left over from the previous handle.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h)) << h;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << h;
  }
}

TEST(Handles, AreNotReusedWhileAnyIsOpenNorRightAfterClose) {
  // Counted first and compared at the end, so handles already open before the test do not matter.
  size_t before = velmor::testing::OpenHandleCount();
  HANDLE keep = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE gone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(gone));
  std::set<HANDLE> seen{keep};
  std::vector<HANDLE> opened;
  for (int i = 0; i < 200; ++i) {
    HANDLE h = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, gone);
    // insert reports false for a value already in the set, so this catches a repeat of keep or of
    // an earlier semaphore. The closed handle is not in the set and has its own check above.
    EXPECT_TRUE(seen.insert(h).second);
    opened.push_back(h);
  }
  // A closed handle no longer reaches its object, even with a new one open.
  EXPECT_FALSE(SetEvent(gone));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (HANDLE h : opened) EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(CloseHandle(keep));
  EXPECT_EQ(velmor::testing::OpenHandleCount(), before);
}

TEST(Handles, WrongTypeIsAnInvalidHandle) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
  // A bad handle gives WAIT_FAILED, not WAIT_TIMEOUT, even with a timeout of zero.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x4321), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
  CloseHandle(mutex);
}

TEST(LastError, IsPerThread) {
  SetLastError(1234);
  // Neither 0 nor 1234, so a thread that never wrote its result would fail the check below.
  DWORD seenInThread = 99;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) WINAPI -> DWORD {
        *static_cast<DWORD*>(p) = GetLastError();
        SetLastError(777);
        return 0;
      },
      &seenInThread, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread writes into a local of this function, so it must have ended before the value is
  // read or the function returns.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  // A new thread starts with 0 although its creator had set 1234.
  EXPECT_EQ(seenInThread, 0u);
  SetLastError(1234);
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace

namespace {

TEST(FailCall, MakesCreatesFailOnceWithTheirErrorResult) {
  struct Case {
    const char* call;
    // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
    // drive calls with different parameters.
    HANDLE (*create)();
  };
  const Case cases[] = {
      {"CreateMutexA", [] { return CreateMutexA(nullptr, FALSE, nullptr); }},
      {"CreateEventA", [] { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }},
      {"CreateSemaphoreA", [] { return CreateSemaphoreA(nullptr, 0, 1, nullptr); }},
      {"CreateThread",
       [] { return CreateThread(nullptr, 0, [](LPVOID) WINAPI -> DWORD { return 0; }, nullptr, 0, nullptr); }},
  };
  for (const Case& c : cases) {
    // Armed anew for each case, just before the call it names, so the first create fails and the
    // second works.
    velmor::testing::FailCall(c.call, 1, 0);
    SetLastError(0);
    EXPECT_EQ(c.create(), nullptr) << c.call;
    EXPECT_NE(GetLastError(), 0u) << c.call;
    HANDLE h = c.create();  // armed once only
    EXPECT_NE(h, nullptr) << c.call;
    if (h != nullptr) {
      // The std::string makes this a comparison of text, not of pointers. The thread is waited for
      // until it ends; the other objects are only polled, since the event and the semaphore are
      // not signalled and would block for ever.
      WaitForSingleObject(h, c.call == std::string("CreateThread") ? INFINITE : 0);
      CloseHandle(h);
    }
  }
  // Kept out of the table because the exact error is checked here, where the loop only asks for a
  // non-zero one.
  velmor::testing::FailCall("LoadLibraryA", 1, 0);
  EXPECT_EQ(LoadLibraryA("VelmorTestMod"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
