// Palettes: entries, bounds, and their attachment to surfaces with the
// reference counting a client relies on.
#include "ddraw_fixture.h"

namespace {

using PaletteTest = DirectDrawTest;

// Checks palettes by content and by reference count. MakeRamp gives each entry a red equal to its
// index, so a test can tell from a value which entry it came from: entry 10 is 10, 245, 5. The
// counts are read from what Release returns, so the order of the calls in each test is part of the
// check. A palette from MakeRamp belongs to the test and has to be released by it.
LPDIRECTDRAWPALETTE MakeRamp(LPDIRECTDRAW dd) {
  PALETTEENTRY e[256];
  for (int i = 0; i < 256; ++i) e[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 0};
  LPDIRECTDRAWPALETTE p = nullptr;
  EXPECT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, e, &p, nullptr), DD_OK);
  return p;
}

TEST_F(PaletteTest, EntriesRoundTripWithinBounds) {
  LPDIRECTDRAWPALETTE p = MakeRamp(dd);
  ASSERT_NE(p, nullptr);
  PALETTEENTRY got[256] = {};
  ASSERT_EQ(p->GetEntries(0, 0, 256, got), DD_OK);
  EXPECT_EQ(got[0].peRed, 0);
  EXPECT_EQ(got[0].peGreen, 255);
  EXPECT_EQ(got[255].peRed, 255);  // all 256 entries are the client's

  PALETTEENTRY two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  ASSERT_EQ(p->SetEntries(0, 254, 2, two), DD_OK);
  // Reads one entry before the two just written: 253 still has its ramp red, and 254 and 255 hold
  // the new colours.
  ASSERT_EQ(p->GetEntries(0, 253, 3, got), DD_OK);
  EXPECT_EQ(got[0].peRed, 253);
  EXPECT_EQ(got[1].peBlue, 3);
  EXPECT_EQ(got[2].peGreen, 5);

  struct Range {
    DWORD base, count;
  };
  // One entry too many, a range running off the end, an empty range starting past the end, and a
  // base whose 32-bit sum with the count wraps to 1, which a plain check of base plus count would
  // let through.
  for (Range r : {Range{0, 257}, Range{255, 2}, Range{256, 0}, Range{0xFFFFFFFF, 2}}) {
    SCOPED_TRACE(testing::Message() << r.base << "+" << r.count);
    EXPECT_EQ(p->GetEntries(0, r.base, r.count, got), DDERR_INVALIDPARAMS);
    EXPECT_EQ(p->SetEntries(0, r.base, r.count, got), DDERR_INVALIDPARAMS);
  }
  EXPECT_EQ(p->GetEntries(0, 0, 1, nullptr), DDERR_INVALIDPARAMS);

  DWORD caps = 0;
  ASSERT_EQ(p->GetCaps(&caps), DD_OK);
  EXPECT_EQ(caps & (DDPCAPS_8BIT | DDPCAPS_ALLOW256), DDPCAPS_8BIT | DDPCAPS_ALLOW256);
  EXPECT_EQ(p->Release(), 0u);
}

TEST_F(PaletteTest, CreateRefusesWhatItCannotMake) {
  PALETTEENTRY e[256] = {};
  // A non-null marker, so the check for null proves that the failed call cleared the pointer.
  LPDIRECTDRAWPALETTE p = reinterpret_cast<LPDIRECTDRAWPALETTE>(1);
  EXPECT_EQ(dd->CreatePalette(DDPCAPS_4BIT, e, &p, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dd->CreatePalette(DDPCAPS_8BIT, nullptr, &p, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dd->CreatePalette(DDPCAPS_8BIT, e, nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(PaletteTest, AttachmentHoldsOneReference) {
  LPDIRECTDRAWSURFACE s = Make(8, 8, 8);
  LPDIRECTDRAWPALETTE p = MakeRamp(dd);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(p, nullptr);

  LPDIRECTDRAWPALETTE got = reinterpret_cast<LPDIRECTDRAWPALETTE>(1);
  EXPECT_EQ(s->GetPalette(&got), DDERR_NOPALETTEATTACHED);
  EXPECT_EQ(got, nullptr);
  // Detaching is an error when nothing is attached; further down the same call succeeds.
  EXPECT_EQ(s->SetPalette(nullptr), DDERR_NOPALETTEATTACHED);

  ASSERT_EQ(s->SetPalette(p), DD_OK);
  ASSERT_EQ(s->SetPalette(p), DD_OK);  // the same palette again takes no second reference
  ASSERT_EQ(s->GetPalette(&got), DD_OK);
  EXPECT_EQ(got, p);
  // Ours, the surface's, and the one GetPalette handed out.
  EXPECT_EQ(got->Release(), 2u);

  // The surface keeps the palette alive after the client lets go of it.
  EXPECT_EQ(p->Release(), 1u);
  ASSERT_EQ(s->GetPalette(&got), DD_OK);
  PALETTEENTRY e{};
  EXPECT_EQ(got->GetEntries(0, 10, 1, &e), DD_OK);
  EXPECT_EQ(e.peRed, 10);
  EXPECT_EQ(got->Release(), 1u);

  // Replacing it releases the old one; detaching releases the new one.
  LPDIRECTDRAWPALETTE q = MakeRamp(dd);
  // The extra reference keeps q countable: 2 here, 3 once attached, 2 after our Release, 1 after
  // the detach and 0 at the end.
  q->AddRef();
  ASSERT_EQ(s->SetPalette(q), DD_OK);
  EXPECT_EQ(q->Release(), 2u);
  ASSERT_EQ(s->SetPalette(nullptr), DD_OK);
  EXPECT_EQ(q->Release(), 0u);
  EXPECT_EQ(s->Release(), 0u);
}

TEST_F(PaletteTest, OnlyIndexedSurfacesTakeAPalette) {
  LPDIRECTDRAWSURFACE s16 = Make(8, 8, 16);
  LPDIRECTDRAWPALETTE p = MakeRamp(dd);
  // The refusal must also leave no reference behind, which the count of 0 from the next Release
  // shows.
  EXPECT_EQ(s16->SetPalette(p), DDERR_INVALIDPIXELFORMAT);
  EXPECT_EQ(p->Release(), 0u);
  s16->Release();
}

TEST_F(PaletteTest, ReleasingTheSurfaceReleasesItsPalette) {
  LPDIRECTDRAWSURFACE s = Make(8, 8, 8);
  LPDIRECTDRAWPALETTE p = MakeRamp(dd);
  ASSERT_EQ(s->SetPalette(p), DD_OK);
  // This drops the surface's reference to p, so the test's own is the last one.
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(p->Release(), 0u);
}

}  // namespace
