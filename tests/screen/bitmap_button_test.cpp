// Bitmap buttons: plain and four-state pictures, captions, hover and click
// animations, auto-repeat and their notifications.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_controls.h"
#include "bitmap_index.h"
#include "bmp_fixture.h"
#include "record_images.h"
#include "screen_harness.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/display.h"
#include "windows.h"

namespace {

// Drives real BitmapButton windows with simulated mouse input and compares three results: the
// notifications the parent receives, the colours on the display and the button's own fields.
// Pictures travel from BMP files through a record image in the shell's shared bitmap index to a
// set loaded by id, and Create then shows the button. The tests load the set and choose the mode
// before Create, so that the first paint already uses them. Input and timers act through the
// message queue, so a test pumps it before it looks at a result.
struct Notification {
  WPARAM code;
  LPARAM button;
};
// A window procedure gets no pointer to the fixture, so ParentProc reaches the running test's
// notes through this global. SetUp aims it at the fixture's vector and TearDown resets it; while
// it is null, notifications are dropped.
std::vector<Notification>* g_notes = nullptr;

// Looks up the WindowObject first, and a message without one is answered with 0 and goes no
// further. Buttons notify through WM_USER with the code in wParam and their own address in lParam,
// which is what Codes filters on.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  if (object == nullptr) return 0;
  switch (message) {
    case WM_USER:
      if (g_notes != nullptr) g_notes->push_back({wParam, lParam});
      return 0;
    case WM_DESTROY:
      return object->OnDestroy();
    case WM_PAINT:
      return object->OnPaint();
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// A 640 x 480 popup at the screen origin (so client and screen coordinates
// agree) that records the buttons' notifications.
class BitmapButtonTest : public ::testing::Test {
 protected:
  // Declared before the parent window, so it is destroyed after it and the class entries outlast
  // the object that uses them.
  std::unique_ptr<ClassRegistry> registry = std::make_unique<ClassRegistry>();
  WindowObject parent;
  ClassEntry* buttonClass = nullptr;
  std::vector<Notification> notes;
  BmpFolder files;
  // The locator is given the address of this string as its context, so the string has to stay in
  // place until TearDown removes the locator.
  std::string folder;

  // Sets the notes pointer and the locator before any window exists, because window messages and
  // picture loads depend on them. The classes come next, since CreateFrameworkWindow needs the
  // parent's entry and Create needs buttonClass.
  void SetUp() override {
    g_notes = &notes;
    folder = files.path();
    ShellBitmapIndex().Clear();
    ShellBitmapIndex().SetLocator(&harness::LocateInFolder, &folder);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The black background matches none of the four picture colours, so a spot where no picture
    // was drawn cannot pass for one. The sizeof(LONG_PTR) argument reserves extra bytes in each
    // window, enough for one pointer.
    ClassEntry* parentClass = registry->RegisterWindowClass(
        0x23, &ParentProc, 0, sizeof(LONG_PTR), instance, nullptr, nullptr,
        static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr, "ButtonTestParent", nullptr, nullptr);
    buttonClass = registry->RegisterWindowClass(0x23, &BitmapButton::ContainerProc, 0, sizeof(LONG_PTR), instance,
                                                nullptr, nullptr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)),
                                                nullptr, "ButtonTestButton", nullptr, nullptr);
    ASSERT_EQ(parent.CreateFrameworkWindow(0, parentClass, "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, instance),
              1);
    parent.Show(SW_SHOW);
    // Parks the pointer away from the places the tests use for buttons (the furthest ends at 240,
    // 320), so a button does not start out hovered.
    harness::MovePointer(600, 460);
    harness::PumpUntilIdle();
  }
  void TearDown() override {
    // The window goes first, while g_notes still points at a live vector for messages that arrive
    // during the destruction.
    parent.DestroyFrameworkWindow();
    ShellBitmapIndex().Clear();
    ShellBitmapIndex().SetLocator(nullptr, nullptr);
    g_notes = nullptr;
  }

  // Creates the button as a child of the parent, shows it and pumps until it is painted, so the
  // caller can read the display at once. Returns false when creation fails. The place and size
  // given here count for a plain button only; a loaded picture set overrides them.
  bool Create(BitmapButton& button, const char* text, int x, int y, int w = 80, int h = 25) {
    if (!button.CreateBitmapButton(0, buttonClass, text, WS_CHILD | WS_VISIBLE, x, y, w, h, parent.GetWindow(),
                                   nullptr, GetModuleHandleA(nullptr)))
      return false;
    button.container.Show(SW_SHOW);
    harness::PumpUntilIdle();
    return true;
  }

  // Returns the codes one button sent, in order of arrival, by comparing the address in each note
  // with the button's own.
  std::vector<WPARAM> Codes(const BitmapButton& button) const {
    std::vector<WPARAM> codes;
    for (const Notification& n : notes)
      if (n.button == reinterpret_cast<LPARAM>(&button)) codes.push_back(n.code);
    return codes;
  }

  // A four-state set: red normal, green pressed, blue highlighted, yellow
  // disabled (empty names leave a state to the normal picture).
  void AddFourState(uint32_t id, int x, int y, bool withPressed = true) {
    // All four files are written even without a pressed picture. Only the name in the record is
    // left empty then, so the state is missing because of the record and not because of a file
    // that cannot be found.
    files.Solid("n.bmp", 40, 20, 255, 0, 0);
    files.Solid("p.bmp", 40, 20, 0, 255, 0);
    files.Solid("h.bmp", 40, 20, 0, 0, 255);
    files.Solid("d.bmp", 40, 20, 255, 255, 0);
    const std::string names[4] = {"..\\data\\n.bmp", withPressed ? "..\\data\\p.bmp" : "", "..\\data\\h.bmp",
                                  "..\\data\\d.bmp"};
    std::vector<uint8_t> image = FourStateImage(id, x, y, names);
    // A failed assertion leaves only this helper and not the test, which then stops at its own
    // check of LoadFourStateSet.
    ASSERT_EQ(ShellBitmapIndex().AddRecordImage(id, image.data(), static_cast<uint32_t>(image.size())), 1);
  }
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

TEST_F(BitmapButtonTest, PlainButtonIsAPushButtonThatNotifiesPressAndClick) {
  auto button = std::make_unique<BitmapButton>();
  ASSERT_TRUE(Create(*button, "Ok", 100, 100));
  char text[16] = {};
  GetWindowTextA(button->pushButton, text, sizeof(text));
  EXPECT_STREQ(text, "Ok");
  // The low four bits of a button's style hold its type, and 0 is the ordinary push button.
  EXPECT_EQ(GetWindowLongPtrA(button->pushButton, GWL_STYLE) & 0xF, 0) << "not owner-drawn";
  harness::Click(140, 112);
  harness::PumpUntilIdle();
  std::vector<WPARAM> codes = Codes(*button);
  // Only the first and the last code are fixed: 17 comes with the press and 14 ends the click.
  // Other notifications may lie between them.
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.front(), 17u);
  EXPECT_EQ(codes.back(), 14u);
}

// Follows one button through normal, pressed, released and checked, reading the display after each
// step. The set is at (200, 300) and its pictures are 40 x 20, so the sampled points (210, 310)
// and (220, 310) lie inside the button.
TEST_F(BitmapButtonTest, FourStateButtonTakesItsPlaceFromTheSetAndDrawsItsStates) {
  AddFourState(10, 200, 300);
  auto button = std::make_unique<BitmapButton>();
  ASSERT_EQ(button->fourState.LoadFourStateSet(10), 1);
  ASSERT_TRUE(Create(*button, "", 5, 5));  // position and size come from the set
  RECT r;
  GetWindowRect(button->container.GetWindow(), &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(r.right - r.left, 40);
  EXPECT_EQ(r.bottom - r.top, 20);
  EXPECT_EQ(GetWindowLongPtrA(button->pushButton, GWL_STYLE) & 0xF, BS_OWNERDRAW);
  EXPECT_EQ(harness::DisplayColour(210, 310), kRed);

  // Pressed while held, normal again after the click.
  harness::MovePointer(210, 310);
  harness::LeftButton(true);
  harness::PumpUntilIdle();
  EXPECT_EQ(harness::DisplayColour(220, 310), kGreen);
  harness::LeftButton(false);
  harness::PumpUntilIdle();
  EXPECT_EQ(harness::DisplayColour(220, 310), kRed);
  EXPECT_EQ(Codes(*button).back(), 14u);

  // The check state shows the highlighted picture.
  button->SetCheckState(1);
  // The test asks for the repaint itself, so it does not depend on SetCheckState causing one.
  InvalidateRect(button->pushButton, nullptr, TRUE);
  harness::PumpUntilIdle();
  EXPECT_EQ(harness::DisplayColour(220, 310), kBlue);
}

TEST_F(BitmapButtonTest, CaptionIsDrawnOverThePictureWithAShadow) {
  AddFourState(13, 200, 300);
  auto button = std::make_unique<BitmapButton>();
  ASSERT_EQ(button->fourState.LoadFourStateSet(13), 1);
  button->SetCaption("MM", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, 0, nullptr, RGB(255, 255, 255));
  ASSERT_TRUE(Create(*button, "", 0, 0));
  // One copy of the display serves all three counts, so they describe the same moment.
  velmor::testing::DisplayImage shown = velmor::testing::ReadDisplay();
  int white = 0, black = 0, red = 0;
  // Covers the button's 40 x 20 = 800 pixels. The limits are loose lower bounds, because the exact
  // glyph shapes depend on the font: some white text, some black shadow, and more than half of the
  // picture still red.
  for (int y = 300; y < 320; ++y)
    for (int x = 200; x < 240; ++x) {
      COLORREF c = shown.At(x, y);
      white += c == RGB(255, 255, 255) ? 1 : 0;
      black += c == RGB(0, 0, 0) ? 1 : 0;
      red += c == kRed ? 1 : 0;
    }
  EXPECT_GT(white, 10);
  EXPECT_GT(black, 5);
  EXPECT_GT(red, 400) << "the picture stays around the caption";
}

TEST_F(BitmapButtonTest, MissingPressedPictureDrawsTheNormalOne) {
  AddFourState(11, 200, 300, false);
  auto button = std::make_unique<BitmapButton>();
  ASSERT_EQ(button->fourState.LoadFourStateSet(11), 1);
  ASSERT_TRUE(Create(*button, "", 0, 0));
  harness::MovePointer(210, 310);
  harness::LeftButton(true);
  harness::PumpUntilIdle();
  EXPECT_EQ(harness::DisplayColour(220, 310), kRed);
  // Let go before the test ends, so the simulated mouse button is not still down when the next
  // test starts.
  harness::LeftButton(false);
  harness::PumpUntilIdle();
}

TEST_F(BitmapButtonTest, HoverImageComesAndGoesBackToTheStateDrawnLast) {
  AddFourState(12, 200, 300);
  auto button = std::make_unique<BitmapButton>();
  ASSERT_EQ(button->fourState.LoadFourStateSet(12), 1);
  button->SetMode(kModeHoverImage);
  ASSERT_TRUE(Create(*button, "", 0, 0));
  harness::MovePointer(210, 310);
  harness::PumpUntilIdle();
  EXPECT_EQ(button->hovering, 1u);
  EXPECT_EQ(harness::DisplayColour(220, 310), kBlue);
  harness::MovePointer(600, 460);
  // A hover ends on a timer tick and not on the pointer's move, so the test waits for the flag; an
  // idle queue alone would not prove that the tick had come.
  EXPECT_TRUE(harness::PumpUntil([&] { return button->hovering == 0; }));
  EXPECT_EQ(harness::DisplayColour(220, 310), kRed);

  // Disabled, the button shows its disabled picture; a hover that ends puts
  // that picture back, not the normal one. (The pointer is off the button, so
  // the move is sent directly; the next tick ends the hover.)
  EnableWindow(button->pushButton, FALSE);
  harness::PumpUntilIdle();
  EXPECT_EQ(harness::DisplayColour(220, 310), kYellow);
  // This remembered state is what the end of the hover draws again.
  EXPECT_EQ(button->lastState, static_cast<uint32_t>(kStateDisabled));
  // SendMessageA returns only after the button has handled the move, so the next two checks need
  // no pumping. The point (5, 5) is in the button's own coordinates.
  SendMessageA(button->pushButton, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(button->hovering, 1u);
  EXPECT_EQ(harness::DisplayColour(220, 310), kBlue);
  EXPECT_TRUE(harness::PumpUntil([&] { return button->hovering == 0; }));
  EXPECT_EQ(harness::DisplayColour(220, 310), kYellow);
}

TEST_F(BitmapButtonTest, AutoRepeatNotifiesWhileHeldAndKeepsHoveringOffTheButton) {
  auto button = std::make_unique<BitmapButton>();
  button->SetMode(kModeAutoRepeat);
  ASSERT_TRUE(Create(*button, "+", 100, 100));
  harness::MovePointer(140, 112);
  harness::LeftButton(true);
  // Counts the notes with code 19, the one sent again and again while the button is held.
  auto repeats = [&] {
    int n = 0;
    for (WPARAM c : Codes(*button)) n += c == 19 ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(harness::PumpUntil([&] { return repeats() >= 3; })) << "one every 10 ms tick while held";
  std::vector<WPARAM> codes = Codes(*button);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 17u);
  EXPECT_EQ(button->hovering, 1u);

  // Off the button with the mouse button still down: hovering, no repeats.
  harness::MovePointer(400, 400);
  harness::PumpUntilIdle();
  // Taken after the queue is idle, so repeats posted before the pointer left are already counted
  // and cannot look like new ones.
  size_t before = Codes(*button).size();
  harness::PumpPastTimer(BitmapButton::kHoverTimerMs);  // a hover tick, off the button
  harness::PumpUntilIdle();  // and what it posted
  EXPECT_EQ(button->hovering, 1u);
  EXPECT_EQ(Codes(*button).size(), before);
  // The release ends the hover that the held mouse button had kept alive away from the button.
  harness::LeftButton(false);
  EXPECT_TRUE(harness::PumpUntil([&] { return button->hovering == 0; }));
}

TEST_F(BitmapButtonTest, ClickAnimationPlaysEveryFrameThenNotifies) {
  files.Solid("c00.bmp", 40, 20, 255, 0, 0);
  files.Solid("c01.bmp", 40, 20, 0, 255, 0);
  files.Solid("c02.bmp", 40, 20, 0, 0, 255);
  // The record names only the first file; its three frames are c00, c01 and c02, found by counting
  // up the two digits.
  std::vector<uint8_t> image = AnimatedImage(20, 200, 300, "..\\data\\c00.bmp", 3, 5);
  ASSERT_EQ(ShellBitmapIndex().AddRecordImage(20, image.data(), static_cast<uint32_t>(image.size())), 1);
  auto button = std::make_unique<BitmapButton>();
  ASSERT_EQ(button->animated.LoadAnimatedSet(20), 1);
  button->SetMode(kModeClickAnimation);
  ASSERT_TRUE(Create(*button, "", 0, 0));
  EXPECT_EQ(harness::DisplayColour(210, 310), kRed) << "the current frame is drawn";
  harness::Click(210, 310);
  harness::PumpUntilIdle();
  EXPECT_EQ(Codes(*button).back(), 14u);
  // The index has wrapped round, 0, 1, 2 and back to 0, while the display still shows frame 2,
  // which is blue. The two therefore disagree on purpose after a click.
  EXPECT_EQ(button->animated.currentFrame, 0);
  // The last frame played stays on the screen.
  EXPECT_EQ(harness::DisplayColour(210, 310), kBlue);
}

TEST_F(BitmapButtonTest, HoverAnimationRunsOnlyWhileThePointerIsOver) {
  files.Solid("s00.bmp", 40, 20, 255, 0, 0);
  files.Solid("s01.bmp", 40, 20, 0, 255, 0);
  std::vector<uint8_t> image = AnimatedImage(21, 200, 300, "..\\data\\s00.bmp", 2, 5);
  ASSERT_EQ(ShellBitmapIndex().AddRecordImage(21, image.data(), static_cast<uint32_t>(image.size())), 1);
  auto button = std::make_unique<BitmapButton>();
  ASSERT_EQ(button->animated.LoadAnimatedSet(21), 1);
  button->SetMode(kModeHoverAnimation);
  ASSERT_TRUE(Create(*button, "", 0, 0));
  harness::MovePointer(210, 310);
  EXPECT_TRUE(harness::PumpUntil([&] { return button->hovering == 1; }));
  EXPECT_GE(velmor::testing::RunningTimerEvents(), 1u) << "the frame timer runs";
  // The frame timer's thread advances the frame: read it as that thread writes it.
  auto frameNow = [&] { return std::atomic_ref<int32_t>(button->animated.currentFrame).load(); };
  EXPECT_TRUE(harness::PumpUntil([&] { return frameNow() != 0; })) << "frames advance";
  harness::MovePointer(600, 460);
  EXPECT_TRUE(harness::PumpUntil([&] { return button->hovering == 0; }));
  // Leaving the button must stop the timer event itself and not merely hide its effect.
  EXPECT_EQ(velmor::testing::RunningTimerEvents(), 0u);
  int32_t frame = frameNow();
  // Leaves time for a late tick to show itself; the frame must be the same before and after.
  harness::AwaitTimerEventTicks();
  EXPECT_EQ(frameNow(), frame) << "stopped with the hover";
}

TEST_F(BitmapButtonTest, ButtonColoursAnswerTheColourMessage) {
  auto button = std::make_unique<BitmapButton>();
  ASSERT_TRUE(Create(*button, "Ok", 100, 100));
  button->SetColours(RGB(10, 20, 30), RGB(200, 100, 50));
  HDC dc = GetDC(button->pushButton);
  // Sends the container the message a button sends its parent before painting. The handler sets
  // both colours on the given device context and returns the brush for the background, here the
  // one the button keeps.
  LRESULT first = SendMessageA(button->container.GetWindow(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(button->pushButton));
  EXPECT_NE(first, 0);
  EXPECT_EQ(reinterpret_cast<HBRUSH>(first), button->backgroundBrush);
  EXPECT_EQ(GetTextColor(dc), RGB(10, 20, 30));
  EXPECT_EQ(GetBkColor(dc), RGB(200, 100, 50));
  ReleaseDC(button->pushButton, dc);
}

}  // namespace
