// The platform clock: one clock behind every time source, its time scale,
// the 32-bit wrap and Sleep(0).
#include <gtest/gtest.h>

#include "velmor_testing/clock.h"
#include "velmor_testing/kernel.h"
#include "windows.h"

namespace {

class Clock : public ::testing::Test {
 protected:
  void TearDown() override { velmor::testing::SetTimeScale(1.0); }
};

TEST_F(Clock, AllTimeSourcesShareOneClock) {
  velmor::testing::VirtualClock clock;  // exact times: the clock moves only by Sleep here
  DWORD a = timeGetTime();
  EXPECT_EQ(GetTickCount(), a);
  Sleep(20);
  EXPECT_EQ(timeGetTime() - a, 20u);
  EXPECT_EQ(GetTickCount() - a, 20u);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 15), WAIT_TIMEOUT);
  EXPECT_EQ(timeGetTime() - a, 35u);
  CloseHandle(e);
}

TEST_F(Clock, ScaleRunsSleepAndWaitsFaster) {
  // At the largest scale, a day of platform time takes 86 real milliseconds;
  // unscaled, these would not end within the test's time limit.
  velmor::testing::SetTimeScale(1e6);
  EXPECT_EQ(velmor::testing::TimeScale(), 1e6);
  DWORD platformStart = timeGetTime();
  Sleep(86400000);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 86400000), WAIT_TIMEOUT);
  CloseHandle(e);
  EXPECT_GE(timeGetTime() - platformStart, 2u * 86400000u);
}

TEST_F(Clock, InvalidScalesMeanRealTime) {
  for (double bad : {0.0, -3.0, 1e12}) {
    velmor::testing::SetTimeScale(bad);
    EXPECT_EQ(velmor::testing::TimeScale(), 1.0) << bad;
  }
}

TEST_F(Clock, CountWrapsAt32Bits) {
  velmor::testing::VirtualClock clock;
  DWORD now = timeGetTime();
  velmor::testing::SkipClock(0xFFFFFFFFu - now - 5);  // 5 ms before the wrap
  DWORD before = timeGetTime();
  Sleep(30);
  DWORD after = timeGetTime();
  EXPECT_LT(after, before);          // wrapped
  EXPECT_EQ(after - before, 30u);    // unsigned differences still work
}

TEST_F(Clock, SleepZeroReturns) {
  for (int i = 0; i < 100; ++i) Sleep(0);
  SUCCEED();
}

}  // namespace
