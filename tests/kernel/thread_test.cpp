// Threads: exit codes, suspended starts, ExitThread, priorities and handles.
#include <gtest/gtest.h>

#include <atomic>

#include "windows.h"

namespace {

// Starts real threads through CreateThread and looks at them from the test's own thread. Where a
// test needs a thread that is surely still alive, the two share a Gate: the thread notes its id
// and its run, then blocks until the test sets the event. The event is manual-reset, so it stays
// set and may be opened before the thread gets to its wait. Exit codes are read after a wait on
// the thread handle has shown the thread to be over.
struct Gate {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> runs{0};
  std::atomic<DWORD> seenId{0};
  ~Gate() { CloseHandle(go); }
};

// The id is stored before the run is counted, and both before the wait, so a test that sees runs
// above 0 can rely on seenId too.
DWORD WINAPI WaitForGate(LPVOID p) {
  auto* gate = static_cast<Gate*>(p);
  gate->seenId = GetCurrentThreadId();
  ++gate->runs;
  WaitForSingleObject(gate->go, INFINITE);
  return 42;
}

TEST(Thread, ReportsStillActiveThenItsExitCode) {
  Gate gate;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitForGate, &gate, 0, &id);
  ASSERT_NE(t, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // No race here: the thread cannot return before the gate opens, so the code cannot be 42 yet.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 10), WAIT_TIMEOUT);
  SetEvent(gate.go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(gate.seenId.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(Thread, CreateSuspendedRunsOnlyAfterResume) {
  Gate gate;
  SetEvent(gate.go);
  // The gate is already open, so only the suspension can hold the thread back during the 30 ms
  // wait.
  HANDLE t = CreateThread(nullptr, 64 * 1024, WaitForGate, &gate, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
  EXPECT_EQ(gate.runs.load(), 0);
  // ResumeThread returns the suspend count from before the call: 1 here, which drops to 0 and lets
  // the thread run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(gate.runs.load(), 1);
  EXPECT_EQ(ResumeThread(t), 0u);  // not suspended
  CloseHandle(t);
}

struct Marker {
  std::atomic<bool>* destroyed;
  ~Marker() { *destroyed = true; }
};

TEST(Thread, ExitThreadEndsWithItsCodeAndUnwinds) {
  // Static, so that the lambda can use it without a capture; a lambda with captures would not
  // convert to the plain function pointer CreateThread takes.
  static std::atomic<bool> destroyed{false};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID) WINAPI -> DWORD {
        Marker m{&destroyed};
        // The exit code has to be 7, not the 1 below, and m has to be destroyed although the
        // lambda never gets to its end.
        ExitThread(7);
        return 1;  // never reached
      },
      nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(destroyed.load());
  CloseHandle(t);
}

TEST(Thread, PriorityIsStoredEvenWhenTheOsRefuses) {
  Gate gate;
  HANDLE t = CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  const int priorities[] = {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                            THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_NORMAL};
  for (int p : priorities) {
    EXPECT_TRUE(SetThreadPriority(t, p)) << p;
    EXPECT_EQ(GetThreadPriority(t), p);
  }
  // 7 lies between HIGHEST (2) and TIME_CRITICAL (15) and is no priority level. The loop ended on
  // NORMAL, so a refused value that was stored all the same would show below.
  EXPECT_FALSE(SetThreadPriority(t, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  SetEvent(gate.go);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);

  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  // Later tests run on this same thread, so its priority is put back.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x5550)), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Thread, ClosingTheHandleLetsTheThreadRunOn) {
  Gate gate;
  HANDLE t = CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // This may come before the thread has even started; its run must still be counted.
  CloseHandle(t);
  SetEvent(gate.go);
  while (gate.runs.load() == 0) Sleep(0);  // no time limit of its own: the state must come
  EXPECT_EQ(gate.runs.load(), 1);
  CloseHandle(done);
}

TEST(Thread, NullStartIsRefused) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
