#include <gtest/gtest.h>

#include <chrono>

#include "velmor_testing/clock.h"
#include "windows.h"

namespace {

class Clock : public ::testing::Test {
 protected:
  void TearDown() override { velmor::testing::SetTimeScale(1.0); }
  static double RealMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
  }
};

TEST_F(Clock, AllTimeSourcesShareOneClock) {
  DWORD a = timeGetTime();
  DWORD b = GetTickCount();
  EXPECT_LE(b - a, 5u);
  Sleep(20);
  EXPECT_GE(timeGetTime() - a, 20u);
  EXPECT_GE(GetTickCount() - b, 20u);
}

TEST_F(Clock, ScaleRunsSleepAndWaitsFaster) {
  velmor::testing::SetTimeScale(50);
  EXPECT_EQ(velmor::testing::TimeScale(), 50.0);
  auto start = std::chrono::steady_clock::now();
  DWORD platformStart = timeGetTime();
  Sleep(1000);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 1000), WAIT_TIMEOUT);
  CloseHandle(e);
  // 2000 platform milliseconds passed, in far less than one real second.
  EXPECT_GE(timeGetTime() - platformStart, 2000u);
  EXPECT_LT(RealMs(start), 1000.0);
}

TEST_F(Clock, InvalidScalesMeanRealTime) {
  for (double bad : {0.0, -3.0, 1e12}) {
    velmor::testing::SetTimeScale(bad);
    EXPECT_EQ(velmor::testing::TimeScale(), 1.0) << bad;
  }
}

TEST_F(Clock, CountWrapsAt32Bits) {
  DWORD now = timeGetTime();
  velmor::testing::SkipClock(0xFFFFFFFFu - now - 5);  // 5 ms before the wrap
  DWORD before = timeGetTime();
  Sleep(30);
  DWORD after = timeGetTime();
  EXPECT_LT(after, before);          // wrapped
  EXPECT_GE(after - before, 30u);    // unsigned differences still work
  EXPECT_LT(after - before, 10000u);
}

TEST_F(Clock, SleepZeroReturns) {
  for (int i = 0; i < 100; ++i) Sleep(0);
  SUCCEED();
}

}  // namespace
