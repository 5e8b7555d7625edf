// The message box window: its layout and buttons, the windows it disables,
// Alt keys, its classes, its background and how it ends.
#include "message_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_index.h"
#include "bmp_fixture.h"
#include "display_manager.h"
#include "fake_ddraw.h"
#include "record_images.h"
#include "core/module_context.h"
#include "screen_harness.h"
#include "velmor_testing/display.h"
#include "velmor_testing/faults.h"
#include "windows.h"

namespace {

// Points at the running test's vector. It is set before the windows are created and cleared after
// they are destroyed, so the window procedure never writes to a vector that is gone.
std::vector<UINT>* g_mainMessages = nullptr;

// The main window and both child windows share this procedure, so the recorded messages come from
// all three. A message with no window object behind it is answered with 0 and not recorded.
LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  if (object == nullptr) return 0;
  if (g_mainMessages != nullptr) g_mainMessages->push_back(message);
  switch (message) {
    case WM_DESTROY:
      return object->OnDestroy();
    case WM_PAINT:
      return object->OnPaint();
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The result is in screen coordinates, and stays all zero if the window does not exist.
RECT WindowRect(HWND hwnd) {
  RECT r = {0, 0, 0, 0};
  GetWindowRect(hwnd, &r);
  return r;
}

std::string WindowText(HWND hwnd) {
  // Room for 63 characters and the closing zero; longer text would be cut.
  char text[64] = {};
  GetWindowTextA(hwnd, text, sizeof(text));
  return text;
}

// A main window and a second framework window under a shared registry, as
// the shell and a module have them while the CD prompt is shown.
class MessageBoxTest : public ::testing::Test {
 protected:
  std::unique_ptr<ClassRegistry> registry = std::make_unique<ClassRegistry>();
  std::unique_ptr<ModuleContext> context = std::make_unique<ModuleContext>();
  DisplayManager display;
  WindowObject mainWindow;
  WindowObject moduleWindow;
  WindowObject disabledWindow;
  std::vector<UINT> mainMessages;

  void SetUp() override {
    g_mainMessages = &mainMessages;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    ClassEntry* mainClass = registry->RegisterWindowClass(
        0x23, &MainProc, 0, sizeof(LONG_PTR), instance, nullptr, LoadCursorA(nullptr, IDC_ARROW),
        static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr, "MainKibAppWindowClassName", nullptr, nullptr);
    ClassEntry* moduleClass = registry->RegisterWindowClass(0x23, &MainProc, 0, sizeof(LONG_PTR), instance, nullptr,
                                                            nullptr, nullptr, nullptr, "ModuleScreen", nullptr,
                                                            nullptr);
    // The result is checked at once because both children below need this window as their parent.
    ASSERT_EQ(mainWindow.CreateFrameworkWindow(0, mainClass, "Velmor 98", WS_POPUP, 0, 0, 640, 480, nullptr,
                                               nullptr, instance),
              1);
    mainWindow.Show(SW_SHOW);
    ASSERT_EQ(moduleWindow.CreateFrameworkWindow(0, moduleClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 640, 100,
                                                 mainWindow.GetWindow(), nullptr, instance),
              1);
    ASSERT_EQ(disabledWindow.CreateFrameworkWindow(0, moduleClass, "", WS_CHILD | WS_VISIBLE, 0, 380, 640, 100,
                                                   mainWindow.GetWindow(), nullptr, instance),
              1);
    // This window is disabled before the box opens. It shows whether closing the box puts the old
    // state back or enables everything.
    EnableWindow(disabledWindow.GetWindow(), FALSE);
    context->instance = instance;
    context->mainWindow = mainWindow.GetWindow();
    // With no module loaded the box's classes are registered under the program; one test puts a
    // module here.
    context->moduleLibrary = nullptr;
    context->classRegistry = registry.get();
    context->display = &display;
    harness::PumpUntilIdle();
  }

  void TearDown() override {
    // Cleared here, not in the tests, so an injected failure is gone even when a test stops early.
    velmor::testing::ClearFailures();
    // Children go before their parent, and all three before the fixture's registry and context are
    // destroyed.
    disabledWindow.DestroyFrameworkWindow();
    moduleWindow.DestroyFrameworkWindow();
    mainWindow.DestroyFrameworkWindow();
    g_mainMessages = nullptr;
  }

  // Background 0 asks for the plain box, and the empty second caption leaves out the middle
  // button. "Ok" then returns 1 and "Cancel" 3, each one more than the button's index.
  int RunCdPrompt(MessageBoxWindow& box) {
    return box.RunMessageBox(context.get(), 0, "Please insert 'Velmor '98' CD.", nullptr, 0, 0, 0, "Ok", "",
                             "Cancel", 0);
  }

  // This is stricter than a return to the old state: it also needs the window that SetUp disabled
  // to be enabled.
  bool AllOthersEnabled() {
    return IsWindowEnabled(mainWindow.GetWindow()) && IsWindowEnabled(moduleWindow.GetWindow()) &&
           IsWindowEnabled(disabledWindow.GetWindow());
  }
};

TEST_F(MessageBoxTest, CdPromptLayoutAndTheButtonThatClosesIt) {
  struct Case {
    const char* press;
    // The click point is the box's left edge, the button's offset and half its width of 80: 150 +
    // 20 + 40 = 210 for "Ok" and 150 + 230 + 40 = 420 for "Cancel". The box's frame shifts the
    // buttons by a few pixels, which still leaves the point well inside.
    int x;
    int result;
  } cases[] = {{"Ok", 150 + 20 + 40, 1}, {"Cancel", 150 + 230 + 40, 3}};
  for (const Case& c : cases) {
    auto box = std::make_unique<MessageBoxWindow>();
    harness::Script script;
    // The checks run inside a script step, and an ASSERT there leaves only the lambda. This flag
    // stays false if the step never ran or stopped early, so missing checks cannot pass unnoticed.
    bool inspected = false;
    script.Then([&] {
      HWND hwnd = box->box.GetWindow();
      ASSERT_TRUE(IsWindow(hwnd));
      RECT r = WindowRect(hwnd);
      EXPECT_EQ(r.left, 150);
      EXPECT_EQ(r.top, 100);
      EXPECT_EQ(r.right - r.left, 340);
      EXPECT_EQ(r.bottom - r.top, 200);
      LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
      LONG_PTR exStyle = GetWindowLongPtrA(hwnd, GWL_EXSTYLE);
      EXPECT_NE(style & WS_POPUP, 0);
      EXPECT_NE(style & WS_BORDER, 0);
      EXPECT_EQ(exStyle & (WS_EX_TOPMOST | WS_EX_CLIENTEDGE), WS_EX_TOPMOST | WS_EX_CLIENTEDGE);
      EXPECT_EQ(GetParent(hwnd), mainWindow.GetWindow());

      // Buttons in the box's client coordinates; no second button.
      const struct {
        int index;
        int x;
        const char* text;
      } expected[] = {{0, 20, "Ok"}, {2, 230, "Cancel"}};
      for (const auto& e : expected) {
        HWND container = box->buttons[e.index].container.GetWindow();
        ASSERT_TRUE(IsWindow(container)) << e.text;
        POINT origin = {0, 0};
        RECT cr = WindowRect(container);
        origin.x = cr.left;
        origin.y = cr.top;
        // The container's position is read in screen coordinates, while the expected offsets are
        // measured from the box's client area, so the frame has to be taken out.
        ScreenToClient(hwnd, &origin);
        EXPECT_EQ(origin.x, e.x) << e.text;
        EXPECT_EQ(origin.y, 145) << e.text;
        EXPECT_EQ(cr.right - cr.left, 80) << e.text;
        EXPECT_EQ(cr.bottom - cr.top, 25) << e.text;
        EXPECT_EQ(WindowText(box->buttons[e.index].pushButton), e.text);
      }
      // An empty caption creates neither the container nor the push button, so code that walks the
      // three slots has to expect null handles.
      EXPECT_EQ(box->buttons[1].container.GetWindow(), nullptr);
      EXPECT_EQ(box->buttons[1].pushButton, nullptr);
      inspected = true;
    });
    // Half of the height of 25 is about 12, so the click is at y = 100 + 145 + 12 = 257.
    script.Then([&] { harness::Click(c.x, 100 + 145 + 12); });
    // The script must be started before RunMessageBox, which does not return until the box ends.
    // Started later, nothing would press a button.
    script.Start();
    EXPECT_EQ(RunCdPrompt(*box), c.result) << c.press;
    EXPECT_TRUE(inspected);
    EXPECT_FALSE(IsWindow(box->box.GetWindow() ? box->box.GetWindow() : nullptr));
    EXPECT_TRUE(AllOthersEnabled()) << c.press;
  }
}

TEST_F(MessageBoxTest, EveryOtherWindowIsDisabledWhileOpenAndEnabledAfter) {
  auto box = std::make_unique<MessageBoxWindow>();
  harness::Script script;
  script.Then([&] {
    EXPECT_FALSE(IsWindowEnabled(mainWindow.GetWindow()));
    EXPECT_FALSE(IsWindowEnabled(moduleWindow.GetWindow()));
    EXPECT_FALSE(IsWindowEnabled(disabledWindow.GetWindow()));
    EXPECT_TRUE(IsWindowEnabled(box->box.GetWindow()));
    EXPECT_TRUE(IsWindowEnabled(box->buttons[0].container.GetWindow()));
    EXPECT_TRUE(IsWindowEnabled(box->buttons[2].pushButton));
    // A click on the disabled main window outside the box does nothing.
    harness::Click(40, 440);
  });
  // A separate step, so the stray click is dealt with before the box is checked. That click at 40,
  // 440 lies outside the box, which covers x from 150 to 489 and y from 100 to 299.
  script.Then([&] {
    EXPECT_TRUE(IsWindow(box->box.GetWindow()));
    harness::Click(150 + 20 + 40, 100 + 145 + 12);
  });
  script.Start();
  EXPECT_EQ(RunCdPrompt(*box), 1);
  // Hiding enables every listed window, the one disabled before included.
  EXPECT_TRUE(AllOthersEnabled());
  // The other windows have to be enabled before the box goes away, because Windows does not
  // activate a disabled window and the foreground could pass to another program.
  EXPECT_EQ(GetForegroundWindow(), mainWindow.GetWindow());
}

TEST_F(MessageBoxTest, AltKeysDoNothingWhileOpen) {
  auto box = std::make_unique<MessageBoxWindow>();
  harness::Script script;
  script.Then([&] {
    // Messages from opening the box are dropped, so the loop further down judges only what the Alt
    // keys caused.
    mainMessages.clear();
    SetFocus(box->buttons[0].pushButton);
    harness::AltChord(VK_F4);
    harness::AltChord(VK_SPACE);
    harness::AltChord('O');
  });
  // An empty step between sending the keys and checking them, so the messages have a turn of the
  // loop to arrive.
  script.Then([&] {});
  script.Then([&] {
    EXPECT_TRUE(IsWindow(box->box.GetWindow()));
    for (UINT m : mainMessages) {
      EXPECT_NE(m, static_cast<UINT>(WM_SYSKEYDOWN));
      EXPECT_NE(m, static_cast<UINT>(WM_SYSCHAR));
      EXPECT_NE(m, static_cast<UINT>(WM_CLOSE));
    }
    // Alt+F4 and Alt+O have not closed the box, so it still needs a real click. The result 3 also
    // proves that "Ok" was not pressed by its letter.
    harness::Click(150 + 230 + 40, 100 + 145 + 12);
  });
  script.Start();
  EXPECT_EQ(RunCdPrompt(*box), 3);
}

// The box's classes belong to the loaded module; with none loaded, to the
// program itself.
TEST_F(MessageBoxTest, ClassesAreRegisteredUnderTheCurrentModule) {
  HMODULE module = LoadLibraryA("screen_owner_module");
  ASSERT_NE(module, nullptr);
  char modulePath[MAX_PATH] = {}, programPath[MAX_PATH] = {};
  GetModuleFileNameA(module, modulePath, sizeof(modulePath));
  GetModuleFileNameA(nullptr, programPath, sizeof(programPath));
  // The second row runs with no module and expects the program's own path in front of the class
  // names.
  struct Case {
    HMODULE owner;
    std::string path;
  } cases[] = {{module, modulePath}, {nullptr, programPath}};
  for (const Case& c : cases) {
    context->moduleLibrary = c.owner;
    auto box = std::make_unique<MessageBoxWindow>();
    harness::Script script;
    script.Then([&] { harness::Click(150 + 230 + 40, 100 + 145 + 12); });
    script.Start();
    EXPECT_EQ(RunCdPrompt(*box), 3);
    bool boxClass = false, buttonClass = false;
    for (uint32_t i = 0; i < registry->GetCount(); ++i) {
      const ClassEntry* e = registry->GetEntry(i);
      // The registry is shared by both rows, so in the second one the module's entries are still
      // listed. Entries of the other owner must not satisfy the checks.
      if (e->ownerModule != c.owner) continue;
      // The owner's path is part of the full name, so the same class can be registered for the
      // module and for the program without a clash.
      boxClass = boxClass || std::string(e->fullName) == c.path + "MessageBox";
      buttonClass = buttonClass || std::string(e->fullName) == c.path + "MessageBoxButton";
    }
    EXPECT_TRUE(boxClass) << c.path;
    EXPECT_TRUE(buttonClass) << c.path;
  }
  // The context has to let go of the module before it is freed, or it would keep a stale handle.
  context->moduleLibrary = nullptr;
  FreeLibrary(module);
}

// The shell's index is empty: a background id then gives the plain box,
// never an invisible one that cannot be answered.
TEST_F(MessageBoxTest, BackgroundThatDoesNotLoadGivesThePlainBox) {
  auto box = std::make_unique<MessageBoxWindow>();
  harness::Script script;
  script.Then([&] {
    // Position, size and border are those of the CD prompt, so the click point for "Ok" is the
    // same too.
    RECT r;
    GetWindowRect(box->box.GetWindow(), &r);
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.right - r.left, 340);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_NE(GetWindowLongPtrA(box->box.GetWindow(), GWL_STYLE) & WS_BORDER, 0);
    harness::Click(150 + 20 + 40, 100 + 145 + 12);
  });
  script.Start();
  // Nothing is loaded under id 77. The box must still open with its button and return that
  // button's result.
  EXPECT_EQ(box->RunMessageBox(context.get(), 77, "Text", nullptr, 0, 0, 0, "Ok", "", "", 0), 1);
}

TEST_F(MessageBoxTest, RefusedBoxWindowReturnsZeroAndDisablesNothing) {
  velmor::testing::FailCall("CreateWindowExA", 1, 0);
  auto box = std::make_unique<MessageBoxWindow>();
  // No script is needed: with no window the call returns at once and never waits for a click.
  EXPECT_EQ(RunCdPrompt(*box), 0);
  EXPECT_TRUE(IsWindowEnabled(mainWindow.GetWindow()));
  EXPECT_TRUE(IsWindowEnabled(moduleWindow.GetWindow()));
  // A box that opened and closed would have enabled this window, so finding it still disabled
  // shows that the failure came before the list of windows was touched.
  EXPECT_FALSE(IsWindowEnabled(disabledWindow.GetWindow())) << "nothing was touched";
}

TEST_F(MessageBoxTest, AQuitFromElsewhereEndsTheBoxAndReachesTheMainLoop) {
  auto box = std::make_unique<MessageBoxWindow>();
  harness::Script script;
  script.Then([&] { PostQuitMessage(7); });
  script.Start();
  // No button was pressed, so the result is 0, the same value as for a box that could not be
  // created. The other windows are enabled again all the same.
  EXPECT_EQ(RunCdPrompt(*box), 0);
  EXPECT_TRUE(AllOthersEnabled());
  MSG msg;
  bool quit = false;
  // The box's loop has already taken the quit message once, so it has to be posted again for the
  // main loop. Up to 50 rounds with a pause of 5 ms give it about a quarter of a second to show
  // up.
  for (int i = 0; i < 50 && !quit; ++i) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        // The exit code must survive the trip through the box, or the program would end with the
        // wrong one.
        EXPECT_EQ(msg.wParam, 7u);
        // This leaves only the inner loop; the quit flag ends the outer one.
        break;
      }
      DispatchMessageA(&msg);
    }
    if (!quit) Sleep(5);
  }
  EXPECT_TRUE(quit);
}

TEST_F(MessageBoxTest, TextIsDrawnWhiteWithABlackShadowOnTheGrayFace) {
  auto box = std::make_unique<MessageBoxWindow>();
  harness::Script script;
  int white = 0, black = 0, gray = 0;
  script.Then([&] {
    velmor::testing::DisplayImage shown = velmor::testing::ReadDisplay();
    ASSERT_EQ(shown.width, 640);
    // The sampled area is 300 by 50 pixels, 15000 in all. It lies inside the box and above the
    // buttons, which start near y = 245, so their faces and captions do not count.
    for (int y = 120; y < 170; ++y)
      for (int x = 170; x < 470; ++x) {
        COLORREF c = shown.At(x, y);
        int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        // The limits leave room for small colour differences, and the three ranges do not overlap,
        // so a pixel is counted once at most.
        if (r > 220 && g > 220 && b > 220) ++white;
        if (r < 40 && g < 40 && b < 40) ++black;
        if (r > 100 && r < 160 && r == g && g == b) ++gray;
      }
    // For people to look at: the box as the headless display shows it.
    velmor::testing::SaveDisplayPng("msgbox_headless.png");
    harness::Click(150 + 230 + 40, 100 + 145 + 12);
  });
  script.Start();
  EXPECT_EQ(RunCdPrompt(*box), 3);
  EXPECT_GT(white, 50);
  EXPECT_GT(black, 50);
  // Gray has to fill more than a third of the area, while 50 pixels are enough to show that the
  // letters and their shadow were drawn.
  EXPECT_GT(gray, 5000);
}

// The box with a background picture and animated buttons: its place and size
// come from the picture, it has no border, the buttons animate on a click,
// and the display settles afterwards (a copy of the screen, then the GDI
// surface goes behind it).
TEST_F(MessageBoxTest, BackgroundPictureAndAnimatedButtons) {
  BmpFolder files;
  std::string folder = files.path();
  // The index is shared by the whole program, so it is emptied before and after the test. Entries
  // left behind would give other tests a background they do not expect.
  ShellBitmapIndex().Clear();
  // The index is given the address of a local string, so the locator has to be removed before the
  // test returns.
  ShellBitmapIndex().SetLocator(&harness::LocateInFolder, &folder);
  files.Solid("panel.bmp", 300, 160, 0, 0, 128);
  files.Solid("go00.bmp", 60, 30, 255, 0, 0);
  files.Solid("go01.bmp", 60, 30, 0, 255, 0);
  // The box is expected at 170, 120, the position given here, and its size of 300 by 160 comes
  // from the bitmap itself.
  std::vector<uint8_t> panel = PlainImage(1, 170, 120, "..\\data\\panel.bmp");
  std::vector<uint8_t> go = AnimatedImage(2, 200, 220, "..\\data\\go00.bmp", 2, 5);
  ASSERT_EQ(ShellBitmapIndex().AddRecordImage(1, panel.data(), static_cast<uint32_t>(panel.size())), 1);
  ASSERT_EQ(ShellBitmapIndex().AddRecordImage(2, go.data(), static_cast<uint32_t>(go.size())), 1);

  fakedd::CallLog log;
  fakedd::FakeDirectDraw dd(&log);
  fakedd::FakeSurface front(&log, "front"), back(&log, "back");
  dd.primary = &front;
  front.attachedSurface = &back;
  // Handed over before Create, so the manager uses the fake instead of making an object of its
  // own.
  display.directDraw = &dd;
  ASSERT_EQ(display.Create(mainWindow.GetWindow(), 1), 1);
  ASSERT_EQ(display.CreateSurfaces(), 1);
  // Create and CreateSurfaces are logged too; dropping them leaves only what the box causes.
  log.calls.clear();

  auto box = std::make_unique<MessageBoxWindow>();
  harness::Script script;
  script.Then([&] {
    HWND hwnd = box->box.GetWindow();
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 170);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 160);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_BORDER, 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_CLIENTEDGE), WS_EX_TOPMOST);
    EXPECT_EQ(box->buttons[0].mode, static_cast<uint32_t>(kModeClickAnimation));
    GetWindowRect(box->buttons[0].container.GetWindow(), &r);
    // The button's picture is placed in screen coordinates, not relative to the box. It appears at
    // 200, 220, which is 30 right of and 100 below the box's corner.
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 220);
    EXPECT_EQ(r.right - r.left, 60);
    // The point 300, 250 is on the panel but off the button, which covers x from 200 to 259 and y
    // from 220 to 249.
    EXPECT_EQ(harness::DisplayColour(300, 250), RGB(0, 0, 128)) << "the background picture";
    EXPECT_EQ(harness::DisplayColour(210, 230), RGB(255, 0, 0)) << "the button's first frame";
    harness::Click(210, 230);
  });
  script.Start();
  EXPECT_EQ(box->RunMessageBox(context.get(), 1, "Go?", nullptr, 2, 0, 0, "", "", "", 1), 1);
  // The exact list shows that the display settles once, with the copy before the flip, and that
  // nothing else touches the surfaces while the box is open.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"back.BltFast", "front.Flip"}));
  EXPECT_EQ(display.gdiVisible, 0u);
  // The fakes are locals and die before the fixture's display does. The surfaces are released and
  // the pointer cleared here, or the manager's destructor would call into destroyed objects.
  display.ReleaseSurfaces();
  display.directDraw = nullptr;
  ShellBitmapIndex().Clear();
  ShellBitmapIndex().SetLocator(nullptr, nullptr);
}

}  // namespace
