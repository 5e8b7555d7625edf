// The main window: its class, its creation and every row of its window
// procedure (the requests themselves are covered end to end).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class_registry.h"
#include "core/main_window.h"
#include "window_object.h"
#include "windows.h"

namespace {

// Tests the main window with real windows and messages. SetUp creates one through
// CreateMainWindow, which registers the class in the registry and ties the window to the
// WindowObject; the tests then send messages, or call MainWindowProc directly, and check the
// reply, the entry's window count and a waiting WM_QUIT. TearDown destroys the window if the
// object still has one and empties the message queue, so that a posted quit does not reach the
// next test.
class MainWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<ClassRegistry> registry = std::make_unique<ClassRegistry>();
  WindowObject window;
  HINSTANCE instance = GetModuleHandleA(nullptr);

  void SetUp() override { ASSERT_EQ(CreateMainWindow(*registry, window, instance, nullptr), 1); }
  void TearDown() override {
    if (window.GetWindow() != nullptr) DestroyWindow(window.GetWindow());
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Whether a WM_QUIT is waiting, and its code.
  static bool QuitPosted(WPARAM* code) {
    MSG msg;
    // Takes the message out of the queue, so a later call does not report the same quit again.
    if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
    *code = msg.wParam;
    return true;
  }
};

TEST_F(MainWindowTest, ClassAndWindowAsTheShellCreatesThem) {
  ASSERT_EQ(registry->GetCount(), 1u);
  const ClassEntry& entry = *registry->GetEntry(0);
  char path[MAX_PATH] = "";
  GetModuleFileNameA(instance, path, sizeof path);
  EXPECT_EQ(std::string(entry.fullName), std::string(path) + "MainKibAppWindowClassName");
  EXPECT_EQ(entry.style, 0x23u);
  EXPECT_EQ(entry.windowProc, &MainWindowProc);
  EXPECT_EQ(entry.classExtra, 0);
  // One pointer-sized slot in each window, where the window's object is kept; FromWindow below
  // reads it back.
  EXPECT_EQ(entry.windowExtra, static_cast<int32_t>(sizeof(LONG_PTR)));
  EXPECT_EQ(entry.background, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(entry.cursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(entry.smallIcon, LoadIconA(nullptr, IDI_APPLICATION));
  EXPECT_EQ(entry.icon, LoadIconA(instance, MAKEINTRESOURCE(101)));
  EXPECT_EQ(entry.ownerModule, instance);
  EXPECT_EQ(entry.menuName, nullptr);
  ASSERT_EQ(entry.windowCount, 1u);
  EXPECT_EQ(entry.windows[0].object, &window);

  HWND hwnd = window.GetWindow();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(WindowObject::FromWindow(hwnd), &window);
  RECT r = {};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  // WS_VISIBLE is masked out, so the check holds whether the window is shown or not.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & ~WS_VISIBLE, static_cast<DWORD>(WS_POPUP));
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE), 0);
  char title[32] = "";
  GetWindowTextA(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Velmor 98");
}

TEST_F(MainWindowTest, MessagesBeforeTheObjectIsKnownAreAnsweredWithZero) {
  // A window of the same procedure whose extra word holds no object yet.
  WNDCLASSA wc = {};
  // DefWindowProcA lets the window be created in the usual way with its extra bytes at zero;
  // MainWindowProc is then called by hand and finds no object.
  wc.lpfnWndProc = &DefWindowProcA;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = instance;
  wc.lpszClassName = "MainWindowTestBare";
  RegisterClassA(&wc);
  HWND bare = CreateWindowExA(0, "MainWindowTestBare", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
  ASSERT_NE(bare, nullptr);
  for (UINT message : {WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_CREATE, WM_SETFOCUS, WM_USER, WM_CLOSE})
    EXPECT_EQ(MainWindowProc(bare, message, 0, 0), 0) << message;
  EXPECT_TRUE(IsWindow(bare)) << "WM_CLOSE was not passed on";
  DestroyWindow(bare);
  UnregisterClassA("MainWindowTestBare", instance);
}

TEST_F(MainWindowTest, FocusAndOrdinaryKeys) {
  HWND hwnd = window.GetWindow();
  EXPECT_EQ(SendMessageA(hwnd, WM_SETFOCUS, 0, 0), -1);
  // None of these keys ends the program; VK_DELETE, tested below, does.
  for (WPARAM key : {WPARAM('A'), WPARAM(VK_ESCAPE), WPARAM(VK_F4), WPARAM(VK_RETURN)})
    EXPECT_EQ(SendMessageA(hwnd, WM_KEYDOWN, key, 0), 0) << key;
  WPARAM code = 0;
  EXPECT_FALSE(QuitPosted(&code));
  EXPECT_EQ(registry->GetEntry(0)->windowCount, 1u);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 22, 0), 0) << "without a host a request does nothing";
}

// Delete and destruction end the program the same way, but Delete leaves
// the window itself alone.
TEST_F(MainWindowTest, DeleteAndDestroyPostQuitAndLeaveTheList) {
  HWND hwnd = window.GetWindow();
  EXPECT_EQ(SendMessageA(hwnd, WM_KEYDOWN, VK_DELETE, 0), 0);
  // 99 is a value the quit does not carry, so the 0 below must come from the message.
  WPARAM code = 99;
  ASSERT_TRUE(QuitPosted(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(registry->GetEntry(0)->windowCount, 0u);
  EXPECT_EQ(window.GetWindow(), nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  // The object has let go of the handle, so TearDown no longer sees this window; the test destroys
  // it through the handle saved at the start.
  DestroyWindow(hwnd);

  // A second window under the same registry finds the class registered and reuses its entry; it is
  // destroyed while its object still exists.
  WindowObject second;
  ASSERT_EQ(CreateMainWindow(*registry, second, instance, nullptr), 1);
  EXPECT_EQ(registry->GetCount(), 1u) << "the class is registered once";
  DestroyWindow(second.GetWindow());
  code = 99;
  ASSERT_TRUE(QuitPosted(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(registry->GetEntry(0)->windowCount, 0u);
  EXPECT_EQ(second.GetWindow(), nullptr);
}

}  // namespace
