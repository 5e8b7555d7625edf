// The thread message queues: posting, sending, retrieval with filters, the
// generated messages (input, WM_QUIT, WM_PAINT, WM_TIMER), translation of
// keys to characters, and dispatching.
#include <algorithm>
#include <map>
#include <memory>

#include "common/faults.h"
#include "common/testing_export.h"
#include "kernel/clock.h"
#include "user/user_internal.h"

namespace velmor::user {

bool ConvertPendingInput();
bool PendingInputNow();
std::vector<HWND> PaintOrder(DWORD thread);

namespace {

constexpr size_t kMaxPosted = 10000;  // as the platform's queue limit
constexpr DWORD kErrorNotEnoughQuota = 1816;

// A null hwnd marks a thread timer. The due time is an absolute clock value in milliseconds, and
// thread is the one whose retrieval turns the timer into a message.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  TIMERPROC proc;
  DWORD thread;
  uint64_t due;
};

// Shared by all threads and guarded by UserLock.
struct Queues {
  std::map<DWORD, std::unique_ptr<ThreadQueue>> byThread;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
  size_t waiting = 0;  // threads blocked in retrieval, for the test control
};

Queues& Q() {
  static Queues* q = new Queues;
  return *q;
}

// A range of 0 to 0 means no filter.
bool InRange(UINT msg, UINT min, UINT max) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

// A filter of -1 selects the messages that belong to no window. A window as filter also lets its
// children's messages through.
bool ForWindow(HWND msgHwnd, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;
  return msgHwnd == filter || IsChild(filter, msgHwnd);
}

// Time and pointer position are those of this moment. For input that is when the event is
// converted, not when the device sent it.
MSG Make(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = static_cast<DWORD>(kernel::ClockNowMs());
  GetCursorPos(&m.pt);
  return m;
}

constexpr DWORD kErrorInvalidThreadId = 1444;

// Creates the queue of the thread if it has none. The limit holds for both ends, so a translated
// character can be refused as well.
BOOL PostTo(DWORD thread, const MSG& m, bool front = false) {
  std::lock_guard<AreaLock> hold(UserLock());
  ThreadQueue& q = QueueOf(thread);
  if (q.posted.size() >= kMaxPosted) {
    SetLastError(kErrorNotEnoughQuota);
    return FALSE;
  }
  if (front) {
    q.posted.push_front(m);
  } else {
    q.posted.push_back(m);
  }
  q.wake.notify_all();
  return TRUE;
}

// One retrieval attempt, without waiting. Fills *out and returns true when a
// message matched.
bool TryRetrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, uint64_t* nextDue) {
  const DWORD self = GetCurrentThreadId();
  // The order of the steps sets the priority: posted messages, then input, WM_QUIT, WM_PAINT and
  // timers. Converted input lands in the posted queues, so a second round looks there again, but
  // only if there was input to convert.
  for (int round = 0; round < 2; ++round) {
    {
      std::lock_guard<AreaLock> hold(UserLock());
      ThreadQueue& q = QueueOf(self);
      for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (InRange(it->message, min, max) && ForWindow(it->hwnd, filter)) {
          *out = *it;
          if (remove) q.posted.erase(it);
          return true;
        }
      }
    }
    // Input becomes messages now, for the windows it reaches at this moment.
    if (round == 0 && !ConvertPendingInput()) break;
  }
  {
    std::lock_guard<AreaLock> hold(UserLock());
    ThreadQueue& q = QueueOf(self);
    // The quit request is a flag looked at after the queue, so matching messages posted earlier
    // still come out before WM_QUIT.
    if (q.quit && InRange(WM_QUIT, min, max)) {
      *out = Make(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
      if (remove) q.quit = false;
      return true;
    }
  }
  if (InRange(WM_PAINT, min, max)) {
    for (HWND h : PaintOrder(self)) {
      bool ncOnly = false, paint = false;
      {
        std::lock_guard<AreaLock> hold(UserLock());
        // PaintOrder gave a list of handles, and a WM_NCPAINT sent for an earlier one may have
        // destroyed or hidden this window, so each is looked up again.
        Window* w = Find(h);
        if (w == nullptr || !IsVisibleNow(w) || !ForWindow(h, filter)) continue;
        paint = w->needPaint;
        // A window that needs only its frame drawn gets WM_NCPAINT directly, and the search goes
        // on. The flag is cleared before the call, so a request made during the drawing is kept.
        ncOnly = !paint && w->needNcPaint;
        if (ncOnly) w->needNcPaint = false;
      }
      if (ncOnly) CallProc(h, WM_NCPAINT, 1, 0);
      // needPaint stays set whatever remove says, so WM_PAINT keeps coming until the window has
      // been painted.
      if (paint) {
        *out = Make(h, WM_PAINT, 0, 0);
        return true;
      }
    }
  }
  std::lock_guard<AreaLock> hold(UserLock());
  uint64_t now = kernel::ClockNowMs();
  *nextDue = UINT64_MAX;
  if (InRange(WM_TIMER, min, max)) {
    Timer* best = nullptr;
    for (Timer& t : Q().timers) {
      if (t.thread != self || !ForWindow(t.hwnd, filter)) continue;
      // Of several expired timers the one due longest goes first. nextDue collects the earliest
      // time of them all, which tells Retrieve how long it may sleep.
      if (t.due <= now && (best == nullptr || t.due < best->due)) best = &t;
      *nextDue = std::min(*nextDue, t.due);
    }
    if (best != nullptr) {
      *out = Make(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
      // The next tick counts from the retrieval, so missed ticks merge into one: with an interval
      // of 100, a timer due at 1000 and retrieved at 1350 is next due at 1450.
      if (remove) best->due = now + best->interval;
      return true;
    }
  }
  return false;
}

bool Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  for (;;) {
    uint64_t nextDue = UINT64_MAX;
    if (TryRetrieve(out, filter, min, max, remove, &nextDue)) return true;
    if (!wait) return false;
    std::unique_lock<AreaLock> hold(UserLock());
    ThreadQueue& q = QueueOf(GetCurrentThreadId());
    // Looks again under the lock. A message, input or quit request that came after the attempt
    // above has already sent its wakeup, and sleeping now would miss it.
    if (!q.posted.empty() || PendingInputNow() || q.quit) continue;
    uint64_t now = kernel::ClockNowMs();
    // Without a timer the sleep lasts at most a second. A timer due at 1500 gives 300 ms when the
    // clock shows 1200, and an overdue one gives 0, which is raised to 1 below.
    uint64_t waitMs = nextDue == UINT64_MAX ? 1000 : (nextDue > now ? nextDue - now : 0);
    // Paint requests and new timers also notify, so a bounded wait is enough.
    // The wait lets go of every hold this thread has on the lock, however
    // deep, so that the threads that would wake it can take it.
    AreaLock::WholeHold whole(UserLock());
    // Counted while the lock is held. Another thread can read the count only after the wait has
    // let the lock go, so a thread it sees here is really waiting.
    ++Q().waiting;
    q.wake.wait_until(whole, kernel::RealDeadline(std::max<uint64_t>(waitMs, 1)));
    --Q().waiting;
  }
}

}  // namespace

// Makes the queue on first use. Callers hold UserLock. PostThreadMessageA takes an entry in this
// map as the sign that a thread has a queue.
ThreadQueue& QueueOf(DWORD thread) {
  auto& slot = Q().byThread[thread];
  if (slot == nullptr) slot = std::make_unique<ThreadQueue>();
  return *slot;
}

void WakeAll() {
  std::lock_guard<AreaLock> hold(UserLock());
  for (auto& [thread, q] : Q().byThread) q->wake.notify_all();
}

// Searches the queues of all threads, since messages can be posted from anywhere. Only exact
// matches go; messages for child windows stay.
void PurgeWindowMessages(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  for (auto& [thread, q] : Q().byThread) {
    auto& p = q->posted;
    p.erase(std::remove_if(p.begin(), p.end(), [&](const MSG& m) { return m.hwnd == hwnd; }), p.end());
  }
}

void KillWindowTimers(HWND hwnd) {
  std::lock_guard<AreaLock> hold(UserLock());
  auto& t = Q().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

// The message goes to the thread of the window, which need not be the one converting the input. If
// the window is gone by now, the input is dropped.
void PostInputMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD thread;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) return;
    thread = w->thread;
  }
  PostTo(thread, Make(hwnd, msg, wp, lp));
}

}  // namespace velmor::user

using namespace velmor::user;

VELMOR_API BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  int64_t forced = 0;
  if (velmor::ShouldFail("PostMessageA", &forced)) return FALSE;
  if (hwnd == nullptr) return PostThreadMessageA(GetCurrentThreadId(), msg, wp, lp);
  DWORD thread;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread = w->thread;
  }
  return PostTo(thread, Make(hwnd, msg, wp, lp));
}

VELMOR_API BOOL WINAPI PostThreadMessageA(DWORD thread, UINT msg, WPARAM wp, LPARAM lp) {
  // Another thread must have a message queue already (it gets one with its
  // first call that reads or makes messages); an id that names none fails
  // instead of growing a queue that nobody reads.
  if (thread != GetCurrentThreadId()) {
    std::lock_guard<AreaLock> hold(UserLock());
    if (Q().byThread.count(thread) == 0) {
      SetLastError(kErrorInvalidThreadId);
      return FALSE;
    }
  }
  return PostTo(thread, Make(nullptr, msg, wp, lp));
}

// Goes straight to CallProc, past the queue. The lock covers only the lookup, so the procedure
// does not run under it. Since 0 may also be a real answer, only the last error shows an unknown
// window.
VELMOR_API LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  {
    std::lock_guard<AreaLock> hold(UserLock());
    if (Find(hwnd) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  return CallProc(hwnd, msg, wp, lp);
}

// Returns -1 on bad arguments, which is nonzero: a loop that only tests for zero would go on with
// an unfilled message.
VELMOR_API BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Retrieve(msg, hwnd, min, max, true, true);
  // Only the message number counts, so a WM_QUIT posted like any other message also ends the loop.
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

VELMOR_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  if (msg == nullptr) return FALSE;
  return Retrieve(msg, hwnd, min, max, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

VELMOR_API BOOL WINAPI WaitMessage(void) {
  MSG m;
  // Nothing is removed, so the message found here is still there for the next GetMessageA or
  // PeekMessageA.
  Retrieve(&m, nullptr, 0, 0, false, true);
  return TRUE;
}

// Only sets a flag, so a second call before retrieval replaces the exit code instead of adding
// another WM_QUIT.
VELMOR_API void WINAPI PostQuitMessage(int code) {
  std::lock_guard<AreaLock> hold(UserLock());
  ThreadQueue& q = QueueOf(GetCurrentThreadId());
  q.quit = true;
  q.quitCode = code;
  q.wake.notify_all();
}

// The character a key gives on a US keyboard, or 0.
static int CharacterOf(UINT vk, bool shift) {
  // Letter keys have the codes of the capitals, so 'A' (65) without Shift gives 65 + 32 = 97, 'a'.
  // Caps Lock has no effect here.
  if (vk >= 'A' && vk <= 'Z') return shift ? static_cast<int>(vk) : static_cast<int>(vk) + ('a' - 'A');
  // The digit picks the symbol by its position: Shift with '2' takes index 2, '@'.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<int>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
    default: return 0;
  }
}

VELMOR_API BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  int ch = CharacterOf(static_cast<UINT>(msg->wParam), shift);
  if (ch == 0) return FALSE;
  // Ctrl with a letter gives the control codes from 1 to 26: 'c' becomes 99 - 97 + 1 = 3.
  if ((GetKeyState(VK_CONTROL) & 0x8000) != 0 && ch >= 'a' && ch <= 'z') ch = ch - 'a' + 1;
  UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  DWORD thread;
  {
    std::lock_guard<AreaLock> hold(UserLock());
    Window* w = Find(msg->hwnd);
    if (w == nullptr) return FALSE;
    thread = w->thread;
  }
  // The character comes next, before anything posted later.
  MSG m = *msg;
  // The other fields keep the values of the key message, so the character has the same lParam,
  // time and position.
  m.message = charMsg;
  m.wParam = static_cast<WPARAM>(ch);
  PostTo(thread, m, true);
  return TRUE;
}

VELMOR_API LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // A timer with its own procedure calls it instead of the window procedure.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // Comes before the check for a null window, because thread timers have no window and still
    // need their procedure called.
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(velmor::kernel::ClockNowMs()));
    return 0;
  }
  // Thread messages have no procedure to go to; a loop that expects them must handle them itself.
  if (msg->hwnd == nullptr) return 0;
  LRESULT r = SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return r;
}

VELMOR_API UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  int64_t forced = 0;
  if (velmor::ShouldFail("SetTimer", &forced)) return 0;
  std::lock_guard<AreaLock> hold(UserLock());
  DWORD thread = GetCurrentThreadId();
  if (hwnd != nullptr) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // A window timer belongs to the thread of its window, even when another thread sets it.
    thread = w->thread;
  }
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  uint64_t due = velmor::kernel::ClockNowMs() + elapse;
  auto& timers = Q().timers;
  for (Timer& t : timers) {
    // Setting an existing timer again replaces it.
    if (t.hwnd == hwnd && t.id == id && (hwnd != nullptr || t.thread == thread)) {
      t.interval = elapse;
      t.proc = proc;
      t.due = due;
      return hwnd != nullptr ? (id != 0 ? id : 1) : id;
    }
  }
  // Checked only after the search above, so an existing timer can still be set again when the list
  // is full.
  if (timers.size() >= 10000) {
    SetLastError(kErrorNotEnoughQuota);
    return 0;
  }
  // The id the caller gave is ignored. The counter skips 0, which means failure, and after
  // wrapping around the loop passes over ids still in use.
  if (hwnd == nullptr) {
    // Thread timers get an identifier of their own.
    do {
      id = Q().nextTimerId++;
      if (Q().nextTimerId == 0) Q().nextTimerId = 1;
    } while (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == nullptr && t.id == id; }));
  }
  timers.push_back({hwnd, id, elapse, proc, thread, due});
  // The thread may be sleeping for up to a second. Waking it makes it work out its wait again with
  // the new timer.
  QueueOf(thread).wake.notify_all();
  return hwnd != nullptr ? (id != 0 ? id : 1) : id;
}

VELMOR_API BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<AreaLock> hold(UserLock());
  auto& timers = Q().timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers.end()) return FALSE;
  // WM_TIMER is made during retrieval and not queued ahead, so no tick of this timer remains to be
  // removed.
  timers.erase(it);
  return TRUE;
}

namespace velmor::testing {

VELMOR_TESTING_API size_t ThreadsWaitingForMessages() {
  std::lock_guard<AreaLock> hold(UserLock());
  return Q().waiting;
}

}  // namespace velmor::testing
