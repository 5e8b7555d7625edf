// The shared fake DirectDraw objects behave as the tests that stand on them
// assume: scripted results in order, offered interfaces, surfaces made from
// their description, and guard bytes that notice a stray write.
#include "fake_ddraw.h"

#include <gtest/gtest.h>

namespace {

using fakedd::CallLog;
using fakedd::FakeDirectDraw;
using fakedd::FakePalette;
using fakedd::FakeSurface;
using fakedd::SurfaceFormat;

// Drives the fakes through DirectDraw calls, then checks the returned codes and the state the
// fakes expose to a test, such as call counts, a reference count and the list of created surfaces.
// Every test builds its own fakes, so nothing carries over from one to the next. Results are
// scripted under a method's name, as with "Flip" and "CreateSurface". The last test uses no
// interface call and writes straight through the pixel pointer.
TEST(FakeDirectDraw, QueuedResultsComeFirstThenTheStandingOne) {
  CallLog log;
  FakeSurface s(&log, "front");
  s.results.Set("Flip", DDERR_GENERIC);
  // Queued after the standing result was set, yet used first: the first two flips take these and
  // the third falls back to DDERR_GENERIC.
  s.results.Queue("Flip", {DDERR_SURFACELOST, DD_OK});
  EXPECT_EQ(s.Flip(nullptr, 0), DDERR_SURFACELOST);
  EXPECT_EQ(s.Flip(nullptr, 0), DD_OK);
  EXPECT_EQ(s.Flip(nullptr, 0), DDERR_GENERIC);
  s.results.Set("Flip", DD_OK);
  EXPECT_EQ(s.Flip(nullptr, 0), DD_OK);
  EXPECT_EQ(log.Count("front.Flip"), 4);
  EXPECT_EQ(s.Calls("Flip"), 4);
  // The four flips gave lost, OK, generic error, OK, so failed calls are logged too but only two
  // count as successes.
  EXPECT_EQ(s.Successes("Flip"), 2);
}

TEST(FakeDirectDraw, QueryInterfaceHandsOutItselfAndWhatATestOffers) {
  FakeDirectDraw dd;
  FakePalette extra;  // stands for any other interface, e.g. a fake Direct3D
  const IID other = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
  dd.Offer(other, &extra);
  void* out = reinterpret_cast<void*>(1);
  ASSERT_EQ(dd.QueryInterface(IID_IDirectDraw, &out), DD_OK);
  EXPECT_EQ(out, static_cast<IDirectDraw*>(&dd));
  ASSERT_EQ(dd.QueryInterface(other, &out), DD_OK);
  EXPECT_EQ(out, static_cast<IDirectDrawPalette*>(&extra));
  EXPECT_EQ(extra.refs, 2u) << "handed out with a reference of its own";
  // out still holds the palette here, so the null check below proves that a refused query clears
  // it.
  EXPECT_EQ(dd.QueryInterface(IID_IDirectDrawSurface, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(FakeDirectDraw, CreateSurfaceMakesTheDescribedSurfaceAndAFlipChain) {
  FakeDirectDraw dd;
  ASSERT_EQ(dd.SetDisplayMode(320, 200, 8), DD_OK);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  d.dwBackBufferCount = 1;
  IDirectDrawSurface* primary = nullptr;
  ASSERT_EQ(dd.CreateSurface(&d, &primary, nullptr), DD_OK);
  DDSCAPS back{DDSCAPS_BACKBUFFER};
  IDirectDrawSurface* backBuffer = nullptr;
  ASSERT_EQ(primary->GetAttachedSurface(&back, &backBuffer), DD_OK);
  DDSURFACEDESC got{};
  got.dwSize = sizeof got;
  ASSERT_EQ(backBuffer->Lock(nullptr, &got, DDLOCK_WAIT, nullptr), DD_OK);
  // The description named no size or format, so these values can only come from SetDisplayMode.
  EXPECT_EQ(got.dwWidth, 320u);
  EXPECT_EQ(got.dwHeight, 200u);
  EXPECT_EQ(got.ddpfPixelFormat.dwRGBBitCount, 8u);
  backBuffer->Unlock(got.lpSurface);

  // A 16-bit texture, as a Direct3D driver asks for one.
  d = DDSURFACEDESC{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  d.dwWidth = 16;
  d.dwHeight = 8;
  d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  d.ddpfPixelFormat.dwFlags = DDPF_RGB;
  d.ddpfPixelFormat.dwRGBBitCount = 16;
  d.ddpfPixelFormat.dwRBitMask = 0xF800;
  d.ddpfPixelFormat.dwGBitMask = 0x07E0;
  d.ddpfPixelFormat.dwBBitMask = 0x001F;
  IDirectDrawSurface* texture = nullptr;
  ASSERT_EQ(dd.CreateSurface(&d, &texture, nullptr), DD_OK);
  FakeSurface* made = dd.created.back().get();
  EXPECT_EQ(texture, static_cast<IDirectDrawSurface*>(made));
  // 16 pixels of 2 bytes each.
  EXPECT_EQ(made->Pitch(), 32);
  EXPECT_EQ(made->caps.dwCaps, DWORD(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY));

  // The same description succeeded just above, so only the scripted result can make this call
  // fail.
  dd.results.Set("CreateSurface", DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(dd.CreateSurface(&d, &texture, nullptr), DDERR_OUTOFVIDEOMEMORY);
}

TEST(FakeDirectDraw, GuardBytesNoticeAWriteJustOutsideThePixels) {
  for (int offset : {-1, 0}) {
    FakeSurface s(SurfaceFormat::Rgb565(4, 3));
    EXPECT_TRUE(s.GuardsIntact());
    // Offset -1 picks the byte before the first pixel, and 0 the first byte past the three rows.
    // Writing zero is noticed only because the guard bytes there are not zero.
    uint8_t* p = s.Pixels() + (offset < 0 ? -1 : s.Pitch() * 3);
    *p = 0;
    EXPECT_FALSE(s.GuardsIntact()) << offset;
  }
}

}  // namespace
