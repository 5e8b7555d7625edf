#include <gtest/gtest.h>

#include <atomic>

#include "velmor_testing/clock.h"
#include "velmor_testing/faults.h"
#include "windows.h"

namespace {

class Timers : public ::testing::Test {
 protected:
  void TearDown() override {
    velmor::testing::SetTimerCaps(1, 1000000);
    velmor::testing::SetTimeScale(1.0);
    velmor::testing::ClearFailures();
  }
};

struct Counter {
  std::atomic<int> calls{0};
  std::atomic<UINT> lastId{0};
  std::atomic<DWORD> thread{0};
  std::atomic<DWORD_PTR> user{0};
};

void CALLBACK Count(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* counter = reinterpret_cast<Counter*>(user);
  counter->lastId = id;
  counter->thread = GetCurrentThreadId();
  counter->user = user;
  ++counter->calls;
}

bool WaitFor(const std::atomic<int>& value, int atLeast) {
  for (int i = 0; i < 5000 && value.load() < atLeast; ++i) Sleep(1);
  return value.load() >= atLeast;
}

TEST_F(Timers, CapsAreReportedAndCanFail) {
  TIMECAPS caps{};
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(caps.wPeriodMax, 1000000u);
  velmor::testing::SetTimerCaps(5, 200);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(caps.wPeriodMin, 5u);
  EXPECT_EQ(caps.wPeriodMax, 200u);
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(&caps, 4), static_cast<MMRESULT>(TIMERR_NOCANDO));
  velmor::testing::FailCall("timeGetDevCaps", 1, 0);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOERROR));  // once only
}

TEST_F(Timers, PeriodsAreCountedAndCheckedAgainstTheCaps) {
  velmor::testing::SetTimerCaps(2, 50);
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(51), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(velmor::testing::TimerPeriodCount(2), 2u);
  EXPECT_EQ(timeEndPeriod(3), static_cast<MMRESULT>(TIMERR_NOCANDO));  // never begun
  EXPECT_EQ(timeEndPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(2), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(velmor::testing::TimerPeriodCount(2), 0u);
}

TEST_F(Timers, PeriodicEventRunsOnTheTimerThreadUntilKilled) {
  Counter counter;
  UINT id = timeSetEvent(5, 1, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor(counter.calls, 3));
  EXPECT_EQ(counter.lastId.load(), id);
  EXPECT_EQ(counter.user.load(), reinterpret_cast<DWORD_PTR>(&counter));
  EXPECT_NE(counter.thread.load(), GetCurrentThreadId());
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  int afterKill = counter.calls.load();
  Sleep(30);
  EXPECT_LE(counter.calls.load(), afterKill + 1);  // at most the one already under way
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

TEST_F(Timers, OneShotEventFiresOnceAndLeaves) {
  Counter counter;
  size_t before = velmor::testing::RunningTimerEvents();
  UINT id = timeSetEvent(5, 0, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor(counter.calls, 1));
  Sleep(30);
  EXPECT_EQ(counter.calls.load(), 1);
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), before);
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

std::atomic<int> g_selfKills{0};
void CALLBACK KillSelf(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  ++g_selfKills;
  timeKillEvent(id);
}

TEST_F(Timers, CallbackMayKillItsOwnEvent) {
  g_selfKills = 0;
  UINT id = timeSetEvent(2, 0, KillSelf, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor(g_selfKills, 1));
  Sleep(20);
  EXPECT_EQ(g_selfKills.load(), 1);
}

struct Blocker {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  ~Blocker() { CloseHandle(release); }
};

void CALLBACK Block(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* b = reinterpret_cast<Blocker*>(user);
  ++b->entered;
  WaitForSingleObject(b->release, INFINITE);
  ++b->left;
}

TEST_F(Timers, KillDoesNotWaitForARunningCallback) {
  Blocker blocker;
  UINT id = timeSetEvent(2, 0, Block, reinterpret_cast<DWORD_PTR>(&blocker), TIME_PERIODIC);
  ASSERT_TRUE(WaitFor(blocker.entered, 1));
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(blocker.left.load(), 0);  // returned while the callback still runs
  SetEvent(blocker.release);
  ASSERT_TRUE(WaitFor(blocker.left, 1));
  Sleep(20);
  EXPECT_EQ(blocker.entered.load(), 1);
}

TEST_F(Timers, InvalidEventsAreRefused) {
  Counter counter;
  auto user = reinterpret_cast<DWORD_PTR>(&counter);
  velmor::testing::SetTimerCaps(1, 1000);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, user, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(0, 0, Count, user, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(1001, 0, Count, user, TIME_ONESHOT), 0u);
  velmor::testing::FailCall("timeSetEvent", 1, 0);
  EXPECT_EQ(timeSetEvent(10, 0, Count, user, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeKillEvent(0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

TEST_F(Timers, EventSetSignalsAnEventObject) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  UINT id = timeSetEvent(5, 0, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST_F(Timers, EventsRunOnTheScaledClock) {
  velmor::testing::SetTimeScale(20);
  Counter counter;
  UINT id = timeSetEvent(100, 1, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_PERIODIC);
  Sleep(1000);  // 50 ms of real time
  timeKillEvent(id);
  EXPECT_GE(counter.calls.load(), 3);   // about 10 at 100 platform ms each
  EXPECT_LE(counter.calls.load(), 11);
}

}  // namespace
