// BltFast: clipping to both surfaces, colour keys, overlapping copies.
#include <vector>

#include "ddraw_fixture.h"

namespace {

using BltFastTest = DirectDrawTest;

// Source pixel value at (x, y): distinct and never the clear value 0.
DWORD SourceValue(DWORD x, DWORD y) { return 1 + y * 16 + x; }

// Copies an 8 x 6 source onto a 12 x 10 destination and checks every destination pixel, so both a
// missing pixel and a write outside the clipped region fail.
TEST_F(BltFastTest, CopiesAreClippedToBothSurfaces) {
  struct Case {
    const char* name;
    DWORD x, y;
    bool hasRect;
    RECT rect;
    // Expected copied region in destination coordinates and the source
    // pixel that lands on its top-left corner.
    LONG left, top, right, bottom;
    // What is cut off the source's left or top also moves the destination corner. Rectangle
    // (-2,-1)-(3,2) placed at (4,4) loses two columns and one row, so source pixel (0,0) lands on
    // (6,5) and a 3 x 2 block remains.
    DWORD srcX, srcY;
  };
  const Case cases[] = {
      {"whole source inside", 2, 1, false, {}, 2, 1, 10, 7, 0, 0},
      {"rectangle", 0, 0, true, {2, 1, 5, 4}, 0, 0, 3, 3, 2, 1},
      {"over the right and bottom edge", 9, 8, false, {}, 9, 8, 12, 10, 0, 0},
      {"rectangle past the source", 0, 0, true, {5, 4, 20, 20}, 0, 0, 3, 2, 5, 4},
      {"rectangle before the source", 4, 4, true, {-2, -1, 3, 2}, 6, 5, 9, 7, 0, 0},
      {"entirely outside the destination", 12, 0, false, {}, 0, 0, 0, 0, 0, 0},
      {"huge position", 0xFFFFFFF0u, 0xFFFFFFF0u, false, {}, 0, 0, 0, 0, 0, 0},
  };
  // The largest source value is 1 + 5 * 16 + 7 = 88, so the same pattern fits both depths.
  for (int bits : {8, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << bits << " bits");
      LPDIRECTDRAWSURFACE src = Make(8, 6, bits);
      LPDIRECTDRAWSURFACE dst = Make(12, 10, bits);
      Fill(src, SourceValue);
      // A mutable copy, because BltFast takes a non-const RECT pointer and the case table is
      // const.
      RECT rect = c.rect;
      ASSERT_EQ(dst->BltFast(c.x, c.y, src, c.hasRect ? &rect : nullptr, DDBLTFAST_WAIT), DD_OK);
      for (LONG y = 0; y < 10; ++y) {
        for (LONG x = 0; x < 12; ++x) {
          bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
          // For the plain rectangle case, destination (1,2) expects source (3,3), which is 1 + 48
          // + 3 = 52.
          DWORD want = inside ? SourceValue(c.srcX + (x - c.left), c.srcY + (y - c.top)) : 0;
          ASSERT_EQ(Pixel(dst, x, y), want) << "at " << x << "," << y;
        }
      }
      src->Release();
      dst->Release();
    }
  }
}

TEST_F(BltFastTest, SourceColourKeySkipsKeyedPixels) {
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    LPDIRECTDRAWSURFACE src = Make(4, 1, bits);
    LPDIRECTDRAWSURFACE dst = Make(4, 1, bits);
    const DWORD key = bits == 8 ? 7 : 0xF81F;
    const DWORD row[4] = {1, key, 3, key};
    Fill(src, [&](DWORD x, DWORD) { return row[x]; });
    // 9 occurs nowhere in the source row, so a skipped pixel can be told from a copied one.
    Fill(dst, [](DWORD, DWORD) { return 9; });
    // The low and high ends are equal, which makes the key a single colour.
    DDCOLORKEY ck = {key, key};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &ck), DD_OK);
    ASSERT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(Pixel(dst, 0, 0), 1u);
    EXPECT_EQ(Pixel(dst, 1, 0), 9u);
    EXPECT_EQ(Pixel(dst, 2, 0), 3u);
    EXPECT_EQ(Pixel(dst, 3, 0), 9u);
    // Without the flag the key is not applied.
    ASSERT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_NOCOLORKEY), DD_OK);
    // The key is still set on the source here; the flag of the call decides whether it applies.
    EXPECT_EQ(Pixel(dst, 1, 0), key);
    src->Release();
    dst->Release();
  }
}

// The destination lies down and to the right of its source, so a plain forward copy would
// overwrite pixels before reading them: (4,4) would receive the 1 already written to (2,2) instead
// of the original 35.
TEST_F(BltFastTest, OverlappingCopyWithinOneSurface) {
  LPDIRECTDRAWSURFACE s = Make(8, 8, 8);
  Fill(s, SourceValue);
  // Moved by (2,2), the 6 x 6 block ends exactly at the surface edge, so clipping plays no part.
  RECT r = {0, 0, 6, 6};
  ASSERT_EQ(s->BltFast(2, 2, s, &r, DDBLTFAST_WAIT), DD_OK);
  for (DWORD y = 2; y < 8; ++y) {
    for (DWORD x = 2; x < 8; ++x) ASSERT_EQ(Pixel(s, x, y), SourceValue(x - 2, y - 2)) << x << "," << y;
  }
  s->Release();
}

TEST_F(BltFastTest, RefusalsLeaveTheDestinationAlone) {
  LPDIRECTDRAWSURFACE src = Make(4, 4, 8);
  LPDIRECTDRAWSURFACE dst = Make(4, 4, 8);
  LPDIRECTDRAWSURFACE wide = Make(4, 4, 16);
  Fill(src, SourceValue);
  // Left equals right: the width is zero although the height is 1.
  RECT empty = {2, 2, 2, 3};
  EXPECT_EQ(dst->BltFast(0, 0, src, &empty, 0), DDERR_INVALIDRECT);
  EXPECT_EQ(dst->BltFast(0, 0, nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dst->BltFast(0, 0, wide, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
  // No key was ever set on this source, so asking for one is an error, not a plain copy.
  EXPECT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_COLORKEYNOTSET);
  EXPECT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_DESTCOLORKEY), DDERR_INVALIDPARAMS);
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(src->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // The source is still locked by this same thread, so the wait flag must not make the call wait
  // for an unlock that could never come.
  EXPECT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_WAIT), DDERR_SURFACEBUSY);
  ASSERT_EQ(src->Unlock(nullptr), DD_OK);
  // Source pixel (0,0) is 1, so a 0 here shows that none of the refused calls wrote this pixel.
  EXPECT_EQ(Pixel(dst, 0, 0), 0u);
  wide->Release();
  src->Release();
  dst->Release();
}

}  // namespace
