// The exclusive display: cooperative levels, modes, the primary flip chain,
// lost surfaces and their restoration, palettes on the primary, and the
// GDI surface staying where it was when the chain was made.
#include <gtest/gtest.h>

#include <functional>

#include "velmor_testing/backend.h"
#include "velmor_testing/display.h"
#include "windows.h"
#include "ddraw.h"

namespace {

// Runs the exclusive display through its states with a real full-screen window and checks what
// appears on the screen. DisplayTest makes the window and the DirectDraw object; a test then
// usually calls OpenChain for the mode, the front surface and its back buffer, fills them with one
// value each and asks the velmor::testing helpers what is shown. Those helpers also take the
// display away and give it back, which is state outside the fixture, so TearDown restores it
// before releasing the chain, the object and finally the window.
LRESULT CALLBACK Quiet(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Answering these two messages here keeps the default background and frame painting from
  // overwriting the pixels the tests read back.
  if (m == WM_ERASEBKGND || m == WM_NCPAINT) return 1;
  return DefWindowProcA(h, m, w, l);
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Quiet;
    wc.lpszClassName = "DisplayTestWindow";
    // The result is not checked because TearDown leaves the class registered: from the second test
    // on, the name is already taken and the window can still be created from it.
    RegisterClassExA(&wc);
    window = CreateWindowExA(0, "DisplayTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
  }
  void TearDown() override {
    // Comes first so that a test which stopped between TakeDisplay and GiveBackDisplay does not
    // leave the display taken for the next one.
    velmor::testing::GiveBackDisplay();
    if (back != nullptr) back->Release();
    if (front != nullptr) front->Release();
    if (dd != nullptr) dd->Release();
    // The window goes last, since the cooperative level set on dd refers to it.
    DestroyWindow(window);
  }
  // A failed assertion in here returns only from OpenChain; the calling test goes on, with front
  // or back possibly still null.
  void OpenChain(DWORD bpp = 8) {
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_NOWINDOWCHANGES), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, bpp), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    ASSERT_EQ(dd->CreateSurface(&d, &front, nullptr), DD_OK);
    DDSCAPS caps = {DDSCAPS_BACKBUFFER};
    // This hands out a reference of its own, so back needs a Release besides the one for front.
    ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
  }
  static void FillSurface(LPDIRECTDRAWSURFACE s, uint8_t value) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Writes dwWidth bytes per row, which is one byte per pixel. It therefore fits 8-bit surfaces;
    // at 16 bits it would cover half of each row.
    for (DWORD y = 0; y < d.dwHeight; ++y) memset(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, value, d.dwWidth);
    ASSERT_EQ(s->Unlock(d.lpSurface), DD_OK);
  }
  HWND window = nullptr;
  LPDIRECTDRAW dd = nullptr;
  LPDIRECTDRAWSURFACE front = nullptr, back = nullptr;
};

TEST_F(DisplayTest, ExclusiveLevelAndModes) {
  LPDIRECTDRAW other = nullptr;
  ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
  // The mode cannot change before any level has been set. The same call at the normal level,
  // further down, gives a different error.
  EXPECT_EQ(dd->SetDisplayMode(640, 480, 8), DDERR_NOCOOPERATIVELEVELSET);
  // The exclusive level needs both a window and the full-screen flag; this call lacks the first
  // and the next one the second.
  EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_NOWINDOWCHANGES), DD_OK);
  // Exclusive mode has one holder across DirectDraw objects, so the second object is refused even
  // with the same window. It can still take the normal level.
  EXPECT_EQ(other->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_EXCLUSIVEMODEALREADYSET);
  ASSERT_EQ(other->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(other->SetDisplayMode(640, 480, 8), DDERR_NOEXCLUSIVEMODE);
  struct Mode {
    DWORD w, h, bpp;
    HRESULT want;
  };
  // The order matters: 640x480x16 is the last mode accepted, and the two refusals after it must
  // leave it in place, which is why GetDisplayMode reports 16 bits below.
  for (Mode m : {Mode{640, 480, 8, DD_OK}, Mode{640, 480, 16, DD_OK}, Mode{800, 600, 8, DDERR_INVALIDMODE},
                 Mode{640, 480, 24, DDERR_INVALIDMODE}}) {
    EXPECT_EQ(dd->SetDisplayMode(m.w, m.h, m.bpp), m.want) << m.w << "x" << m.h << "x" << m.bpp;
  }
  DDSURFACEDESC mode{};
  mode.dwSize = sizeof(mode);
  ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);
  // Back to normal gives the desktop mode back.
  ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 8u);
  EXPECT_EQ(other->Release(), 0u);
}

// Traces two blocks of memory through the chain. Call them A, in front at creation, and B: A
// starts as 3 and B as 7, and each flip exchanges which of them the front and back interfaces
// refer to.
TEST_F(DisplayTest, FlipShowsTheBackBufferAndGdiStaysOnItsSurface) {
  OpenChain();
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(front->GetSurfaceDesc(&d), DD_OK);
  EXPECT_EQ(d.dwWidth, 640u);
  EXPECT_EQ(d.dwBackBufferCount, 1u);
  EXPECT_NE(d.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE, 0u);

  FillSurface(front, 3);
  FillSurface(back, 7);
  EXPECT_EQ(velmor::testing::DisplayIndex(10, 10), 3);
  unsigned before = velmor::testing::DisplayFrame();
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(velmor::testing::DisplayIndex(10, 10), 7);
  // The frame value must change with the flip; by how much is left open.
  EXPECT_NE(velmor::testing::DisplayFrame(), before);
  // GDI draws on the surface that was front at creation: now hidden.
  HDC dc = GetDC(window);
  RECT r = {0, 0, 640, 480};
  // PALETTEINDEX names the palette entry directly, so the fill stores index 9 with no colour
  // matching. No palette has been attached here.
  HBRUSH b = CreateSolidBrush(PALETTEINDEX(9));
  FillRect(dc, &r, b);
  ReleaseDC(window, dc);
  DeleteObject(b);
  EXPECT_EQ(velmor::testing::DisplayIndex(10, 10), 7);
  // The second flip puts A in front again, now holding the 9 that GDI drew while it was hidden.
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(velmor::testing::DisplayIndex(10, 10), 9);

  // Shows B again, so that FlipToGDISurface has something to undo.
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  ASSERT_EQ(dd->FlipToGDISurface(), DD_OK);  // brings the GDI surface back
  EXPECT_EQ(velmor::testing::DisplayIndex(10, 10), 9);
  ASSERT_EQ(dd->FlipToGDISurface(), DD_OK);  // already there: nothing changes
  EXPECT_EQ(velmor::testing::DisplayIndex(10, 10), 9);

  // The copy the display manager makes: front into back.
  RECT all = {0, 0, 640, 480};
  ASSERT_EQ(back->BltFast(0, 0, front, &all, DDBLTFAST_WAIT), DD_OK);
  // Flips are asked of the front surface; a back buffer refuses even though it belongs to the
  // chain.
  EXPECT_EQ(back->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
  ASSERT_EQ(back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // The back buffer is B, which held 7 until the copy, so a 9 here can only come from the front.
  EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface)[5], 9);
  // A lock on the back buffer blocks the flip of the whole chain, since the flip would move the
  // locked memory.
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);
  ASSERT_EQ(back->Unlock(nullptr), DD_OK);

  // A render client keeps the address its description gave and unlocks
  // with it after flips have moved the memory: still the same lock.
  ASSERT_EQ(back->GetSurfaceDesc(&d), DD_OK);
  void* remembered = d.lpSurface;
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  ASSERT_EQ(back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // The flip gave back the other block, so the new lock address differs from the remembered one,
  // and Unlock has to accept the old address all the same.
  EXPECT_NE(d.lpSurface, remembered);
  EXPECT_EQ(back->Unlock(remembered), DD_OK);
}

TEST_F(DisplayTest, TakenDisplayLosesTheChainUntilRestored) {
  OpenChain();
  DDSURFACEDESC od{};
  od.dwSize = sizeof(od);
  od.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  od.dwWidth = od.dwHeight = 8;
  od.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  LPDIRECTDRAWSURFACE offscreen = nullptr;
  // No pixel format is given, so the surface takes the display's. It serves as the contrast to the
  // chain: the same loss must not touch it.
  ASSERT_EQ(dd->CreateSurface(&od, &offscreen, nullptr), DD_OK);

  velmor::testing::TakeDisplay();
  EXPECT_EQ(front->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(back->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(offscreen->IsLost(), DD_OK);  // system memory is never lost
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  EXPECT_EQ(back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  // Restoring fails while the display is taken, and the chain stays lost until a later Restore
  // succeeds.
  EXPECT_EQ(front->Restore(), DDERR_WRONGMODE);  // still someone else's

  velmor::testing::GiveBackDisplay();
  // Giving the display back is not enough by itself; the client has to call Restore, and one call
  // on the front covers the back buffer too.
  ASSERT_EQ(front->Restore(), DD_OK);
  EXPECT_EQ(back->IsLost(), DD_OK);  // the whole chain comes back
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  offscreen->Release();
}

TEST_F(DisplayTest, APaletteOnThePrimaryColoursTheScreen) {
  OpenChain();
  PALETTEENTRY e[256] = {};
  e[5] = {10, 20, 30, 0};
  LPDIRECTDRAWPALETTE p = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, e, &p, nullptr), DD_OK);
  ASSERT_EQ(front->SetPalette(p), DD_OK);
  FillSurface(front, 5);
  // DisplayPixel gives the colour after the palette lookup, so index 5 reads as entry 5 and not as
  // the stored byte.
  EXPECT_EQ(velmor::testing::DisplayPixel(1, 1), RGB(10, 20, 30));
  PALETTEENTRY changed = {200, 100, 50, 0};
  // Changes one entry starting at 5. The pixels are not written again, so the new colour shows
  // that the attached palette is live and was not copied at SetPalette.
  ASSERT_EQ(p->SetEntries(0, 5, 1, &changed), DD_OK);
  EXPECT_EQ(velmor::testing::DisplayPixel(1, 1), RGB(200, 100, 50));
  DWORD caps = 0;
  p->GetCaps(&caps);
  EXPECT_NE(caps & DDPCAPS_PRIMARYSURFACE, 0u);
  // The test's own reference ends here; the surface's goes when TearDown releases front.
  EXPECT_EQ(p->Release(), 1u);  // the primary keeps its reference
}

TEST_F(DisplayTest, ChainReferencesAndASecondPrimary) {
  OpenChain();
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  LPDIRECTDRAWSURFACE second = nullptr;
  // A plain primary without back buffers is refused as well while the chain exists.
  EXPECT_EQ(dd->CreateSurface(&d, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
  // The display manager's order: back first, then front.
  EXPECT_EQ(back->Release(), 1u);  // the chain still holds it
  // Cleared so that TearDown does not release it again; the same goes for front below.
  back = nullptr;
  EXPECT_EQ(front->Release(), 0u);
  front = nullptr;
  // The same description succeeds now, which shows that releasing the front ended the chain and
  // freed the place of the primary.
  EXPECT_EQ(dd->CreateSurface(&d, &second, nullptr), DD_OK);
  second->Release();
}

}  // namespace

namespace {

TEST_F(DisplayTest, SixteenBitModeShowsGdiColoursAsFiveSixFive) {
  OpenChain(16);
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(front->GetSurfaceDesc(&d), DD_OK);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
  EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, 0x07E0u);
  // No flip has happened yet, so GDI still draws on the visible surface and the fill can be read
  // through front.
  HDC dc = GetDC(window);
  RECT r = {0, 0, 10, 10};
  HBRUSH b = CreateSolidBrush(RGB(255, 128, 0));
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(window, dc);
  ASSERT_EQ(front->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  uint16_t v;
  memcpy(&v, d.lpSurface, 2);
  front->Unlock(nullptr);
  // 255 keeps its top five bits, 31, and 128 its top six, 32, while blue is 0: together 0xFC00.
  EXPECT_EQ(v, (31 << 11) | (32 << 5));
  COLORREF shown = velmor::testing::DisplayPixel(0, 0);
  EXPECT_EQ(GetRValue(shown), 255);
  // Green lost its two low bits, and 32 of 63 widens to about 130, not 128, hence the tolerance.
  // Full red and zero blue survive exactly.
  EXPECT_NEAR(GetGValue(shown), 128, 4);
  EXPECT_EQ(GetBValue(shown), 0);
  EXPECT_EQ(velmor::testing::DisplayIndex(0, 0), -1);  // no palette indices in this mode
}

}  // namespace

namespace {

TEST_F(DisplayTest, ThreeBufferChainRotates) {
  // No display mode is set, so the chain takes the desktop's 8-bit mode, which FillSurface and
  // DisplayIndex rely on.
  ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  d.dwBackBufferCount = 2;
  ASSERT_EQ(dd->CreateSurface(&d, &front, nullptr), DD_OK);
  DDSCAPS caps = {DDSCAPS_BACKBUFFER};
  ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
  LPDIRECTDRAWSURFACE third = nullptr;
  DDSCAPS any = {0};
  // An empty caps request matches whatever is attached, so asking the back buffer this way steps
  // on to the next surface in the chain.
  ASSERT_EQ(back->GetAttachedSurface(&any, &third), DD_OK);
  FillSurface(front, 1);
  FillSurface(back, 2);
  FillSurface(third, 3);
  // Each flip shows what the back buffer held; the old front goes last.
  for (int want : {2, 3, 1, 2}) {
    // From the order 1, 2, 3 the flips give 2, 3, 1, then 3, 1, 2, then 1, 2, 3, and the fourth
    // starts the round again with 2.
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(velmor::testing::DisplayIndex(0, 0), want);
  }
  // TearDown knows only front and back, so this reference must be dropped here.
  third->Release();
}

// The platform holds the screen saver off while a program shows an exclusive
// display, whatever the program's own setting; the setting is still kept
// and still decides once the display is given back.
TEST_F(DisplayTest, TheScreenSaverIsHeldOffWhileTheDisplayIsExclusive) {
  auto setting = [](BOOL allowed) {
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, allowed, nullptr, SPIF_SENDCHANGE));
  };
  auto exclusive = [&](bool on) {
    ASSERT_EQ(dd->SetCooperativeLevel(window, on ? DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN : DDSCL_NORMAL), DD_OK);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    // The effective state, kept apart from settingAllows, which is what the program last asked
    // for.
    bool heldOff;
    bool settingAllows;
  };
  // The steps build on each other, so their order is part of the test. The saver is held off when
  // the display is exclusive or the setting forbids it: returning to the normal level with the
  // setting still FALSE leaves it held off. The last step releases dd without leaving the
  // exclusive level first, and clears it for TearDown. The setting ends as it began, allowed.
  const Step steps[] = {
      {"at start", [] {}, false, true},
      {"exclusive", [&] { exclusive(true); }, true, true},
      {"the program allows it anyway", [&] { setting(TRUE); }, true, true},
      {"the program forbids it", [&] { setting(FALSE); }, true, false},
      {"normal level, still forbidden", [&] { exclusive(false); }, true, false},
      {"allowed again", [&] { setting(TRUE); }, false, true},
      {"exclusive again", [&] { exclusive(true); }, true, true},
      {"the object goes", [&] { dd->Release(); dd = nullptr; }, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(velmor::testing::ScreenSaverHeldOff(), s.heldOff);
    EXPECT_EQ(velmor::testing::ScreenSaverActive(), s.settingAllows);
    // Starts as the opposite of the expected answer, so a call that succeeds without writing
    // anything is caught.
    BOOL active = !s.settingAllows;
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_EQ(active != FALSE, s.settingAllows);
  }
}

}  // namespace
