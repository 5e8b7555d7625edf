// The render client's window against a fake DirectDraw object: every step of
// taking the display that fails is named, with its result, and nothing of
// the display is left taken.
#include "screen.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_ddraw.h"

namespace {

using fakedd::CallLog;
using fakedd::FakeDirectDraw;

// Open stops at the first failing step and describes it with the result in hexadecimal;
// DDERR_GENERIC is 0x80004005.
TEST(RenderClientScreen, EachFailingStepOfTakingTheDisplayIsNamed) {
  const struct {
    const char* method;
    const char* step;
  } cases[] = {
      {"SetCooperativeLevel", "taking the display (SetCooperativeLevel) failed (0x80004005)"},
      {"SetDisplayMode", "setting the 640 x 480 x 8 mode (SetDisplayMode) failed (0x80004005)"},
      {"CreateSurface", "making the flip chain (CreateSurface) failed (0x80004005)"},
  };
  for (const auto& c : cases) {
    CallLog log;
    FakeDirectDraw dd(&log);
    dd.results.Set(c.method, DDERR_GENERIC);
    renderclient::Screen screen;
    std::string why;
    EXPECT_FALSE(screen.Open(&dd, 8, &why)) << c.method;
    EXPECT_EQ(why, c.step);
    // Close has to work after a failed Open, however far that got. The last cooperative level must
    // be DDSCL_NORMAL even when SetCooperativeLevel was itself the failing step.
    screen.Close(&dd);
    ASSERT_FALSE(dd.levels.empty());
    EXPECT_EQ(dd.levels.back().second, DWORD(DDSCL_NORMAL)) << c.method << ": the display is given back";
  }
}

// Here the surface is created and only the search for its back buffer fails, with DDERR_NOTFOUND
// (0x887600FF). Open then holds a primary surface that must be released exactly once by the time
// Close returns.
TEST(RenderClientScreen, AChainWithoutABackBufferIsRefused) {
  FakeDirectDraw dd;
  fakedd::FakeSurface primary(fakedd::SurfaceFormat::Indexed8(640, 480));
  dd.primary = &primary;  // handed out without a back buffer
  renderclient::Screen screen;
  std::string why;
  EXPECT_FALSE(screen.Open(&dd, 8, &why));
  EXPECT_EQ(why, "finding the back buffer (GetAttachedSurface) failed (0x887600FF)");
  screen.Close(&dd);
  EXPECT_EQ(primary.Calls("Release"), 1) << "the primary surface is released";
}

TEST(RenderClientScreen, SixteenBitFramesGetASixteenBitDisplay) {
  FakeDirectDraw dd;
  renderclient::Screen screen;
  std::string why;
  ASSERT_TRUE(screen.Open(&dd, 16, &why)) << why;
  EXPECT_EQ(dd.modeBpp, 16u);
  screen.Close(&dd);
  // The same Screen is opened again after Close, so nothing of the first opening may get in the
  // way, and the message must carry the depth asked for, 16.
  dd.results.Set("SetDisplayMode", DDERR_GENERIC);
  EXPECT_FALSE(screen.Open(&dd, 16, &why));
  EXPECT_EQ(why, "setting the 640 x 480 x 16 mode (SetDisplayMode) failed (0x80004005)");
  screen.Close(&dd);
}

TEST(RenderClientScreen, FramesAreCopiedCentredAndFlipped) {
  FakeDirectDraw dd;
  renderclient::Screen screen;
  std::string why;
  ASSERT_TRUE(screen.Open(&dd, 8, &why)) << why;
  ASSERT_EQ(dd.levels.back().second, DWORD(DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
  EXPECT_EQ(dd.modeW, 640u);
  EXPECT_EQ(dd.modeBpp, 8u);
  fakedd::FakeSurface* primary = dd.created.at(0).get();
  fakedd::FakeSurface* back = primary->attachedSurface;
  ASSERT_NE(back, nullptr);
  fakedd::FakeSurface frame(320, 200);
  // The windows of the cases before posted their WM_QUIT when they went.
  MSG pending;
  // WM_QUIT waits in the thread's queue rather than with a window, so it outlives the screens
  // closed earlier. The loop removes each one before Present runs.
  while (PeekMessageA(&pending, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  EXPECT_TRUE(screen.Present(&frame, 320, 200));
  EXPECT_EQ(back->bltSource, &frame);
  // Centred on the 640 x 480 display: (640 - 320) / 2 = 160 across and (480 - 200) / 2 = 140 down.
  EXPECT_EQ(back->bltX, 160u);
  EXPECT_EQ(back->bltY, 140u);
  EXPECT_EQ(primary->Calls("Flip"), 1);
  screen.Close(&dd);
}

}  // namespace
