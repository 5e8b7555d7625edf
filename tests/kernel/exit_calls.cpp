// Kernel calls made by static destructors, after the main thread's exit
// handlers ran, as the shell's static objects do when they stop their
// threads. Exits with 0 only when every call worked; a use of freed thread
// state shows up under the sanitizers.
#include <unistd.h>

#include "windows.h"

namespace {

DWORD WINAPI Worker(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 5;
}

struct StopsItsThreadAtExit {
  HANDLE owned = CreateMutexA(nullptr, TRUE, "ExitCalls: Owned Mutex");  // owned by the main thread
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "ExitCalls: Stop Event");
  HANDLE thread = CreateThread(nullptr, 0, Worker, stop, 0, nullptr);
  ~StopsItsThreadAtExit() {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "ExitCalls: Mutex");
    bool ok = mutex != nullptr && ReleaseMutex(mutex) && CloseHandle(mutex);
    ok = ok && ReleaseMutex(owned) && CloseHandle(owned);  // still the owner
    ok = ok && SetEvent(stop) && WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    DWORD code = 0;
    ok = ok && GetExitCodeThread(thread, &code) && code == 5;
    ok = ok && CloseHandle(thread) && CloseHandle(stop);
    if (!ok) _exit(1);
  }
} g_object;

}  // namespace

int main() { return g_object.thread != nullptr ? 0 : 1; }
