// The display manager against a fake DirectDraw: the cooperative level, the
// mode, the flip chain, flips, lost surfaces and failures at every step.
#include "display_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_ddraw.h"
#include "velmor_testing/display.h"
#include "velmor_testing/faults.h"
#include "windows.h"

namespace {

using fakedd::CallLog;
using fakedd::FakeDirectDraw;
using fakedd::FakeSurface;

// No window stands behind this value. The tests hand it to Create and compare it with the
// manager's window field and with the handle the fake received.
HWND TestWindow() { return reinterpret_cast<HWND>(0x1234); }

// A manager that holds fakes: created, exclusive, in mode, with its chain.
class DisplayManagerTest : public ::testing::Test {
 protected:
  // The log comes first because the fakes below keep its address: members are built in this order
  // and destroyed in reverse, so the log outlives them.
  CallLog log;
  FakeDirectDraw dd{&log};
  FakeSurface front{&log, "front"};
  FakeSurface back{&log, "back"};

  // The fakes are linked so that the created primary surface is front and the surface attached to
  // it is back, which is the pair CreateSurfaces should end up with.
  void SetUp() override {
    dd.primary = &front;
    front.attachedSurface = &back;
  }

  // The manager is handed the fake before Create, so Create uses it again.
  void Prepare(DisplayManager& m, bool exclusive, bool withSurfaces) {
    m.directDraw = &dd;
    // An ASSERT inside a helper returns from the helper only. A failed Create is reported, but the
    // calling test still runs on.
    ASSERT_EQ(m.Create(TestWindow(), exclusive ? 1 : 0), 1);
    if (withSurfaces) {
      ASSERT_EQ(m.CreateSurfaces(), 1);
    }
    // Calls made during setup are dropped, so a test can compare the whole log with what it caused
    // itself. The levels recorded in the fake are kept; a test that counts them clears them on its
    // own.
    log.calls.clear();
  }
};

TEST_F(DisplayManagerTest, ConstructionZeroesAllButTheGdiFlag) {
  DisplayManager m;
  EXPECT_EQ(m.directDraw, nullptr);
  EXPECT_EQ(m.front, nullptr);
  EXPECT_EQ(m.back, nullptr);
  EXPECT_EQ(m.window, nullptr);
  EXPECT_EQ(m.exclusive, 0u);
  // The GDI surface counts as showing until a flip puts it behind. That is why a first
  // HideGdiSurface has to flip and a first ShowGdiSurface does not.
  EXPECT_EQ(m.gdiVisible, 1u);
  EXPECT_EQ(m.surfacesReady, 0u);
  // The four bytes are joined with OR, so one comparison fails if any of them is not zero.
  for (const PALETTEENTRY& e : m.paletteEntries) EXPECT_EQ(e.peRed | e.peGreen | e.peBlue | e.peFlags, 0);
}

TEST_F(DisplayManagerTest, CreateSetsTheCooperativeLevel) {
  struct Case {
    int exclusive;
    DWORD level;
  } cases[] = {{1, 0x15}, {0, 0x8}};
  for (const Case& c : cases) {
    // The fake is shared by both rows. Without this the second row would find two recorded levels
    // and the size check would fail.
    dd.levels.clear();
    DisplayManager m;
    m.directDraw = &dd;
    EXPECT_EQ(m.Create(TestWindow(), c.exclusive), 1);
    ASSERT_EQ(dd.levels.size(), 1u);
    EXPECT_EQ(dd.levels[0].first, TestWindow());
    EXPECT_EQ(dd.levels[0].second, c.level);
    EXPECT_EQ(m.window, TestWindow());
    EXPECT_EQ(m.exclusive, static_cast<uint32_t>(c.exclusive));
    m.directDraw = nullptr;  // not the manager's to release here
  }
}

TEST_F(DisplayManagerTest, CreateFailsWhenNoDirectDrawObjectCanBeMade) {
  // No fake is handed over in this test, so Create has to make its own object, and that is the
  // call made to fail.
  velmor::testing::FailCall("DirectDrawCreate", 1, DDERR_GENERIC);
  DisplayManager m;
  EXPECT_EQ(m.Create(TestWindow(), 1), 0);
  EXPECT_EQ(m.directDraw, nullptr);
  EXPECT_EQ(m.window, nullptr);
  // The failure is set outside the fixture, so it is cleared here to keep it from reaching a later
  // test.
  velmor::testing::ClearFailures();
}

TEST_F(DisplayManagerTest, RefusedCooperativeLevelKeepsNoWindow) {
  dd.results.Set("SetCooperativeLevel", DDERR_GENERIC);
  DisplayManager m;
  m.directDraw = &dd;
  EXPECT_EQ(m.Create(TestWindow(), 1), 0);
  // The window is kept only once the level is accepted. After a refusal the manager must not look
  // as if it were attached to a window.
  EXPECT_EQ(m.window, nullptr);
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, SetModeNeedsTheExclusiveLevel) {
  {
    DisplayManager m;
    Prepare(m, false, false);
    EXPECT_EQ(m.SetMode(640, 480, 8), 0);
    // Without the exclusive level the request is turned down before it reaches DirectDraw, so
    // nothing is logged and the stored mode stays zero.
    EXPECT_EQ(log.Count("dd.SetDisplayMode"), 0);
    EXPECT_EQ(m.width | m.height | m.bitsPerPixel, 0u);
    m.directDraw = nullptr;
  }
  {
    DisplayManager m;
    Prepare(m, true, false);
    // One manager goes through refusal and success. The refused call leaves width, height and
    // depth at zero, and the same request then succeeds, so a failure does not block a later try.
    dd.results.Set("SetDisplayMode", DDERR_GENERIC);
    EXPECT_EQ(m.SetMode(640, 480, 8), 0);
    EXPECT_EQ(m.width | m.height | m.bitsPerPixel, 0u);
    dd.results.Set("SetDisplayMode", DD_OK);
    EXPECT_EQ(m.SetMode(640, 480, 8), 1);
    EXPECT_EQ(dd.modeW, 640u);
    EXPECT_EQ(dd.modeH, 480u);
    EXPECT_EQ(dd.modeBpp, 8u);
    EXPECT_EQ(m.width, 640u);
    EXPECT_EQ(m.height, 480u);
    EXPECT_EQ(m.bitsPerPixel, 8u);
    m.directDraw = nullptr;
  }
}

TEST_F(DisplayManagerTest, CreateSurfacesAsksForThePrimaryFlipChain) {
  DisplayManager m;
  Prepare(m, true, false);
  EXPECT_EQ(m.CreateSurfaces(), 1);
  // The fake keeps its own copy of the descriptor, so the fields can be read after CreateSurfaces
  // has returned.
  EXPECT_EQ(dd.desc.dwSize, sizeof(DDSURFACEDESC));
  EXPECT_EQ(dd.desc.dwFlags, 0x21u);
  EXPECT_EQ(dd.desc.ddsCaps.dwCaps, 0x218u);
  EXPECT_EQ(dd.desc.dwBackBufferCount, 1u);
  EXPECT_EQ(front.attachedCaps, 4u);
  EXPECT_EQ(m.front, &front);
  EXPECT_EQ(m.back, &back);
  EXPECT_EQ(m.HasSurfaces(), 1u);

  // Released back first, then front.
  log.calls.clear();
  EXPECT_EQ(m.ReleaseSurfaces(), 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"back.Release", "front.Release"}));
  EXPECT_EQ(m.HasSurfaces(), 0u);
  EXPECT_EQ(m.front, nullptr);
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, CreateSurfacesFailures) {
  {
    DisplayManager m;
    Prepare(m, true, false);
    dd.results.Set("CreateSurface", DDERR_OUTOFMEMORY);
    EXPECT_EQ(m.CreateSurfaces(), 0);
    EXPECT_EQ(m.HasSurfaces(), 0u);
    m.directDraw = nullptr;
  }
  // The result set above belongs to the shared fake and stays in force, so creation has to be
  // allowed again before the next step can be tested.
  dd.results.Set("CreateSurface", DD_OK);
  {
    DisplayManager m;
    Prepare(m, true, false);
    // The primary is created but its back surface cannot be fetched. Such a half-built chain must
    // not count as ready, and ReleaseSurfaces has to cope with a null back pointer.
    front.results.Set("GetAttachedSurface", DDERR_GENERIC);
    EXPECT_EQ(m.CreateSurfaces(), 0);
    EXPECT_EQ(m.HasSurfaces(), 0u);
    EXPECT_EQ(m.back, nullptr);
    m.ReleaseSurfaces();
    m.directDraw = nullptr;
  }
}

TEST_F(DisplayManagerTest, FlipResults) {
  // Only a lost surface leads to a restore, and only a failed restore gives 0. The last row
  // matters to callers: another flip error still returns 1, so the result alone does not tell that
  // the screens changed places. The unchanged gdiVisible does.
  struct Case {
    HRESULT flip;
    HRESULT restore;
    int result;
    uint32_t gdiVisibleAfter;
    int restores;
  } cases[] = {
      {DD_OK, DD_OK, 1, 0, 0},
      {DDERR_SURFACELOST, DD_OK, 1, 1, 1},
      {DDERR_SURFACELOST, DDERR_SURFACELOST, 0, 1, 1},
      {DDERR_GENERIC, DD_OK, 1, 1, 0},
  };
  for (const Case& c : cases) {
    // Each row needs a new manager, because gdiVisible must start at 1 for the expected values to
    // hold.
    DisplayManager m;
    Prepare(m, true, true);
    front.results.Queue("Flip", {c.flip});
    front.results.Set("Restore", c.restore);
    EXPECT_EQ(m.Flip(), c.result) << std::hex << c.flip;
    EXPECT_EQ(m.gdiVisible, c.gdiVisibleAfter) << std::hex << c.flip;
    EXPECT_EQ(log.Count("front.Restore"), c.restores) << std::hex << c.flip;
    // The fake starts this field with a pointer that is not null, so null here proves that the
    // manager passed null.
    EXPECT_EQ(front.flipOverride, nullptr);
    EXPECT_EQ(front.flipFlags, static_cast<DWORD>(DDFLIP_WAIT));
    m.ReleaseSurfaces();
    m.directDraw = nullptr;
  }
}

TEST_F(DisplayManagerTest, LostSurfaceIsRestoredAndTheNextFlipFlips) {
  DisplayManager m;
  Prepare(m, true, true);
  // The first call only restores: it returns 1 with gdiVisible still 1. The second call does the
  // real flip and takes the flag to 0, which makes two flips and one restore in the log.
  front.results.Queue("Flip", {DDERR_SURFACELOST, DD_OK});
  EXPECT_EQ(m.Flip(), 1);
  EXPECT_EQ(m.gdiVisible, 1u);
  EXPECT_EQ(m.Flip(), 1);
  EXPECT_EQ(m.gdiVisible, 0u);
  EXPECT_EQ(log.Count("front.Flip"), 2);
  EXPECT_EQ(log.Count("front.Restore"), 1);
  m.ReleaseSurfaces();
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, FlipWithoutAChainDoesNothing) {
  DisplayManager m;
  Prepare(m, false, false);
  // With no chain the result is 0, unlike a plain flip error, and the flag keeps its starting
  // value.
  EXPECT_EQ(m.Flip(), 0);
  EXPECT_EQ(m.gdiVisible, 1u);
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, ShowAndHideFlipOnlyWhenNeeded) {
  DisplayManager m;
  Prepare(m, true, true);
  EXPECT_EQ(m.ShowGdiSurface(), 1);  // already visible
  EXPECT_EQ(log.Count("front.Flip"), 0);
  EXPECT_EQ(m.HideGdiSurface(), 1);
  EXPECT_EQ(m.HideGdiSurface(), 1);
  // Two hides cost one flip, since the second finds the flag already at 0. The two shows below add
  // one more, giving 2.
  EXPECT_EQ(log.Count("front.Flip"), 1);
  EXPECT_EQ(m.gdiVisible, 0u);
  EXPECT_EQ(m.ShowGdiSurface(), 1);
  EXPECT_EQ(m.ShowGdiSurface(), 1);
  EXPECT_EQ(log.Count("front.Flip"), 2);
  EXPECT_EQ(m.gdiVisible, 1u);

  // A failed restore reaches the caller.
  m.HideGdiSurface();
  front.results.Queue("Flip", {DDERR_SURFACELOST});
  front.results.Set("Restore", DDERR_GENERIC);
  EXPECT_EQ(m.ShowGdiSurface(), 0);
  EXPECT_EQ(m.gdiVisible, 0u);
  m.ReleaseSurfaces();
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, ShowAndHideNeverFlipOutsideTheExclusiveLevel) {
  DisplayManager m;
  Prepare(m, false, true);
  // The flag is set by hand before each call so that a flip would be due. With surfaces present,
  // the missing exclusive level is the only reason left not to flip.
  m.gdiVisible = 0;
  EXPECT_EQ(m.ShowGdiSurface(), 1);
  m.gdiVisible = 1;
  EXPECT_EQ(m.HideGdiSurface(), 1);
  EXPECT_EQ(log.Count("front.Flip"), 0);
  m.ReleaseSurfaces();
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, CopyFrontToBackCopiesTheWholeScreen) {
  DisplayManager m;
  Prepare(m, true, true);
  m.CopyFrontToBack();
  EXPECT_EQ(log.Count("back.BltFast"), 1);
  EXPECT_EQ(back.bltX, 0u);
  EXPECT_EQ(back.bltY, 0u);
  EXPECT_EQ(back.bltSource, &front);
  EXPECT_EQ(back.bltRect.left, 0);
  EXPECT_EQ(back.bltRect.top, 0);
  // SetMode was not called in this test, so the 640 by 480 rectangle does not depend on a stored
  // mode.
  EXPECT_EQ(back.bltRect.right, 640);
  EXPECT_EQ(back.bltRect.bottom, 480);
  EXPECT_EQ(back.bltFlags, 0x10u);
  m.ReleaseSurfaces();
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, SettleAfterDialogCopiesThenHidesTheGdiSurface) {
  DisplayManager m;
  Prepare(m, true, true);
  m.SettleAfterDialog();
  // The copy has to come before the flip: the back surface then holds the same picture as the
  // front, and the screen looks unchanged when they swap.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"back.BltFast", "front.Flip"}));
  EXPECT_EQ(m.gdiVisible, 0u);
  log.calls.clear();
  m.SettleAfterDialog();  // GDI surface already behind: nothing
  EXPECT_TRUE(log.calls.empty());
  m.ReleaseSurfaces();
  m.directDraw = nullptr;
}

TEST_F(DisplayManagerTest, DestructionReleasesInOrderAndLeavesTheExclusiveLevel) {
  {
    DisplayManager m;
    Prepare(m, true, true);
    // The level set by Prepare is dropped, so the single entry checked below comes from the
    // destructor.
    dd.levels.clear();
  }
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"back.Release", "front.Release", "dd.SetCooperativeLevel", "dd.Release"}));
  ASSERT_EQ(dd.levels.size(), 1u);
  EXPECT_EQ(dd.levels[0].first, TestWindow());
  EXPECT_EQ(dd.levels[0].second, static_cast<DWORD>(DDSCL_NORMAL));

  log.calls.clear();
  {
    DisplayManager m;
    Prepare(m, false, false);
  }
  // A manager that was never exclusive has no level to give back and no surfaces, so only the
  // object itself is released.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"dd.Release"}));
}

}  // namespace

namespace {

// The manager on the platform's own exclusive display: another program
// taking the display loses the chain; the manager restores it on a flip.
TEST(DisplayManagerOnThePlatform, LostChainIsRestoredByTheNextFlip) {
  WNDCLASSEXA wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "DisplayManagerTestWindow";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                              wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  {
    // The inner scope ends the manager before DestroyWindow, since its destructor still passes the
    // window to SetCooperativeLevel.
    DisplayManager m;
    ASSERT_EQ(m.Create(hwnd, 1), 1);
    ASSERT_EQ(m.SetMode(640, 480, 8), 1);
    ASSERT_EQ(m.CreateSurfaces(), 1);
    EXPECT_EQ(m.Flip(), 1);
    EXPECT_EQ(m.gdiVisible, 0u);

    velmor::testing::TakeDisplay();
    EXPECT_EQ(m.Flip(), 0) << "the chain cannot come back while the display is taken";
    // The failed flip leaves the flag as the last good flip set it. It must not swing to 1, or the
    // next ShowGdiSurface would skip its flip.
    EXPECT_EQ(m.gdiVisible, 0u);
    velmor::testing::GiveBackDisplay();
    EXPECT_EQ(m.Flip(), 1) << "restored, not flipped";
    EXPECT_EQ(m.gdiVisible, 0u);
    // The flip above was used up by the restore, so the flag is still 0 and this call makes the
    // swap itself.
    EXPECT_EQ(m.ShowGdiSurface(), 1);
    EXPECT_EQ(m.gdiVisible, 1u);
  }
  DestroyWindow(hwnd);
}

}  // namespace
