// The user calls that the other user tests do not make: rectangle helpers,
// classes registered the old way, window words and text, point mapping and
// hit testing, capture, cursor, key state, activation, and thread messages.
// Each checks the documented behaviour.
#include <climits>
#include <thread>

#include "user_fixture.h"
#include "velmor_testing/input.h"

namespace {

// Takes the four edges in RECT's own order, not a width and height, so R(5, 5, 5, 5) is an empty
// rectangle at (5, 5).
RECT R(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

// RECT has no comparison of its own. All four edges must match exactly, so two empty rectangles at
// different places count as different, and the intersection cases can insist on zeros.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Rects, SetOffsetInflateAndEmptiness) {
  RECT r{};
  EXPECT_TRUE(SetRect(&r, 1, 2, 30, 40));
  EXPECT_TRUE(Same(r, R(1, 2, 30, 40)));
  // An offset moves both edges of an axis by the same amount: 1 and 30 less 1 give 0 and 29, 2 and
  // 40 plus 8 give 10 and 48.
  EXPECT_TRUE(OffsetRect(&r, -1, 8));
  EXPECT_TRUE(Same(r, R(0, 10, 29, 48)));
  // Inflating pushes opposite edges apart, so a width grows by twice the amount: 0 and 29 become
  // -2 and 31. A negative amount pulls them together: 10 and 48 become 13 and 45.
  EXPECT_TRUE(InflateRect(&r, 2, -3));
  EXPECT_TRUE(Same(r, R(-2, 13, 31, 45)));
  EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
  EXPECT_FALSE(OffsetRect(nullptr, 1, 1));
  EXPECT_FALSE(InflateRect(nullptr, 1, 1));

  struct Case {
    RECT r;
    bool empty;
  };
  // One axis without positive extent is enough to be empty, whether its edges are equal (0 to 0)
  // or reversed (5 to 1). The sign of the coordinates plays no part: -10 to -9 is one unit wide.
  const Case cases[] = {
      {R(0, 0, 1, 1), false}, {R(0, 0, 0, 5), true},   {R(0, 0, 5, 0), true},
      {R(5, 0, 1, 5), true},  {R(0, 5, 5, 1), true},   {R(-10, -10, -9, -9), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRectEmpty(&c.r) != FALSE, c.empty) << c.r.left << "," << c.r.top;
}

TEST(Rects, PointsInsideIncludeTheTopLeftEdgesOnly) {
  const RECT r = R(10, 20, 30, 40);
  struct Case {
    POINT p;
    bool inside;
  };
  // Left and top are inclusive, right and bottom exclusive. In x the points 10 to 29 are inside
  // and 30 is out; in y 20 to 39 are inside and 40 is out.
  const Case cases[] = {
      {{10, 20}, true},  {{29, 39}, true},  {{30, 25}, false}, {{15, 40}, false},
      {{9, 25}, false},  {{15, 19}, false}, {{20, 30}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(PtInRect(&r, c.p) != FALSE, c.inside) << c.p.x << "," << c.p.y;
  // With left equal to right no x can be at least 5 and below 5, so an empty rectangle does not
  // even hold its own corner.
  const RECT empty = R(5, 5, 5, 5);
  EXPECT_FALSE(PtInRect(&empty, POINT{5, 5}));
}

TEST(Rects, IntersectionOrAnEmptyResult) {
  struct Case {
    RECT a, b;
    bool meets;
    RECT result;
  };
  // The result takes the larger left and top and the smaller right and bottom. In the last row,
  // max(-5, -10) and max(-5, 0) give the corner (-5, 0), and min(5, 0) and min(5, 10) give (0, 5).
  const Case cases[] = {
      {R(0, 0, 10, 10), R(5, 5, 15, 15), true, R(5, 5, 10, 10)},
      {R(0, 0, 10, 10), R(2, 3, 4, 5), true, R(2, 3, 4, 5)},        // one inside the other
      {R(0, 0, 10, 10), R(10, 0, 20, 10), false, R(0, 0, 0, 0)},    // edges touch only
      {R(0, 0, 10, 10), R(20, 20, 30, 30), false, R(0, 0, 0, 0)},
      {R(0, 0, 10, 10), R(3, 3, 3, 8), false, R(0, 0, 0, 0)},       // an empty source
      {R(-5, -5, 5, 5), R(-10, 0, 0, 10), true, R(-5, 0, 0, 5)},
  };
  for (const Case& c : cases) {
    // Filled with a value that no case expects, so the zero rows pass only if the call writes the
    // destination even when it returns FALSE.
    RECT out = R(99, 99, 99, 99);
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b) != FALSE, c.meets) << c.b.left;
    EXPECT_TRUE(Same(out, c.result)) << c.b.left << ": " << out.left << "," << out.top << "," << out.right << ","
                                     << out.bottom;
  }
  // The destination may be one of the sources.
  RECT a = R(0, 0, 10, 10);
  const RECT b = R(4, 4, 20, 20);
  // An implementation that cleared the destination before reading the sources would lose a here
  // and come out empty.
  EXPECT_TRUE(IntersectRect(&a, &a, &b));
  EXPECT_TRUE(Same(a, R(4, 4, 10, 10)));
}

using UserCalls = UserTest;

TEST_F(UserCalls, OldStyleClassesRegisterAndUnregister) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Recorder::Proc;
  wc.lpszClassName = "UserCalls: Old Style";
  ATOM atom = RegisterClassA(&wc);
  ASSERT_NE(atom, 0);
  // Cleared first, so that the code read afterwards can only come from the call being tested.
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  HWND w = Make(WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, "usercalls: OLD STYLE");  // names ignore case
  ASSERT_NE(w, nullptr) << GetLastError();
  // A class cannot be unregistered while a window of it exists, so the window has to go before the
  // next call.
  DestroyWindow(w);
  // The null instance matches the registration, where wc was zeroed and hInstance never set.
  EXPECT_TRUE(UnregisterClassA("UserCalls: Old Style", nullptr));
  // Creating by the name again proves that the class is really gone, beyond the TRUE that the call
  // returned.
  EXPECT_EQ(Make(WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, "UserCalls: Old Style"), nullptr);
  SetLastError(0);
  EXPECT_FALSE(UnregisterClassA("UserCalls: Old Style", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_EQ(RegisterClassA(nullptr), 0);
}

TEST_F(UserCalls, WindowWordsAndTextReturnWhatWasThere) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr, "first");
  ASSERT_NE(w, nullptr);
  // The class's extra bytes (4 here) and the user data, each giving back the
  // value before.
  EXPECT_EQ(SetWindowLongA(w, 0, 0x12345678), 0);
  EXPECT_EQ(SetWindowLongA(w, 0, 7), 0x12345678);
  EXPECT_EQ(GetWindowLongA(w, 0), 7);
  EXPECT_EQ(SetWindowLongA(w, GWL_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), 42);
  EXPECT_EQ(SetWindowLongA(w, GWL_ID, 9), 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_ID), 9);
  // Beyond the extra bytes, and on no window: 0 and nothing changes.
  EXPECT_EQ(SetWindowLongA(w, 4, 1), 0);
  EXPECT_EQ(GetWindowLongA(w, 4), 0);
  EXPECT_EQ(SetWindowLongA(nullptr, 0, 1), 0);

  // Messages from creating the window are dropped, so the count below covers the SetWindowTextA
  // call alone.
  Recorder::Get().seen.clear();
  EXPECT_TRUE(SetWindowTextA(w, "second"));
  EXPECT_EQ(Recorder::Get().Count(w, WM_SETTEXT), 1);  // the text goes through the window procedure
  char text[16];
  // The length returned leaves out the closing zero: 6 for "second", and 3 when a buffer of 4 has
  // to hold the zero as well.
  EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 6);
  EXPECT_STREQ(text, "second");
  EXPECT_EQ(GetWindowTextA(w, text, 4), 3);  // cut to the buffer, with its zero
  EXPECT_STREQ(text, "sec");
  EXPECT_TRUE(SetWindowTextA(w, nullptr));  // no text
  EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 0);
  // 0x7777 stands for a handle that belongs to no window, here and in the later tests.
  EXPECT_FALSE(SetWindowTextA(reinterpret_cast<HWND>(0x7777), "x"));
}

TEST_F(UserCalls, ChildrenMapPointsAndAreFoundByPoint) {
  // The windows have no borders, so screen origins simply add up: top at (100, 50), child at (120,
  // 60), grandchild at (125, 65). The hidden one would cover (220, 150) to (250, 180), inside top.
  HWND top = Make(WS_POPUP | WS_VISIBLE, 100, 50, 200, 150);
  HWND child = Make(WS_CHILD | WS_VISIBLE, 20, 10, 50, 40, top);
  HWND grandchild = Make(WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, child);
  HWND hidden = Make(WS_CHILD, 120, 100, 30, 30, top);
  HWND other = Make(WS_POPUP | WS_VISIBLE, 400, 300, 50, 50);
  ASSERT_NE(grandchild, nullptr);

  EXPECT_TRUE(IsChild(top, child));
  EXPECT_TRUE(IsChild(top, grandchild));  // any depth
  EXPECT_FALSE(IsChild(child, top));
  EXPECT_FALSE(IsChild(top, other));
  EXPECT_FALSE(IsChild(top, top));

  struct Case {
    HWND window;
    POINT client, screen;
  };
  // Each client origin is the sum of the positions above it. For the grandchild, x is 100 + 20 + 5
  // + 3 = 128 and y is 50 + 10 + 5 + 4 = 69.
  const Case cases[] = {
      {top, {0, 0}, {100, 50}},
      {child, {0, 0}, {120, 60}},
      {grandchild, {3, 4}, {128, 69}},
      {child, {-30, -20}, {90, 40}},  // outside the window maps all the same
  };
  for (const Case& c : cases) {
    // A copy, because both calls rewrite the point in place. The way back starts from the screen
    // position that the first call produced.
    POINT p = c.client;
    EXPECT_TRUE(ClientToScreen(c.window, &p));
    EXPECT_EQ(p.x, c.screen.x);
    EXPECT_EQ(p.y, c.screen.y);
    EXPECT_TRUE(ScreenToClient(c.window, &p));  // and back
    EXPECT_EQ(p.x, c.client.x);
    EXPECT_EQ(p.y, c.client.y);
  }
  POINT p{0, 0};
  EXPECT_FALSE(ClientToScreen(reinterpret_cast<HWND>(0x7777), &p));

  struct Hit {
    POINT screen;
    HWND expected;
  };
  // The deepest visible window wins. (125, 65) is the grandchild's first pixel, and (160, 90) lies
  // past its ten pixels but still within the child, which ends at (170, 100). Where no window
  // lies, null is expected and not the desktop.
  const Hit hits[] = {
      {{101, 51}, top},         {{125, 65}, grandchild}, {{160, 90}, child},
      {{225, 155}, top},        // where the hidden child lies
      {{410, 310}, other},      {{5, 5}, nullptr},
  };
  for (const Hit& h : hits) EXPECT_EQ(WindowFromPoint(h.screen), h.expected) << h.screen.x << "," << h.screen.y;
  (void)hidden;

  HWND desktop = GetDesktopWindow();
  EXPECT_NE(desktop, nullptr);
  EXPECT_EQ(GetDesktopWindow(), desktop);
  EXPECT_NE(desktop, top);
}

TEST_F(UserCalls, CaptureTakesTheMouseUntilReleased) {
  // The two windows do not overlap, and (250, 50) lies over b only. A move there tells delivery by
  // capture from delivery by position.
  HWND a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND b = Make(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
  EXPECT_EQ(SetCapture(a), nullptr);  // no window had it
  EXPECT_EQ(GetCapture(), a);
  // A move far outside the window still goes to it, in its client terms.
  velmor::testing::InjectMouseMove(250, 50);
  Pump();
  // Needed because the loop checks nothing when no move was recorded at all.
  bool seen = false;
  for (const Seen& s : Recorder::Get().seen) {
    if (s.msg == WM_MOUSEMOVE) {
      EXPECT_EQ(s.hwnd, a);
      // The client origin of a is the screen's (0, 0), so x stays 250 although the window is only
      // 100 wide. The cast keeps the sign, since coordinates in lParam are signed words and may be
      // negative under capture.
      EXPECT_EQ(static_cast<short>(LOWORD(s.lp)), 250);
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
  Recorder::Get().seen.clear();
  EXPECT_EQ(SetCapture(b), a);  // the previous holder, which is told
  // Checked without a Pump in between: the notice must arrive during SetCapture itself.
  EXPECT_EQ(Recorder::Get().Count(a, WM_CAPTURECHANGED), 1);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Recorder::Get().Count(b, WM_CAPTURECHANGED), 1);
  Recorder::Get().seen.clear();
  // The pointer is already at this spot, yet the injected move is still expected to give one
  // message.
  velmor::testing::InjectMouseMove(250, 50);
  Pump();
  EXPECT_EQ(Recorder::Get().Count(b, WM_MOUSEMOVE), 1);  // back to the window under the mouse
  EXPECT_EQ(Recorder::Get().Count(a, WM_MOUSEMOVE), 0);
}

TEST_F(UserCalls, CursorPositionAndShape) {
  EXPECT_TRUE(SetCursorPos(123, 45));
  POINT p{};
  EXPECT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 45);
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  // Whatever shape was set earlier is kept unchecked, so that the last call can put it back.
  HCURSOR before = SetCursor(arrow);
  EXPECT_EQ(SetCursor(wait), arrow);  // each call gives back the one before
  // Null is a valid setting, no cursor, and the following call returns it like any other.
  EXPECT_EQ(SetCursor(nullptr), wait);
  EXPECT_EQ(SetCursor(before), nullptr);
}

// GetKeyState changes as the thread takes key messages from its queue, so each injection needs a
// Pump before the state is read.
TEST_F(UserCalls, KeyStateFollowsTheKeyMessagesTheThreadTook) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  SetFocus(w);
  // Caps Lock may be on or off at this point, so the expected value is worked out from the current
  // one: (before & 1) ^ 1 turns 0 into 1 and 1 into 0.
  const SHORT before = GetKeyState(VK_CAPITAL);
  velmor::testing::InjectKey('A', true);
  Pump();
  EXPECT_NE(GetKeyState('A') & 0x8000, 0);  // down
  velmor::testing::InjectKey('A', false);
  Pump();
  EXPECT_EQ(GetKeyState('A') & 0x8000, 0);
  // The low bit toggles with each press of a key.
  velmor::testing::InjectKey(VK_CAPITAL, true);
  velmor::testing::InjectKey(VK_CAPITAL, false);
  Pump();
  EXPECT_EQ((GetKeyState(VK_CAPITAL) & 1), (before & 1) ^ 1);
  // Virtual keys fit in 0 to 255; the values just past either end must answer 0.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(256), 0);
}

TEST_F(UserCalls, ActivationReturnsThePreviousWindowAndTellsBoth) {
  HWND a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  HWND b = Make(WS_POPUP | WS_VISIBLE, 60, 0, 50, 50);
  // Fixes the starting point, since showing b may have made it the active window. The record is
  // cleared after this, so only the switch from a to b is examined.
  SetActiveWindow(a);
  Recorder::Get().seen.clear();
  EXPECT_EQ(SetActiveWindow(b), a);
  EXPECT_EQ(GetActiveWindow(), b);
  bool deactivated = false, activated = false;
  for (const Seen& s : Recorder::Get().seen) {
    if (s.msg != WM_ACTIVATE) continue;
    // Only the low word holds the activation state; the high word tells whether the window is
    // minimized and must not enter the comparison.
    if (s.hwnd == a && LOWORD(s.wp) == 0 /* WA_INACTIVE */) deactivated = true;
    if (s.hwnd == b && LOWORD(s.wp) != 0) activated = true;
  }
  EXPECT_TRUE(deactivated);
  EXPECT_TRUE(activated);
  EXPECT_EQ(SetActiveWindow(reinterpret_cast<HWND>(0x7777)), nullptr);
  EXPECT_EQ(GetActiveWindow(), b);
}

TEST_F(UserCalls, ThreadMessagesAndWaitingForThem) {
  const DWORD self = GetCurrentThreadId();
  EXPECT_TRUE(PostThreadMessageA(self, WM_USER + 1, 11, 22));
  MSG m{};
  // Read straight from the queue, because a message without a window has no window procedure that
  // DispatchMessage could call.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);  // for the thread, not a window
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(m.wParam, 11u);
  EXPECT_EQ(m.lParam, 22);
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFFC, WM_USER, 0, 0));  // no such thread
  EXPECT_EQ(GetLastError(), 1444u);                               // ERROR_INVALID_THREAD_ID
  // WaitMessage returns once a message comes in from another thread.
  std::thread poster([self] { PostThreadMessageA(self, WM_USER + 2, 0, 0); });
  EXPECT_TRUE(WaitMessage());
  // A std::thread that is still joinable when destroyed ends the program, so the join precedes the
  // assertion below, which may leave the test early.
  poster.join();
  // However the post and the wait met, the message is there now.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
}

TEST_F(UserCalls, BeepsAndSystemColoursAsDocumented) {
  for (UINT type : {MB_OK, MB_ICONHAND, MB_ICONEXCLAMATION, 0xFFFFFFFFu}) EXPECT_TRUE(MessageBeep(type)) << type;
  // The class background (COLOR_x + 1) paints the system colour.
  WNDCLASSA wc{};
  wc.lpfnWndProc = Recorder::Proc;
  // The 1 is added because system colour indexes start at 0, which would otherwise read as a null
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = "UserCalls: Button Face";
  RegisterClassA(&wc);
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, 0, nullptr, "UserCalls: Button Face");
  ASSERT_NE(w, nullptr);
  // The background must be on the window before the pixel is read.
  UpdateWindow(w);
  Pump();
  HDC dc = GetWindowDC(w);
  ASSERT_NE(dc, nullptr);
  // GetWindowDC counts from the window's corner, but this pop-up has no border, so (5, 5) is
  // inside the painted background.
  EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  DestroyWindow(w);
  UnregisterClassA("UserCalls: Button Face", nullptr);
  // Rules out a GetSysColor that gives the same answer for both indexes.
  EXPECT_NE(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW));
}

}  // namespace
