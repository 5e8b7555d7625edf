// The thread message queue: posting and retrieval with filters, quitting,
// timers, translation of keys, waking a waiting thread.
#include <atomic>
#include <thread>

#include "user_fixture.h"
#include "velmor_testing/locks.h"

namespace {

using MessageTest = UserTest;

// The four messages carry wParam 1 to 4, so each check can tell which one it was given. The checks
// build on each other: the filtered removal must leave 1, 3 and 4 behind, and the thread message 4
// must then come out from behind 1 and 3.
TEST_F(MessageTest, PeekTakesTheFirstMatchAndLeavesTheRestInOrder) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageA(w, WM_SYSKEYDOWN, 2, 0));
  ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 3, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 4, 0));  // a thread message
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE));
  // PM_NOREMOVE only looks, so message 1 stays queued for the loop at the end.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 1u);
  // A window filter of -1 admits only messages posted without a window, so 4 is returned although
  // 1 and 3 are older.
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, 4u);
  for (WPARAM want : {1u, 3u}) {
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, want);
  }
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x12345), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessageTest, QuitEndsGetMessageAfterWhatWasPostedBefore) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  PostMessageA(w, WM_USER, 0, 0);
  PostQuitMessage(7);
  MSG m;
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  // FALSE is what ends an ordinary message loop, yet the message is still filled in, and the exit
  // code 7 arrives in wParam.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  // The quit is reported once: even a peek for WM_QUIT alone finds nothing afterwards.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(MessageTest, PostedQueueIsBounded) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  int accepted = 0;
  // Offers 50 messages more than the expected limit of 10000. Nothing is retrieved meanwhile, so
  // the number of successes is the limit itself.
  for (int i = 0; i < 10050; ++i) accepted += PostMessageA(w, WM_USER, 0, 0) ? 1 : 0;
  EXPECT_EQ(accepted, 10000);
  MSG m;
  int drained = 0;
  while (PeekMessageA(&m, w, WM_USER, WM_USER, PM_REMOVE)) ++drained;
  // A refused post must leave nothing in the queue, so exactly the accepted number comes out.
  EXPECT_EQ(drained, 10000);
}

TEST_F(MessageTest, GetMessageWakesForAMessageFromAnotherThread) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  std::thread poster([w] {
    // Posted once the main thread is blocked in its wait, not before.
    while (velmor::testing::ThreadsWaitingForMessages() == 0) std::this_thread::yield();
    PostMessageA(w, WM_USER + 5, 0, 0);
  });
  MSG m;
  // The filter admits only the poster's message, so nothing else in the queue can end the wait
  // early.
  ASSERT_TRUE(GetMessageA(&m, nullptr, WM_USER + 5, WM_USER + 5));
  EXPECT_EQ(m.hwnd, w);
  poster.join();
}

// At file scope because a timer procedure is a plain function with no pointer to the test's own
// data.
std::atomic<int> g_ticks{0};
// Runs inside DispatchMessageA, so g_ticks moves only while a test dispatches its messages.
void CALLBACK CountTick(HWND, UINT msg, UINT_PTR, DWORD) {
  if (msg == WM_TIMER) ++g_ticks;
}

// The timer messages retrieved before a thread timer set now with twice
// `period` fires: a timer of `period` that still ran would be due first.
int TimerMessagesBeforeALongerTimer(UINT period) {
  // Without a window the id passed in is ignored and a new one is chosen, so the returned id is
  // what identifies the marker.
  const UINT_PTR marker = SetTimer(nullptr, 0, 2 * period, nullptr);
  int others = 0;
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == WM_TIMER && m.hwnd == nullptr && m.wParam == marker) break;
    if (m.message == WM_TIMER) ++others;
    // Other messages are still dispatched, so the procedure of a timer that wrongly survived would
    // run and show in g_ticks.
    DispatchMessageA(&m);
  }
  KillTimer(nullptr, marker);
  return others;
}

TEST_F(MessageTest, TimersDeliverUntilKilled) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  ASSERT_NE(SetTimer(w, 3, 10, nullptr), 0u);
  // The two timers are counted in different places: the window timer in the loop below, this one
  // in CountTick when its message is dispatched.
  UINT_PTR thread = SetTimer(nullptr, 0, 10, CountTick);
  ASSERT_NE(thread, 0u);
  g_ticks = 0;
  int windowTicks = 0;
  DWORD end = GetTickCount() + 2000;
  while ((windowTicks < 3 || g_ticks < 3) && GetTickCount() < end) {
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    if (m.message == WM_TIMER && m.hwnd == w) {
      EXPECT_EQ(m.wParam, 3u);
      ++windowTicks;
    }
    DispatchMessageA(&m);
  }
  EXPECT_GE(windowTicks, 3);
  EXPECT_GE(g_ticks.load(), 3);
  EXPECT_TRUE(KillTimer(w, 3));
  EXPECT_TRUE(KillTimer(nullptr, thread));
  EXPECT_FALSE(KillTimer(w, 3));
  // Taken after both kills, so a later change would mean that a killed timer still called its
  // procedure.
  const int callbacks = g_ticks.load();
  EXPECT_EQ(TimerMessagesBeforeALongerTimer(10), 0);
  EXPECT_EQ(g_ticks.load(), callbacks);
  // A destroyed window's timers go with it.
  SetTimer(w, 4, 10, nullptr);
  DestroyWindow(w);
  EXPECT_EQ(TimerMessagesBeforeALongerTimer(10), 0);
}

TEST_F(MessageTest, TranslateMessageMakesCharactersFromKeys) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  // A wantMsg of 0 marks a key that makes no character: TranslateMessage must then return FALSE
  // and queue nothing.
  struct Case {
    UINT keyMsg;
    WPARAM vk;
    bool shift;
    UINT wantMsg;
    WPARAM wantChar;
  };
  const Case cases[] = {
      {WM_KEYDOWN, 'A', false, WM_CHAR, 'a'},       {WM_KEYDOWN, 'A', true, WM_CHAR, 'A'},
      {WM_KEYDOWN, '1', true, WM_CHAR, '!'},        {WM_KEYDOWN, VK_RETURN, false, WM_CHAR, '\r'},
      {WM_SYSKEYDOWN, VK_SPACE, false, WM_SYSCHAR, ' '}, {WM_KEYDOWN, VK_F4, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    velmor::testing::ResetInput();
    if (c.shift) velmor::testing::InjectKey(VK_SHIFT, true);
    // The shift press must be retrieved before it counts in the thread's key state. Pumping also
    // empties the queue, so the peek below can find only what TranslateMessage posts.
    Pump();
    MSG key{};
    key.hwnd = w;
    key.message = c.keyMsg;
    key.wParam = c.vk;
    EXPECT_EQ(TranslateMessage(&key), c.wantMsg != 0 ? TRUE : FALSE);
    MSG m;
    bool got = PeekMessageA(&m, w, 0, 0, PM_REMOVE);
    EXPECT_EQ(got, c.wantMsg != 0);
    if (got) {
      EXPECT_EQ(m.message, c.wantMsg);
      EXPECT_EQ(m.wParam, c.wantChar);
    }
  }
}

}  // namespace
