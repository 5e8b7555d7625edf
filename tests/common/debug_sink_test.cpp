// The debugger output's capture: texts in order, and whole texts from many
// threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "velmor_testing/debug.h"
#include "windows.h"

namespace {

TEST(DebugSink, CapturesTextInOrder) {
  velmor::testing::ClearDebugSink();
  OutputDebugStringA("first\n");
  OutputDebugStringA(nullptr);  // ignored, as on the platform
  OutputDebugStringA("second\n");
  EXPECT_EQ(velmor::testing::ReadDebugSink(), "first\nsecond\n");
}

TEST(DebugSink, WritesFromManyThreadsAreWhole) {
  velmor::testing::ClearDebugSink();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) OutputDebugStringA("abcdefgh\n");
    });
  for (auto& t : threads) t.join();
  std::string all = velmor::testing::ReadDebugSink();
  ASSERT_EQ(all.size(), 4u * 500u * 9u);
  for (size_t at = 0; at < all.size(); at += 9) ASSERT_EQ(all.compare(at, 9, "abcdefgh\n"), 0) << at;
}

}  // namespace
