// The area locks: a thread waiting for messages lets go of the user lock
// however deeply it holds it, and debug builds stop a lock taken out of the
// written order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "velmor_testing/locks.h"
#include "windows.h"

namespace {

using velmor::testing::AreaLockName;
using velmor::testing::CallHoldingLock;

// Polls a state (never a time) with a generous limit, so a fault fails the
// test instead of hanging it.
template <typename Pred>
bool Eventually(Pred pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(AreaLocks, GetMessageWaitsWithTheUserLockHeldAtAnyDepth) {
  for (int depth : {1, 2, 5}) {
    SCOPED_TRACE(depth);
    std::atomic<DWORD> id{0};
    std::atomic<UINT> got{0};
    std::thread waiter([&] {
      MSG m;
      PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread has a queue from here on
      id = GetCurrentThreadId();
      CallHoldingLock(AreaLockName::kUser, depth, [&] {
        if (GetMessageA(&m, nullptr, 0, 0) > 0) got = m.message;
      });
    });
    ASSERT_TRUE(Eventually([&] { return id != 0 && velmor::testing::ThreadsWaitingForMessages() == 1; }));
    // Posting needs the user lock: it is free while the waiter waits.
    ASSERT_TRUE(PostThreadMessageA(id, WM_USER + 7, 0, 0));
    ASSERT_TRUE(Eventually([&] { return got == WM_USER + 7; }));
    waiter.join();
    // And the waiter holds the lock again afterwards: other threads still get it.
    EXPECT_EQ(velmor::testing::ThreadsWaitingForMessages(), 0u);
  }
}

// The allowed direction: GDI, then DirectDraw, then user, each again at will.
TEST(AreaLocks, TheWrittenOrderIsAllowed) {
  bool ran = false;
  CallHoldingLock(AreaLockName::kGdi, 2, [&] {
    CallHoldingLock(AreaLockName::kDirectDraw, 1, [&] {
      CallHoldingLock(AreaLockName::kUser, 1, [&] {
        CallHoldingLock(AreaLockName::kDirectDraw, 1, [&] { ran = IsWindow(nullptr) == FALSE; });
      });
    });
  });
  EXPECT_TRUE(ran);
}

#ifndef NDEBUG
TEST(AreaLocksDeathTest, ALockTakenOutOfOrderStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    AreaLockName held;
    void (*call)();
  };
  const Case cases[] = {
      // GDI objects under the user lock.
      {AreaLockName::kUser, [] { GetStockObject(WHITE_BRUSH); }},
      // GDI under DirectDraw's lock.
      {AreaLockName::kDirectDraw, [] { CreateSolidBrush(RGB(1, 2, 3)); }},
      // DirectDraw under the user lock.
      {AreaLockName::kUser, [] { CallHoldingLock(AreaLockName::kDirectDraw, 1, [] {}); }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(CallHoldingLock(c.held, 1, c.call), "lock order: the .* lock taken while holding the .* lock");
  }
}
#else
TEST(AreaLocksDeathTest, ALockTakenOutOfOrderStopsADebugBuild) {
  GTEST_SKIP() << "the order is checked in debug builds";
}
#endif

}  // namespace
