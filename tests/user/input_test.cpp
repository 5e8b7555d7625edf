// Injected input: mouse messages to the window under the pointer, keys to
// the focus, Alt keys as system keys, the system push button, message
// boxes answered from a script, cursor and screen-saver settings.
#include <algorithm>
#include <string>

#include "user_fixture.h"
#include "velmor_testing/backend.h"
#include "velmor_testing/msgbox.h"

namespace {

using InputTest = UserTest;
using velmor::testing::InjectClick;
using velmor::testing::InjectKey;
using velmor::testing::InjectMouseButton;
using velmor::testing::InjectMouseMove;

TEST_F(InputTest, MouseGoesToTheDeepestEnabledWindowUnderThePointer) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
  HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
  Pump();
  Recorder::Get().seen.clear();
  // The sums spell out the parent's origin, the child's position and the offset inside the child,
  // giving the screen point (115, 117) and the client point (5, 7) expected below.
  InjectClick(100 + 10 + 5, 100 + 10 + 7);
  Pump();
  // Activation is asked of the child, which asks its parent.
  std::vector<UINT> childMsgs = Recorder::Get().MessagesOf(child);
  // The activation question, the press and the release make at least three. Stopping here also
  // protects the index into the vector.
  ASSERT_GE(childMsgs.size(), 3u);
  EXPECT_EQ(childMsgs[0], static_cast<UINT>(WM_MOUSEACTIVATE));
  EXPECT_EQ(Recorder::Get().Count(top, WM_MOUSEACTIVATE), 1);
  EXPECT_EQ(Recorder::Get().Count(child, WM_LBUTTONDOWN), 1);
  EXPECT_EQ(Recorder::Get().Count(child, WM_LBUTTONUP), 1);
  for (const Seen& s : Recorder::Get().seen) {
    if (s.msg == WM_LBUTTONDOWN) {
      EXPECT_EQ(GET_X_LPARAM(s.lp), 5);  // client coordinates of the child
      EXPECT_EQ(GET_Y_LPARAM(s.lp), 7);
      // The press message already counts its own button as held.
      EXPECT_EQ(s.wp & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
    }
  }
  // A disabled child lets the click through to its parent.
  EnableWindow(child, FALSE);
  Recorder::Get().seen.clear();
  // The same screen point as (100 + 10 + 5, 100 + 10 + 7), so only the child's disabled state can
  // change the receiver.
  InjectClick(115, 117);
  Pump();
  EXPECT_EQ(Recorder::Get().Count(child, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(Recorder::Get().Count(top, WM_LBUTTONDOWN), 1);
  // A disabled top-level window gets nothing at all.
  EnableWindow(top, FALSE);
  // Cleared after EnableWindow, whose own notices would otherwise spoil the check for an empty
  // record.
  Recorder::Get().seen.clear();
  InjectClick(150, 150);
  InjectKey('A', true);
  Pump();
  EXPECT_TRUE(Recorder::Get().seen.empty());
  POINT p;
  // The pointer itself still moves, although no window was told of it.
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 150);
}

TEST_F(InputTest, KeysGoToTheFocusAndAltMakesThemSystemKeys) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  Pump();
  // Nothing here sets the focus: showing the window must have given it. Without it the keys below
  // would go elsewhere, so the test stops.
  ASSERT_EQ(GetFocus(), w);
  Recorder::Get().seen.clear();
  InjectKey('Q', true);
  // The asynchronous state changes with the injection, before any message is pumped, unlike
  // GetKeyState, which waits for the message to be taken.
  EXPECT_NE(GetAsyncKeyState('Q') & 0x8000, 0);
  InjectKey('Q', false);
  InjectKey(VK_MENU, true);
  InjectKey(VK_SPACE, true);
  InjectKey(VK_SPACE, false);
  InjectKey(VK_MENU, false);
  Pump();
  std::vector<UINT> got;
  // Only the key range is kept, so unrelated messages to the window cannot upset the exact order
  // compared below.
  for (UINT m : Recorder::Get().MessagesOf(w)) {
    if (m >= WM_KEYFIRST && m <= WM_KEYLAST) got.push_back(m);
  }
  // Six injections give eight messages, as each press of Q and Space adds a character. Q gives the
  // first three; Alt down, Space down with its character, Space up and Alt up give the system
  // ones.
  std::vector<UINT> want = {WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP,
                            WM_SYSKEYUP};
  EXPECT_EQ(got, want);
  for (const Seen& s : Recorder::Get().seen) {
    if (s.msg == WM_CHAR) {
      // The virtual key is 'Q' whatever the case; without Shift the translated character is the
      // small letter.
      EXPECT_EQ(s.wp, static_cast<WPARAM>('q'));
    }
    if (s.msg == WM_SYSCHAR) {
      EXPECT_NE(s.lp & (1 << 29), 0);  // Alt held
    }
  }
}

// The test never closes the window itself. The default procedure turns Alt+F4 into a close
// command, that sends WM_CLOSE, and the default answer to WM_CLOSE destroys the window.
TEST_F(InputTest, AltF4ClosesThroughTheDefaultProcedure) {
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  Pump();
  InjectKey(VK_MENU, true);
  InjectKey(VK_F4, true);
  InjectKey(VK_F4, false);
  InjectKey(VK_MENU, false);
  Pump();
  EXPECT_FALSE(IsWindow(w));
  // The handle serves only as a key into the record here, so it can still be used after the window
  // is gone.
  EXPECT_EQ(Recorder::Get().Count(w, WM_CLOSE), 1);
}

// A parent that records what its buttons tell it.
struct ButtonParent {
  // Copies, because the structure behind lParam is only valid while its message is being handled.
  std::vector<DRAWITEMSTRUCT> draws;
  // The wParam of each WM_COMMAND: the control's id in the low word, the notification code in the
  // high word.
  std::vector<WPARAM> commands;
  int colorAsks = 0;
};
// At namespace scope, so that the hook, a lambda without captures, can reach it. The test resets
// it before use.
ButtonParent g_parent;

TEST_F(InputTest, PushButtonClicksWhenReleasedOverItself) {
  g_parent = {};
  // This hook only watches: it leaves the result alone and returns false for every message, while
  // the one in MouseActivationCanEatTheClick sets a result and returns true.
  Recorder::Get().answer = [](HWND, UINT m, WPARAM wp, LPARAM lp, LRESULT*) {
    if (m == WM_COMMAND) g_parent.commands.push_back(wp);
    if (m == WM_DRAWITEM) g_parent.draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    if (m == WM_CTLCOLORBTN) ++g_parent.colorAsks;
    return false;
  };
  HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 300, 100);
  // For a child window the menu argument carries the control id, 41 here and 42 for the other. The
  // buttons span x 10 to 90 and 110 to 190, both at y 10 to 35.
  HWND plain = Make(WS_CHILD | WS_VISIBLE, 10, 10, 80, 25, top, 0, nullptr, "BUTTON", "Ok",
                    reinterpret_cast<HMENU>(41));
  HWND drawn = Make(WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 110, 10, 80, 25, top, 0, nullptr, "BUTTON", "",
                    reinterpret_cast<HMENU>(42));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(drawn, nullptr);
  Pump();
  EXPECT_GE(g_parent.colorAsks, 1);
  ASSERT_FALSE(g_parent.draws.empty());
  EXPECT_EQ(g_parent.draws.back().itemState & ODS_SELECTED, 0u);

  InjectClick(20, 20);
  Pump();
  ASSERT_EQ(g_parent.commands.size(), 1u);
  EXPECT_EQ(LOWORD(g_parent.commands[0]), 41);
  EXPECT_EQ(HIWORD(g_parent.commands[0]), BN_CLICKED);

  // Pressed: drawn selected. Released away from the button: no click.
  g_parent.draws.clear();
  // The button injection takes no position and acts where the pointer is, so the move must come
  // first.
  InjectMouseMove(120, 20);
  InjectMouseButton(VK_LBUTTON, true);
  Pump();
  ASSERT_FALSE(g_parent.draws.empty());
  EXPECT_NE(g_parent.draws.back().itemState & ODS_SELECTED, 0u);
  EXPECT_EQ(g_parent.draws.back().CtlID, 42u);
  EXPECT_EQ(g_parent.draws.back().hwndItem, drawn);
  // (250, 80) is outside both buttons but still over the parent. The pressed button holds the
  // capture, so the release reaches it anyway; it redraws unselected, sends no command and lets
  // the capture go.
  InjectMouseMove(250, 80);
  InjectMouseButton(VK_LBUTTON, false);
  Pump();
  EXPECT_EQ(g_parent.commands.size(), 1u);
  EXPECT_EQ(g_parent.draws.back().itemState & ODS_SELECTED, 0u);
  EXPECT_EQ(GetCapture(), nullptr);

  // Disabled: drawn as such, and clicks do nothing.
  EnableWindow(drawn, FALSE);
  Pump();
  EXPECT_NE(g_parent.draws.back().itemState & ODS_DISABLED, 0u);
  InjectClick(120, 20);
  Pump();
  // Still the single command from the click on the plain button.
  EXPECT_EQ(g_parent.commands.size(), 1u);
  // A push button keeps no check state, so having been clicked earlier does not show here.
  EXPECT_EQ(SendMessageA(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST(InputSystem, MessageBoxesAreAnsweredFromTheScript) {
  // The record outlives a single test, so it is emptied before the boxes are counted.
  velmor::testing::ClearMessageBoxes();
  velmor::testing::QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Could not detect CD drive.", "Velmor '98", MB_OKCANCEL), IDCANCEL);
  // Without an answer queued, the default button.
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Unable to initialize Direct Sound.", "VELMOR'98 Error", MB_OK | MB_ICONERROR), IDOK);
  auto shown = velmor::testing::ShownMessageBoxes();
  // Boxes answered by default are recorded along with the scripted one, in the order they were
  // raised.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Could not detect CD drive.");
  EXPECT_EQ(shown[0].caption, "Velmor '98");
  EXPECT_EQ(shown[2].type, MB_OK | MB_ICONERROR);
  EXPECT_STREQ(velmor::testing::BackendName(), "headless");
}

// A program raising boxes in a loop keeps only the most recent ones on record.
TEST(InputSystem, TheRecordOfAnsweredBoxesIsBounded) {
  velmor::testing::ClearMessageBoxes();
  const size_t limit = velmor::testing::kShownMessageBoxLimit;
  // The texts run from "0" to limit + 43. Keeping only limit of them drops the 44 oldest, "0" to
  // "43", so the record starts at "44".
  for (size_t i = 0; i < limit + 44; ++i) MessageBoxA(nullptr, std::to_string(i).c_str(), "DPLIB Error", MB_OK);
  auto shown = velmor::testing::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), limit);
  EXPECT_EQ(shown.front().text, "44");
  EXPECT_EQ(shown.back().text, std::to_string(limit + 43));
  velmor::testing::ClearMessageBoxes();
  EXPECT_TRUE(velmor::testing::ShownMessageBoxes().empty());
}

TEST(InputSystem, CursorCountAndScreenSaverSetting) {
  // ShowCursor returns the new count, and the cursor shows while that is 0 or more. Two hides and
  // two shows go -1, -2, -1, 0, which needs a start at 0 and leaves the count there.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(velmor::testing::CursorCount(), 0);
  // The new setting travels in the second argument; the pointer is used only when reading the
  // setting back.
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE));
  EXPECT_FALSE(velmor::testing::ScreenSaverActive());
  // Starts as TRUE, so the check below passes only if the call really writes FALSE.
  BOOL active = TRUE;
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
  EXPECT_FALSE(active);
  // Tests the other direction and leaves the screen saver enabled again.
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE));
  EXPECT_TRUE(velmor::testing::ScreenSaverActive());
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  HINSTANCE self = reinterpret_cast<HINSTANCE>(0x400000);
  EXPECT_NE(LoadIconA(self, MAKEINTRESOURCE(101)), LoadIconA(nullptr, IDI_APPLICATION));
}

}  // namespace

namespace {

// The pattern of a modal box: an owned pop-up over a disabled main window
// takes the focus, and gives it back to its owner when it goes.
TEST_F(InputTest, AnOwnedBoxTakesTheFocusAndGivesItBack) {
  HWND main = Make(WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
  // Created without WS_VISIBLE, so the main window keeps the focus until ShowWindow.
  HWND box = Make(WS_POPUP | WS_BORDER, 150, 100, 340, 200, main, WS_EX_TOPMOST | WS_EX_CLIENTEDGE);
  Pump();
  EXPECT_EQ(GetFocus(), main);
  EnableWindow(main, FALSE);
  ShowWindow(box, SW_SHOW);
  // Checked before the Pump: showing the box must move activation and focus at once.
  EXPECT_EQ(GetActiveWindow(), box);
  EXPECT_EQ(GetFocus(), box);
  Pump();
  Recorder::Get().seen.clear();
  // (20, 20) is clear of the box, which starts at (150, 100), so only the disabled main window
  // lies under the click.
  InjectClick(20, 20);            // on the disabled main window
  InjectKey(VK_DELETE, true);     // to the box, which has the focus
  InjectKey(VK_DELETE, false);
  Pump();
  EXPECT_EQ(Recorder::Get().Count(main, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(Recorder::Get().Count(main, WM_KEYDOWN), 0);
  EXPECT_EQ(Recorder::Get().Count(box, WM_KEYDOWN), 1);

  // The owner is enabled before the box goes. In the other order it would still be disabled when
  // activation is passed on, and another window could get it.
  EnableWindow(main, TRUE);
  DestroyWindow(box);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  Recorder::Get().seen.clear();
  InjectKey(VK_DELETE, true);
  Pump();
  EXPECT_EQ(Recorder::Get().Count(main, WM_KEYDOWN), 1);
}

// A parent may eat the click that activates it.
TEST_F(InputTest, MouseActivationCanEatTheClick) {
  Recorder::Get().answer = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m == WM_MOUSEACTIVATE) {
      *r = MA_NOACTIVATEANDEAT;
      return true;
    }
    return false;
  };
  HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  Pump();
  Recorder::Get().seen.clear();
  InjectClick(10, 10);
  Pump();
  EXPECT_EQ(Recorder::Get().Count(w, WM_MOUSEACTIVATE), 1);
  EXPECT_EQ(Recorder::Get().Count(w, WM_LBUTTONDOWN), 0);  // eaten
  // Only the press is eaten; the release that follows is still delivered.
  EXPECT_EQ(Recorder::Get().Count(w, WM_LBUTTONUP), 1);
}

}  // namespace
