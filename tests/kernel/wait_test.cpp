// Waits on several objects at once, hand-offs between threads under load,
// and waits that keep to the platform clock when it changes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "started_thread.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/kernel.h"
#include "windows.h"

namespace {

class WaitMultiple : public ::testing::Test {
 protected:
  void SetUp() override {
    mutex = CreateMutexA(nullptr, FALSE, nullptr);
    event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    semaphore = CreateSemaphoreA(nullptr, 0, 5, nullptr);
  }
  void TearDown() override {
    CloseHandle(mutex);
    CloseHandle(event);
    CloseHandle(semaphore);
  }
  HANDLE mutex = nullptr, event = nullptr, semaphore = nullptr;
};

TEST_F(WaitMultiple, AnyReturnsTheLowestSignalledIndex) {
  // Held by another thread, the mutex is not signalled for this one.
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Started holder([&] {
    WaitForSingleObject(mutex, INFINITE);
    SetEvent(taken);
    WaitForSingleObject(done, INFINITE);
    ReleaseMutex(mutex);
    return 0u;
  });
  WaitForSingleObject(taken, INFINITE);
  const HANDLE handles[] = {mutex, event, semaphore};
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
  ReleaseSemaphore(semaphore, 1, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
  SetEvent(event);
  ReleaseSemaphore(semaphore, 1, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);  // the event, not the semaphore
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);  // not taken by the wait above
  ResetEvent(event);
  SetEvent(done);
  holder.Join();
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0);  // the mutex is free now
  ReleaseMutex(mutex);
  CloseHandle(taken);
  CloseHandle(done);
}

TEST_F(WaitMultiple, AllTakesEverythingOrNothing) {
  const HANDLE handles[] = {mutex, event, semaphore};
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_TIMEOUT);  // the semaphore is at 0
  // Nothing was taken by the failed wait: the mutex is still free for others.
  Started other([&] {
    DWORD r = WaitForSingleObject(mutex, 0);
    if (r == WAIT_OBJECT_0) ReleaseMutex(mutex);
    return r;
  });
  EXPECT_EQ(other.Join(), WAIT_OBJECT_0);
  ReleaseSemaphore(semaphore, 2, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_OBJECT_0);
  LONG previous = -1;
  ReleaseSemaphore(semaphore, 1, &previous);
  EXPECT_EQ(previous, 1);  // one count taken
  EXPECT_TRUE(ReleaseMutex(mutex));  // owned by this thread now
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // manual reset: still set
}

TEST_F(WaitMultiple, AllWaitsUntilTheLastObjectComes) {
  const HANDLE handles[] = {event, semaphore};
  std::atomic<DWORD> result{0xFFFF};
  Started waiter([&] {
    result = WaitForMultipleObjects(2, handles, TRUE, INFINITE);
    return 0u;
  });
  velmor::testing::AwaitWaitingThreads(event, 1);
  ReleaseSemaphore(semaphore, 1, nullptr);
  // One object alone does not end the wait, and the waiter leaves it alone.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(result.load(), 0xFFFFu);
  ReleaseSemaphore(semaphore, 1, nullptr);
  SetEvent(event);
  waiter.Join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);  // the waiter took its count
}

TEST_F(WaitMultiple, AbandonedMutexGivesItsIndex) {
  Started owner([&] { return WaitForSingleObject(mutex, 0); });  // ends while owning it
  EXPECT_EQ(owner.Join(), WAIT_OBJECT_0);
  const HANDLE handles[] = {event, mutex};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);  // abandoned once only
  ReleaseMutex(mutex);
}

TEST_F(WaitMultiple, RefusesWhatCannotBeWaitedFor) {
  struct Case {
    const char* what;
    DWORD count;
    bool useNull;
    BOOL all;
    DWORD error;
  };
  const Case cases[] = {
      {"no handles", 0, false, FALSE, ERROR_INVALID_PARAMETER},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, false, FALSE, ERROR_INVALID_PARAMETER},
      {"null array", 2, true, FALSE, ERROR_INVALID_PARAMETER},
      {"one object twice, all", 2, false, TRUE, ERROR_INVALID_PARAMETER},
      {"a closed handle", 3, false, FALSE, ERROR_INVALID_HANDLE},
  };
  HANDLE closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(closed);
  std::vector<HANDLE> handles(MAXIMUM_WAIT_OBJECTS + 1, event);
  for (const Case& c : cases) {
    std::vector<HANDLE> list = handles;
    if (c.error == ERROR_INVALID_HANDLE) list = {event, semaphore, closed};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.useNull ? nullptr : list.data(), c.all, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The same object twice is fine when any one will do.
  SetEvent(event);
  const HANDLE twice[] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

// Many threads through one mutex and one auto-reset event and semaphore at
// once: every hand-off arrives, none twice, and none is lost (a lost wake-up
// hangs the test, a double one breaks the counts).
TEST(HandOff, NothingIsLostOrDoubledUnderContention) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE items = CreateSemaphoreA(nullptr, 0, kThreads * kRounds, nullptr);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  long inside = 0, total = 0;  // guarded by the mutex only
  std::atomic<int> consumed{0}, signalsSeen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {  // producers: the mutex, then one item each round
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(++inside, 1);
        ++total;
        --inside;
        ReleaseMutex(mutex);
        ReleaseSemaphore(items, 1, nullptr);
      }
    });
    threads.emplace_back([&] {  // consumers: one item each round
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(WaitForSingleObject(items, INFINITE), WAIT_OBJECT_0);
        ++consumed;
      }
    });
  }
  // Ping-pong through the auto-reset event with a helper: each set is seen once.
  HANDLE back = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread echo([&] {
    for (int i = 0; i < kRounds; ++i) {
      WaitForSingleObject(event, INFINITE);
      ++signalsSeen;
      SetEvent(back);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(event);
    WaitForSingleObject(back, INFINITE);
  }
  echo.join();
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, kThreads * kRounds);
  EXPECT_EQ(consumed.load(), kThreads * kRounds);
  EXPECT_EQ(signalsSeen.load(), kRounds);
  EXPECT_EQ(WaitForSingleObject(items, 0), WAIT_TIMEOUT);
  for (HANDLE h : {mutex, items, event, back}) CloseHandle(h);
}

class ClockWaits : public ::testing::Test {
 protected:
  void TearDown() override { velmor::testing::SetTimeScale(1.0); }
};

TEST_F(ClockWaits, AWaitUnderWayFollowsAClockChange) {
  HANDLE never = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Skipping the clock past the deadline ends a wait of an hour; so does
  // scaling the clock up. Neither would end within the test's time limit if
  // waits kept the pace they started with.
  Started waiter([&] { return WaitForSingleObject(never, 3600000); });
  velmor::testing::AwaitWaitingThreads(never, 1);
  velmor::testing::SkipClock(3600000);
  EXPECT_EQ(waiter.Join(), WAIT_TIMEOUT);
  Started again([&] { return WaitForSingleObject(never, 3600000); });
  velmor::testing::AwaitWaitingThreads(never, 1);
  velmor::testing::SetTimeScale(1e6);  // the hour left takes 3.6 real milliseconds
  EXPECT_EQ(again.Join(), WAIT_TIMEOUT);
  CloseHandle(never);
}

TEST_F(ClockWaits, TheVirtualClockRunsThreadsInDeadlineOrder) {
  velmor::testing::VirtualClock clock;
  const DWORD start = timeGetTime();
  struct Step {
    DWORD thread;
    DWORD at;
  };
  std::vector<Step> steps;
  HANDLE lock = CreateMutexA(nullptr, FALSE, nullptr);
  auto record = [&](DWORD who) {
    WaitForSingleObject(lock, INFINITE);
    steps.push_back({who, timeGetTime() - start});
    ReleaseMutex(lock);
  };
  {
    // Sleeps of 30 and 70 ms, and a wait of 100 ms that times out.
    HANDLE never = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Started a([&] {
      for (int i = 0; i < 3; ++i) {
        Sleep(30);
        record(1);
      }
      return 0u;
    });
    Started b([&] {
      Sleep(70);
      record(2);
      return 0u;
    });
    Started c([&] {
      EXPECT_EQ(WaitForSingleObject(never, 100), WAIT_TIMEOUT);
      record(3);
      return 0u;
    });
    a.Join();
    b.Join();
    c.Join();
    CloseHandle(never);
  }
  CloseHandle(lock);
  const Step expected[] = {{1, 30}, {1, 60}, {2, 70}, {1, 90}, {3, 100}};
  ASSERT_EQ(steps.size(), std::size(expected));
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].thread, expected[i].thread) << i;
    EXPECT_EQ(steps[i].at, expected[i].at) << i;
  }
  EXPECT_EQ(timeGetTime() - start, 100u);
}

TEST_F(ClockWaits, AThreadsEndWakesItsWaiterAtThatTime) {
  velmor::testing::VirtualClock clock;
  const DWORD start = timeGetTime();
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Started quick([&] {
    WaitForSingleObject(go, INFINITE);
    return 0u;
  });
  Started slow([&] {
    Sleep(1000);
    return 0u;
  });
  SetEvent(go);
  quick.Join();  // the sleeper's deadline must not come first
  EXPECT_EQ(timeGetTime() - start, 0u);
  slow.Join();
  EXPECT_EQ(timeGetTime() - start, 1000u);
  CloseHandle(go);
}

}  // namespace
