// Window classes and windows: the creation sequence and parameter, window
// words and subclassing, geometry, destruction order.
#include <cstring>
#include <string>

#include "user_fixture.h"

namespace {

TEST_F(UserTest, CreationSendsItsMessagesInOrderWithTheParameter) {
  int object = 0;
  // Static, so that the lambda below can reach them without a capture. They keep their contents
  // between runs of the test and are therefore cleared by hand.
  static std::vector<CREATESTRUCTA> creates;
  static std::vector<std::string> names;
  creates.clear();
  names.clear();
  // The creation record lives only during the call: it is read there.
  Recorder::Get().answer = [](HWND, UINT m, WPARAM, LPARAM lp, LRESULT*) {
    if (m == WM_NCCREATE || m == WM_CREATE) {
      creates.push_back(*reinterpret_cast<const CREATESTRUCTA*>(lp));
      // The copied record holds only a pointer to the title, so the text itself is copied while
      // the call lasts.
      names.push_back(creates.back().lpszName);
    }
    // The default procedure has to see these messages: WM_NCCREATE must be answered with TRUE or
    // the creation stops.
    return false;
  };
  HWND main = Make(WS_POPUP, 0, 0, 640, 480, nullptr, 0, &object, nullptr, "Velmor 98");
  ASSERT_NE(main, nullptr);
  std::vector<UINT> got = Recorder::Get().MessagesOf(main);
  // Size limits come before WM_NCCREATE, then the creation messages.
  std::vector<UINT> want = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE};
  // Checked first, because the comparison below takes six elements and a shorter list would be
  // read past its end. Messages after the sixth are not compared.
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(std::vector<UINT>(got.begin(), got.begin() + 6), want);
  ASSERT_EQ(creates.size(), 2u);
  for (size_t i = 0; i < creates.size(); ++i) {
    // The pointer handed to Make has to arrive unchanged in both WM_NCCREATE and WM_CREATE.
    EXPECT_EQ(creates[i].lpCreateParams, &object);
    EXPECT_EQ(creates[i].cx, 640);
    EXPECT_EQ(names[i], "Velmor 98");
  }
  char title[32];
  // The returned length leaves out the terminating zero: six letters, a space and two digits make
  // 9.
  EXPECT_EQ(GetWindowTextA(main, title, sizeof(title)), 9);
  EXPECT_STREQ(title, "Velmor 98");
  EXPECT_FALSE(IsWindowVisible(main));
}

TEST_F(UserTest, RefusedCreationsReturnNull) {
  // Answering WM_CREATE with -1 makes CreateWindowExA destroy the half-made window and return
  // null.
  Recorder::Get().answer = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m == WM_CREATE) {
      *r = -1;
      return true;
    }
    return false;
  };
  EXPECT_EQ(Make(WS_POPUP, 0, 0, 10, 10), nullptr);
  // The refusing answer has to go first, or it could be the cause of the nulls below.
  Recorder::Get().answer = nullptr;
  EXPECT_EQ(Make(WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, "NoSuchClass"), nullptr);
  EXPECT_EQ(Make(WS_CHILD, 0, 0, 10, 10), nullptr);  // a child needs a parent
  // The injected failure is used up by one creation: the next Make returns null and the one after
  // it succeeds.
  velmor::testing::FailCall("CreateWindowExA", 1, 0);
  EXPECT_EQ(Make(WS_POPUP, 0, 0, 10, 10), nullptr);
  EXPECT_NE(Make(WS_POPUP, 0, 0, 10, 10), nullptr);
}

TEST_F(UserTest, ClassNamesAreLongAndCaseBlind) {
  // 200 letters and the 10 of the suffix give a name of 210 characters.
  std::string name = std::string(200, 'p') + "MessageBox";
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Recorder::Proc;
  wc.lpszClassName = name.c_str();
  EXPECT_NE(RegisterClassExA(&wc), 0);
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  WNDCLASSEXA info{};
  // The class was registered in mixed case and is looked up in capitals, so only a comparison that
  // ignores case finds it.
  EXPECT_TRUE(GetClassInfoExA(nullptr, upper.c_str(), &info));
  wc.cbSize = 40;  // the size field is checked
  // A name not used before, so that the refusal can only come from the size and not from a
  // duplicate.
  wc.lpszClassName = "Other";
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  // The system class exists without registration.
  EXPECT_NE(Make(WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, "button"), nullptr);
}

TEST_F(UserTest, ExtraWordHoldsAnAddressAndSubclassingChainsProcedures) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  ASSERT_NE(w, nullptr);
  int object = 0;
  // The call returns the value it replaces, which is 0 because the extra bytes of a new window
  // start out zeroed.
  EXPECT_EQ(SetWindowLongPtrA(w, 0, reinterpret_cast<LONG_PTR>(&object)), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, 0), reinterpret_cast<LONG_PTR>(&object));
  EXPECT_EQ(GetWindowLongPtrA(w, 4), 0);  // past the 4 extra bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The lambda has to convert to a plain WNDPROC and so cannot capture; it reaches these two as
  // statics.
  static WNDPROC previous = nullptr;
  static int subclassCalls = 0;
  subclassCalls = 0;
  WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) CALLBACK -> LRESULT {
    if (m == WM_USER + 7) ++subclassCalls;
    // Passing each message on keeps the Recorder informed, which the count of 1 below depends on.
    return CallWindowProcA(previous, h, m, wp, lp);
  };
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  EXPECT_EQ(previous, &Recorder::Proc);
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(sub));
  SendMessageA(w, WM_USER + 7, 1, 2);
  EXPECT_EQ(subclassCalls, 1);
  EXPECT_EQ(Recorder::Get().Count(w, WM_USER + 7), 1);  // the old procedure still ran
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE), static_cast<LONG>(WS_POPUP));
}

TEST_F(UserTest, ChildGeometryFollowsTheParentClientArea) {
  HWND box = Make(WS_POPUP | WS_BORDER, 150, 100, 340, 200, nullptr, WS_EX_TOPMOST | WS_EX_CLIENTEDGE);
  HWND child = Make(WS_CHILD, 20, 145, 80, 25, box);
  ASSERT_NE(child, nullptr);
  RECT client, wr;
  ASSERT_TRUE(GetClientRect(box, &client));
  EXPECT_EQ(client.right, 340 - 6);  // one-pixel border and a two-pixel edge on each side
  EXPECT_EQ(client.bottom, 200 - 6);
  ASSERT_TRUE(GetWindowRect(child, &wr));
  // Parent position, frame and offset in the client area add up: 150 + 3 + 20 = 173 across and 100
  // + 3 + 145 = 248 down.
  EXPECT_EQ(wr.left, 150 + 3 + 20);
  EXPECT_EQ(wr.top, 100 + 3 + 145);
  // On the screen this is 178, 254. The child has no border, so its client area starts at its
  // window corner 173, 248 and the point comes back as 5, 6.
  POINT p = {wr.left + 5, wr.top + 6};
  ASSERT_TRUE(ScreenToClient(child, &p));
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
  EXPECT_EQ(GetParent(child), box);

  // Moving the parent carries the child; moving the child is relative.
  ASSERT_TRUE(MoveWindow(box, 0, 0, 340, 200, TRUE));
  GetWindowRect(child, &wr);
  EXPECT_EQ(wr.left, 3 + 20);
  ASSERT_TRUE(MoveWindow(child, 1, 2, 30, 40, FALSE));
  GetWindowRect(child, &wr);
  // The new position 1, 2 counts from the parent's client corner, now at 3, 3, which gives 4, 5 on
  // the screen.
  EXPECT_EQ(wr.left, 4);
  EXPECT_EQ(wr.top, 5);
  EXPECT_EQ(wr.right - wr.left, 30);

  // A pop-up's parent is its owner.
  HWND popup = Make(WS_POPUP, 0, 0, 10, 10, box);
  EXPECT_EQ(GetParent(popup), box);
}

TEST_F(UserTest, DestroyTellsTheWindowThenItsChildrenAndRemovesThemAll) {
  HWND top = Make(WS_POPUP, 0, 0, 100, 100);
  HWND child = Make(WS_CHILD, 0, 0, 50, 50, top);
  HWND grandchild = Make(WS_CHILD, 0, 0, 10, 10, child);
  HWND owned = Make(WS_POPUP, 0, 0, 10, 10, top);
  PostMessageA(child, WM_USER, 0, 0);
  // Drops the messages of the four creations, so the list holds only what the destruction sends.
  Recorder::Get().seen.clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> destroys;
  for (const Seen& s : Recorder::Get().seen) {
    if (s.msg == WM_DESTROY) destroys.emplace_back(s.hwnd, s.msg);
  }
  // The owned pop-up goes first, then the window, then its children.
  ASSERT_EQ(destroys.size(), 4u);
  EXPECT_EQ(destroys[0].first, owned);
  EXPECT_EQ(destroys[1].first, top);
  EXPECT_EQ(destroys[2].first, child);
  EXPECT_EQ(destroys[3].first, grandchild);
  for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));  // its messages went with it
  // The handle is dead by now, so destroying it a second time has to fail.
  EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(UserTest, ShowAndUpdatePaintParentsBeforeChildren) {
  HWND top = Make(WS_POPUP, 0, 0, 100, 100);
  // The child has the visible style from the start but does not count as visible until its parent
  // is shown.
  HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
  Recorder::Get().seen.clear();
  // ShowWindow returns whether the window was visible before the call: FALSE here, TRUE for the
  // hide at the end.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), top);
  // UpdateWindow sends WM_PAINT straight to the window procedure, so the paint is counted before
  // the queue is pumped.
  UpdateWindow(top);
  EXPECT_EQ(Recorder::Get().Count(top, WM_PAINT), 1);
  EXPECT_EQ(Recorder::Get().Count(top, WM_ERASEBKGND), 1);
  Pump();
  EXPECT_EQ(Recorder::Get().Count(child, WM_PAINT), 1);
  Pump();  // painted windows are not painted again
  EXPECT_EQ(Recorder::Get().Count(top, WM_PAINT), 1);
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
}

TEST_F(UserTest, EnableWindowReportsThePreviousState) {
  HWND w = Make(WS_POPUP, 0, 0, 10, 10);
  // The result tells whether the window was disabled before the call, so the three calls give
  // FALSE, TRUE and TRUE.
  EXPECT_FALSE(EnableWindow(w, FALSE));
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_TRUE(EnableWindow(w, FALSE));
  EXPECT_TRUE(EnableWindow(w, TRUE));
  EXPECT_TRUE(IsWindowEnabled(w));
  // Two, not three: the second call changes nothing and therefore sends no WM_ENABLE.
  EXPECT_EQ(Recorder::Get().Count(w, WM_ENABLE), 2);
}

}  // namespace
