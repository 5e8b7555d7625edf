// Waits of a thread that has just been handed things in quick succession, so
// that it spins by yielding before it sleeps: every way a wait ends still
// ends it the same way as for a thread that sleeps at once.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "started_thread.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/kernel.h"
#include "windows.h"

namespace {

enum class Ending { kSet, kClockSkipped, kClockScaledUp, kVirtualClock };

struct Case {
  const char* name;
  Ending ending;
  DWORD timeoutMs;
  DWORD expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class QuickHandOffs : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { velmor::testing::SetTimeScale(1.0); }
};

TEST_P(QuickHandOffs, ThenAWaitEndsAsAnyOther) {
  const Case& c = GetParam();
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE last = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  Started partner([&] {
    // Many hand-offs that come at once teach the thread to spin.
    for (int i = 0; i < 200; ++i) {
      WaitForSingleObject(ping, INFINITE);
      SetEvent(pong);
    }
    return WaitForSingleObject(last, c.timeoutMs);
  });
  for (int i = 0; i < 200; ++i) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  velmor::testing::AwaitWaitingThreads(last, 1);
  switch (c.ending) {
    case Ending::kSet: SetEvent(last); break;
    case Ending::kClockSkipped: velmor::testing::SkipClock(c.timeoutMs); break;
    case Ending::kClockScaledUp: velmor::testing::SetTimeScale(1e6); break;
    case Ending::kVirtualClock: {
      // The clock jumps to the deadline once every thread is blocked, this
      // one in the join; a spinning partner would keep it standing.
      velmor::testing::VirtualClock clock;
      EXPECT_EQ(partner.Join(), c.expected);
      break;
    }
  }
  if (c.ending != Ending::kVirtualClock) {
    EXPECT_EQ(partner.Join(), c.expected);
  }
  for (HANDLE h : {ping, pong, last}) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Endings, QuickHandOffs,
                         ::testing::Values(Case{"SetWithoutTimeOut", Ending::kSet, INFINITE, WAIT_OBJECT_0},
                                           Case{"SetBeforeTheTimeOut", Ending::kSet, 3600000, WAIT_OBJECT_0},
                                           Case{"ClockSkippedPastTheTimeOut", Ending::kClockSkipped, 3600000,
                                                WAIT_TIMEOUT},
                                           Case{"ClockScaledUp", Ending::kClockScaledUp, 3600000, WAIT_TIMEOUT},
                                           Case{"VirtualClockReachesTheTimeOut", Ending::kVirtualClock, 3600000,
                                                WAIT_TIMEOUT}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
