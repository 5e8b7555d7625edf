// Multimedia timers: caps and periods, periodic and one-shot events on the
// timer thread, and killing events from anywhere.
#include <gtest/gtest.h>

#include <atomic>

#include "velmor_testing/clock.h"
#include "velmor_testing/faults.h"
#include "velmor_testing/kernel.h"
#include "windows.h"

namespace {

class Timers : public ::testing::Test {
 protected:
  // Caps, time scale and injected failures outlast a test, so they are put back here, even after a
  // failed assertion.
  void TearDown() override {
    velmor::testing::SetTimerCaps(1, 1000000);
    velmor::testing::SetTimeScale(1.0);
    velmor::testing::ClearFailures();
  }
};

// The fields are atomic because the timer thread writes them while the test thread reads them.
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
  // The count goes up last, so a test that sees the new count also sees the id, thread and user
  // value of that call.
  ++counter->calls;
}

// Timer events below run on the virtual clock: the times are exact, and a
// "nothing more happens" is a fact, not a guess about how long to look.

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
  // TIMECAPS holds two UINTs, 8 bytes, so a size of 4 is too small to fill.
  EXPECT_EQ(timeGetDevCaps(&caps, 4), static_cast<MMRESULT>(TIMERR_NOCANDO));
  velmor::testing::FailCall("timeGetDevCaps", 1, 0);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOERROR));  // once only
}

TEST_F(Timers, PeriodsAreCountedAndCheckedAgainstTheCaps) {
  velmor::testing::SetTimerCaps(2, 50);
  // Both ends of the range are tried from outside: 1 is just below the minimum of 2, and 51 just
  // above the maximum of 50.
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(51), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(velmor::testing::TimerPeriodCount(2), 2u);
  EXPECT_EQ(timeEndPeriod(3), static_cast<MMRESULT>(TIMERR_NOCANDO));  // never begun
  // Two begins need two ends. The third end finds the count at zero and is refused, just as for a
  // period that was never begun.
  EXPECT_EQ(timeEndPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(2), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(2), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(velmor::testing::TimerPeriodCount(2), 0u);
}

TEST_F(Timers, PeriodicEventRunsOnTheTimerThreadUntilKilled) {
  velmor::testing::VirtualClock clock;
  Counter counter;
  UINT id = timeSetEvent(5, 1, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  ASSERT_NE(id, 0u);
  Sleep(17);  // ticks at 5, 10 and 15
  EXPECT_EQ(counter.calls.load(), 3);
  EXPECT_EQ(counter.lastId.load(), id);
  EXPECT_EQ(counter.user.load(), reinterpret_cast<DWORD_PTR>(&counter));
  EXPECT_NE(counter.thread.load(), GetCurrentThreadId());
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  Sleep(50);
  EXPECT_EQ(counter.calls.load(), 3);
  // The first kill removed the id, so a second one is an error and not a silent success.
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

TEST_F(Timers, OneShotEventFiresOnceAndLeaves) {
  velmor::testing::VirtualClock clock;
  Counter counter;
  // Comparing with the count from before the event keeps the check independent of other events.
  size_t before = velmor::testing::RunningTimerEvents();
  UINT id = timeSetEvent(5, 0, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  Sleep(4);
  EXPECT_EQ(counter.calls.load(), 0);
  // By now 54 ms have passed, room for ten periods of 5 ms, so a single call shows that the event
  // did not repeat.
  Sleep(50);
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
  velmor::testing::VirtualClock clock;
  // The counter is global and would carry its value into a repeated run of the test.
  g_selfKills = 0;
  UINT id = timeSetEvent(2, 0, KillSelf, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // Thirty milliseconds would hold fifteen ticks of 2 ms if the kill from inside the callback had
  // no effect.
  Sleep(30);
  EXPECT_EQ(g_selfKills.load(), 1);
}

struct Blocker {
  // A manual-reset event stays signalled once set, so a callback that reached the wait later would
  // pass straight through and not hang.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  ~Blocker() { CloseHandle(release); }
};

// The two counters stand on either side of the wait: entered at 1 with left at 0 means that the
// callback is still inside.
void CALLBACK Block(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* b = reinterpret_cast<Blocker*>(user);
  ++b->entered;
  WaitForSingleObject(b->release, INFINITE);
  ++b->left;
}

TEST_F(Timers, KillDoesNotWaitForARunningCallback) {
  velmor::testing::VirtualClock clock;
  Blocker blocker;
  UINT id = timeSetEvent(2, 0, Block, reinterpret_cast<DWORD_PTR>(&blocker), TIME_PERIODIC);
  velmor::testing::AwaitWaitingThreads(blocker.release, 1);  // the callback runs and waits
  EXPECT_EQ(blocker.entered.load(), 1);
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(blocker.left.load(), 0);  // returned while the callback still runs
  // The callback still uses blocker, so it has to be released and given time to finish before the
  // test returns and destroys it.
  SetEvent(blocker.release);
  Sleep(20);
  EXPECT_EQ(blocker.left.load(), 1);
  // The sleep covered ten periods of 2 ms. No second entry means that the kill took effect
  // although a callback was running.
  EXPECT_EQ(blocker.entered.load(), 1);
}

TEST_F(Timers, InvalidEventsAreRefused) {
  Counter counter;
  auto user = reinterpret_cast<DWORD_PTR>(&counter);
  // The lowered maximum is what puts the delay of 1001 out of range below.
  velmor::testing::SetTimerCaps(1, 1000);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, user, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(0, 0, Count, user, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(1001, 0, Count, user, TIME_ONESHOT), 0u);
  velmor::testing::FailCall("timeSetEvent", 1, 0);
  // The arguments are valid here, so only the injected failure can produce the 0.
  EXPECT_EQ(timeSetEvent(10, 0, Count, user, TIME_ONESHOT), 0u);
  // Zero is what timeSetEvent returns on failure, so it must not pass for the id of an event.
  EXPECT_EQ(timeKillEvent(0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

TEST_F(Timers, EventSetSignalsAnEventObject) {
  velmor::testing::VirtualClock clock;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const DWORD start = timeGetTime();
  // With TIME_CALLBACK_EVENT_SET the callback argument carries an event handle, not a function,
  // hence the cast.
  UINT id = timeSetEvent(5, 0, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // Exact equality holds because the virtual clock covers both readings and the wait between them.
  EXPECT_EQ(timeGetTime() - start, 5u);
  CloseHandle(event);
}

TEST_F(Timers, EventsRunOnThePlatformClock) {
  velmor::testing::VirtualClock clock;
  Counter counter;
  UINT id = timeSetEvent(100, 1, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_PERIODIC);
  // Ticks fall at 100, 200 and so on up to 1000, which makes ten; the next would come at 1100.
  // Stopping halfway between two ticks keeps the count clear of a boundary.
  Sleep(1050);
  timeKillEvent(id);
  EXPECT_EQ(counter.calls.load(), 10);
}

TEST_F(Timers, AnEventUnderWayFollowsAScaleChange) {
  Counter counter;
  // Due in 1000 s (the longest delay the caps allow) at real time; at the
  // largest scale that is a real millisecond, which only an event that
  // follows the change reaches within the test's time limit.
  UINT id = timeSetEvent(1000000, 0, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  // The scale changes after the event was set. A deadline fixed at the old scale would leave the
  // loop below waiting for 1000 real seconds.
  velmor::testing::SetTimeScale(1e6);
  while (counter.calls.load() == 0) Sleep(1);
  EXPECT_EQ(counter.calls.load(), 1);
}

}  // namespace
