// Mutexes, events, semaphores and waits: ownership, names shared in the
// process, signalling rules and time-outs.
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

// Runs `body` on a platform thread and waits for it; returns its exit code.
template <typename F>
DWORD OnOtherThread(F body) {
  // A thread procedure is a plain function pointer and cannot capture, so the callable travels
  // through the void pointer. The box lives on this stack frame, which is valid only because the
  // function waits for the thread before it returns.
  struct Box {
    F f;
  } box{body};
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID p) WINAPI -> DWORD { return static_cast<Box*>(p)->f(); }, &box, 0, nullptr);
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  // The exit code has to be read while the handle is still open.
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  return code;
}

// A unique name per test, so that parallel runs in one process cannot meet.
std::string Name(const char* what) {
  // Name("counter") in the test ExcludesManyThreads gives "SyncTest: counter ExcludesManyThreads".
  // Calls within one test with the same word therefore name the same object.
  return std::string("SyncTest: ") + what + " " + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(Mutex, IsRecursiveForItsOwnerAndClosedToOthers) {
  // TRUE makes this thread the owner at level one; the wait below adds the second level, so two
  // releases are needed.
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
  // The check needs another thread, because a wait by the owner would succeed by recursion.
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(m, 20); }), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(m, 20); }), WAIT_TIMEOUT);  // one level left
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));  // no longer owned
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_EQ(OnOtherThread([&] {
              DWORD r = WaitForSingleObject(m, 0);
              // Released on the thread that took it; exiting as the owner would abandon the mutex.
              ReleaseMutex(m);
              return r;
            }),
            WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST(Mutex, ReleaseByANonOwnerFails) {
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  DWORD code = OnOtherThread([&] {
    BOOL released = ReleaseMutex(m);
    // The last error belongs to the thread, so it is carried out as the exit code. 0 stands for a
    // release that wrongly succeeded.
    return released ? 0u : GetLastError();
  });
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Mutex, OwnerThatExitsAbandonsIt) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  // The thread takes the mutex and exits without releasing it.
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(m, 0); }), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));  // the waiter owns it now
  // Abandonment is reported once: after the release above, the next wait is an ordinary success.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ReleaseMutex(m);
  CloseHandle(m);
}

TEST(Mutex, ExcludesManyThreads) {
  HANDLE m = CreateMutexA(nullptr, FALSE, Name("counter").c_str());
  long counter = 0;  // guarded by the mutex only
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread opens its own handle by name, so the exclusion must come from the shared
      // object and not from a shared handle.
      HANDLE mine = CreateMutexA(nullptr, FALSE, Name("counter").c_str());
      for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(WaitForSingleObject(mine, INFINITE), WAIT_OBJECT_0);
        // The read and the write are separate steps, so two threads inside at once could lose an
        // update and the total would fall short of 4 * 2000 = 8000.
        long v = counter;
        counter = v + 1;
        ReleaseMutex(mine);
      }
      CloseHandle(mine);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  CloseHandle(m);
}

TEST(NamedObjects, CreateOpensTheExistingObject) {
  std::string name = Name("event");
  // A nonzero value first, so that the 0 checked below proves that creating a new object clears
  // the last error.
  SetLastError(1);
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE b = CreateEventA(nullptr, FALSE, TRUE, name.c_str());  // flags ignored on open
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(a, b);
  // The second create asked for a signalled event. The time-out shows that it changed nothing in
  // the existing one.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);  // still the unsignalled one
  EXPECT_TRUE(SetEvent(b));
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  // An auto-reset event would have been used up by the wait before this one.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // manual reset, from the first create
  // Names are exact: another case is another object.
  HANDLE other = CreateEventA(nullptr, TRUE, FALSE, (name + "X").c_str());
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
  CloseHandle(other);
  CloseHandle(a);
  // Still alive through b.
  HANDLE c = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(b);
  CloseHandle(c);
  // The last handle is gone: a new, fresh object.
  HANDLE d = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), 0u);
  // The old object was left signalled, so a time-out here can only come from a new one.
  EXPECT_EQ(WaitForSingleObject(d, 0), WAIT_TIMEOUT);
  CloseHandle(d);
}

TEST(NamedObjects, OpeningAnExistingMutexGrantsNoOwnership) {
  std::string name = Name("mutex");
  HANDLE a = CreateMutexA(nullptr, FALSE, name.c_str());
  EXPECT_EQ(OnOtherThread([&] {
              HANDLE b = CreateMutexA(nullptr, TRUE, name.c_str());
              // Saved before ReleaseMutex, whose failure sets its own error.
              DWORD error = GetLastError();
              BOOL released = ReleaseMutex(b);  // not the owner
              CloseHandle(b);
              return released ? 0u : error;
            }),
            static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  ReleaseMutex(a);
  CloseHandle(a);
}

TEST(NamedObjects, ANameOfAnotherTypeCannotBeCreated) {
  std::string name = Name("shared");
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  SetLastError(0);
  // Events, mutexes and semaphores share one set of names, so the name is refused while the event
  // exists and becomes free when its last handle closes.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateSemaphoreA(nullptr, 1, 1, name.c_str()), nullptr);
  CloseHandle(event);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  EXPECT_NE(semaphore, nullptr);
  CloseHandle(semaphore);
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  // All three must be queued before the first signal. An auto-reset event holds at most one
  // signal, so two sets with nobody waiting would merge and leave a thread blocked for good.
  velmor::testing::AwaitWaitingThreads(e, 3);
  for (int i = 1; i <= 3; ++i) {
    SetEvent(e);
    // Each signal goes to exactly one waiter, at once: the others stay queued.
    EXPECT_EQ(velmor::testing::WaitingThreads(e), static_cast<size_t>(3 - i));
    while (woken.load() < i) std::this_thread::yield();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // each signal was consumed
  CloseHandle(e);
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  // There is no need to await the waiters here: a thread that arrives late still finds the event
  // signalled. The joins must come before ResetEvent, though, or such a thread would wait forever.
  SetEvent(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Wait, TimesOutNoEarlierThanAsked) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD start = timeGetTime();
  EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
  // Unsigned subtraction stays right even if the millisecond counter wraps between the readings.
  // Only the lower bound is checked, since a busy machine may wake the thread late.
  EXPECT_GE(timeGetTime() - start, 30u);
  CloseHandle(e);
}

TEST(Wait, ClosingTheHandleDuringAWaitIsSafe) {
  // Another handle to the object stays open: the wait goes on, and a signal
  // through the other handle ends it.
  const std::string name = Name("event");
  HANDLE first = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  HANDLE second = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  {
    // OnOtherThread would not do here, as it returns only after its thread has ended; this test
    // has to act during the wait.
    Started waiter([&] { return WaitForSingleObject(first, INFINITE); });
    velmor::testing::AwaitWaitingThreads(first, 1);
    EXPECT_TRUE(CloseHandle(first));
    // Waiters are counted per object, so the one that came in through the closed handle is still
    // seen through the second.
    EXPECT_EQ(velmor::testing::WaitingThreads(second), 1u);
    SetEvent(second);
    EXPECT_EQ(waiter.Join(), WAIT_OBJECT_0);
  }
  // The last handle closes under the wait: the object lives on until the
  // wait ends by its time-out (which the virtual clock brings at once).
  velmor::testing::VirtualClock clock;
  // Read after the virtual clock is set up, so that both readings come from the same clock and the
  // difference can be exactly 5000.
  const DWORD start = timeGetTime();
  Started waiter([&] { return WaitForSingleObject(second, 5000); });
  velmor::testing::AwaitWaitingThreads(second, 1);
  EXPECT_TRUE(CloseHandle(second));
  // Joining through a platform wait counts this thread as blocked too, which lets the clock jump
  // to the deadline.
  EXPECT_EQ(waiter.Join(), WAIT_TIMEOUT);
  EXPECT_EQ(timeGetTime() - start, 5000u);
}

TEST(Wait, ABadHandleFails) {
  const HANDLE bad[] = {nullptr, reinterpret_cast<HANDLE>(1), reinterpret_cast<HANDLE>(0x10002),
                        reinterpret_cast<HANDLE>(0x7FFF0000)};
  for (HANDLE h : bad) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << h;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A closed handle names nothing.
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(e);
  // The event was created signalled, so a lookup that still reached it would return WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
  EXPECT_FALSE(ReleaseMutex(e));
}

TEST(Semaphore, CountsWithinItsMaximum) {
  HANDLE s = CreateSemaphoreA(nullptr, 1, 3, nullptr);
  ASSERT_NE(s, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 1);
  // A release is all or nothing: the count is 3 after 1 + 2, and the refused call leaves it there.
  // Exactly three waits then succeed and the fourth times out.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));  // would pass 3
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0) << i;
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  std::thread releaser([&] {
    // Holds the release back until the main thread is blocked, so that it must wake a waiter and
    // not merely raise the count.
    velmor::testing::AwaitWaitingThreads(s, 1);
    ReleaseSemaphore(s, 1, nullptr);
  });
  EXPECT_EQ(WaitForSingleObject(s, INFINITE), WAIT_OBJECT_0);
  releaser.join();
  CloseHandle(s);
}

TEST(Semaphore, RejectsImpossibleCounts) {
  struct Case {
    LONG initial, maximum;
  };
  // The maximum must be at least 1 and the initial count must lie between 0 and the maximum; each
  // pair breaks one of these rules.
  const Case cases[] = {{0, 0}, {-1, 5}, {6, 5}, {0, -1}};
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Interlocked, IsAtomicAcrossThreads) {
  volatile LONG value = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // Two increments and one decrement add 1 per round, so 4 threads of 10000 rounds end at
        // 40000; a lost update would show as another total.
        InterlockedIncrement(&value);
        InterlockedIncrement(&value);
        InterlockedDecrement(&value);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(value, 40000);
  EXPECT_EQ(InterlockedIncrement(&value), 40001);
  EXPECT_EQ(InterlockedDecrement(&value), 40000);
  // Exchange returns the value before the call, whereas increment and decrement return the one
  // after it.
  EXPECT_EQ(InterlockedExchange(&value, -5), 40000);
  EXPECT_EQ(value, -5);
}

}  // namespace
