// The shell's multimedia timer: its resolution from the caps, periods shared
// with other owners, events replaced, killed and failing.
#include <gtest/gtest.h>

#include <atomic>

#include "mm_timer.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/faults.h"

namespace {

// Checks MMTimer against the test platform's own counts of begun periods and running timer events,
// so a period or event left behind shows up as a number. Each test builds its own timers, and the
// fixture puts back the caps and clears the injected failures after every test. The two callbacks
// add to atomic counters from the timer thread while the test polls them from its own.
class MMTimerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    velmor::testing::SetTimerCaps(1, 1000000);
    velmor::testing::ClearFailures();
  }
};

std::atomic<int> g_ticksA{0}, g_ticksB{0};
// The amount added is the event's user value: events started with 1 count their ticks, those
// started with 0 run without counting.
void CALLBACK TickA(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) { g_ticksA += static_cast<int>(user); }
void CALLBACK TickB(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) { g_ticksB += static_cast<int>(user); }

bool WaitFor(const std::atomic<int>& value, int atLeast) {
  // Gives up after 5000 sleeps of 1 ms; the value is read again below, so a tick during the last
  // sleep still counts.
  for (int i = 0; i < 5000 && value.load() < atLeast; ++i) Sleep(1);
  return value.load() >= atLeast;
}

TEST_F(MMTimerTest, ResolutionIsTheFinestPeriodAtLeastOneAndAtMostTheCoarsest) {
  struct Case {
    UINT periodMin, periodMax, resolution;
  };
  // The expected resolution is the larger of periodMin and 1, cut down to periodMax: {0, 1000}
  // gives 1, and {20, 10} gives 20, then 10.
  const Case cases[] = {{0, 1000, 1}, {5, 1000, 5}, {1, 1, 1}, {1, 1000000, 1}, {20, 10, 10}};
  for (const Case& c : cases) {
    velmor::testing::SetTimerCaps(c.periodMin, c.periodMax);
    MMTimer timer;
    EXPECT_EQ(timer.Resolution(), 0u);
    EXPECT_EQ(timer.EventId(), 0u);
    EXPECT_EQ(timer.BeginPeriod(), 1);
    EXPECT_EQ(timer.Resolution(), c.resolution) << c.periodMin << ".." << c.periodMax;
    // For {20, 10} the resolution 10 lies below periodMin, so BeginPeriod returns 1 but the period
    // count is not checked.
    if (c.resolution >= c.periodMin) {
      EXPECT_EQ(velmor::testing::TimerPeriodCount(c.resolution), 1u);
    }
    timer.EndPeriod();
    EXPECT_EQ(velmor::testing::TimerPeriodCount(c.resolution), 0u);
  }
}

TEST_F(MMTimerTest, UnreadableCapsBeginNoPeriod) {
  velmor::testing::FailCall("timeGetDevCaps", 1, 0);
  MMTimer timer;
  EXPECT_EQ(timer.BeginPeriod(), 0);
  EXPECT_EQ(timer.Resolution(), 0u);
  EXPECT_EQ(velmor::testing::TimerPeriodCount(1), 0u);
  // Events still run, requested with resolution 0.
  g_ticksA = 0;
  EXPECT_EQ(timer.StartEvent(2, TickA, 1, TIME_PERIODIC), 1);
  EXPECT_TRUE(WaitFor(g_ticksA, 1));
  timer.EndPeriod();
}

TEST_F(MMTimerTest, RepeatedEndPeriodKeepsOtherOwnersPeriods) {
  MMTimer music, animation;
  ASSERT_EQ(music.BeginPeriod(), 1);
  ASSERT_EQ(animation.BeginPeriod(), 1);
  EXPECT_EQ(velmor::testing::TimerPeriodCount(1), 2u);
  animation.EndPeriod();  // a reload
  animation.EndPeriod();  // another reload
  animation.EndPeriod();  // destruction
  EXPECT_EQ(velmor::testing::TimerPeriodCount(1), 1u);  // the music's period stays
  music.EndPeriod();
  EXPECT_EQ(velmor::testing::TimerPeriodCount(1), 0u);
}

TEST_F(MMTimerTest, StartEventReplacesTheRunningEvent) {
  MMTimer timer;
  timer.BeginPeriod();
  g_ticksA = 0;
  g_ticksB = 0;
  size_t before = velmor::testing::RunningTimerEvents();
  ASSERT_EQ(timer.StartEvent(2, TickA, 1, TIME_PERIODIC), 1);
  UINT first = timer.EventId();
  ASSERT_TRUE(WaitFor(g_ticksA, 1));
  ASSERT_EQ(timer.StartEvent(2, TickB, 1, TIME_PERIODIC), 1);
  EXPECT_NE(timer.EventId(), first);
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), before + 1);  // the old one was killed
  EXPECT_EQ(timeKillEvent(first), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  ASSERT_TRUE(WaitFor(g_ticksB, 2));
  // Both run on the one timer thread with the same period: while B ticks
  // twice more, an A still running would tick too.
  int a = g_ticksA.load();
  // The target is computed once, before the wait starts, so it stays two ticks past B's count at
  // the call.
  ASSERT_TRUE(WaitFor(g_ticksB, g_ticksB.load() + 2));
  EXPECT_LE(g_ticksA.load(), a + 1);  // at most a tick that was under way
  // EndPeriod kills the running event as well as ending the period, so no KillEvent is needed
  // first.
  timer.EndPeriod();
  EXPECT_EQ(timer.EventId(), 0u);
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), before);
}

TEST_F(MMTimerTest, KillEventWithoutOrTwiceIsHarmlessAndDestructionKills) {
  size_t before = velmor::testing::RunningTimerEvents();
  {
    MMTimer timer;
    timer.KillEvent();  // no event
    ASSERT_EQ(timer.StartEvent(50, TickA, 0, TIME_PERIODIC), 1);
    EXPECT_EQ(velmor::testing::RunningTimerEvents(), before + 1);
    timer.KillEvent();
    timer.KillEvent();
    EXPECT_EQ(timer.EventId(), 0u);
    EXPECT_EQ(velmor::testing::RunningTimerEvents(), before);
    // This event is still running when the scope ends, so only the destructor can bring the count
    // back.
    ASSERT_EQ(timer.StartEvent(50, TickA, 0, TIME_PERIODIC), 1);
  }
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), before);
}

TEST_F(MMTimerTest, FailedEventLeavesNoId) {
  MMTimer timer;
  velmor::testing::FailCall("timeSetEvent", 1, 0);
  EXPECT_EQ(timer.StartEvent(10, TickA, 0, TIME_ONESHOT), 0);
  EXPECT_EQ(timer.EventId(), 0u);
}

}  // namespace
