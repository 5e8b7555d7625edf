// Off-screen surfaces: creation, description, locks, reference counts and
// failure injection, as a render client uses them.
#include <string>

#include "ddraw_fixture.h"
#include "windows.h"

namespace {

using SurfaceTest = DirectDrawTest;

// Runs off-screen surfaces through creation, locking, release, colour keys, GDI drawing and
// injected failures. Most tests start from Make or OffscreenDesc and then change one thing, often
// through a table whose rows carry the change and the expected result. Where a call should fail,
// the output pointer often starts as a non-null marker to show that it gets cleared. Locks and
// device contexts hold a surface's memory exclusively, so each has to be given back before the
// next step.
struct MadeCase {
  const char* name;
  DWORD flags;
  DWORD caps;
  int bits;  // 0: no pixel format given
  // Used for more than the depth: the minimum pitch and the choice between palette and mask checks
  // follow from it.
  DWORD wantBits;
  // Bits that must be present; the surface may report others as well.
  DWORD wantCapsSet;
};

TEST_F(SurfaceTest, CreatedSurfacesDescribeThemselves) {
  // The last two rows leave out the pixel format flag and expect the display's 8 bits. They also
  // expect system memory to be reported although it was not asked for, and the row with no caps
  // becomes a plain off-screen surface.
  const MadeCase cases[] = {
      {"8-bit plain", DDSD_CAPS | DDSD_PIXELFORMAT, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 8,
       DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY},
      {"16-bit plain", DDSD_CAPS | DDSD_PIXELFORMAT, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 16, 16,
       DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY},
      {"texture", DDSD_CAPS | DDSD_PIXELFORMAT, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 16, 16,
       DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY},
      {"display format", DDSD_CAPS, DDSCAPS_OFFSCREENPLAIN, 0, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY},
      {"no caps", 0, 0, 8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DDSURFACEDESC d = OffscreenDesc(37, 5, c.bits);
    // Replaces the flags from OffscreenDesc. With bits 0 the struct still holds an 8-bit format,
    // but without DDSD_PIXELFORMAT it does not count.
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | c.flags;
    d.ddsCaps.dwCaps = c.caps;
    LPDIRECTDRAWSURFACE s = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    ASSERT_NE(s, nullptr);

    DDSURFACEDESC got{};
    got.dwSize = sizeof(got);
    ASSERT_EQ(s->GetSurfaceDesc(&got), DD_OK);
    EXPECT_EQ(got.dwWidth, 37u);
    EXPECT_EQ(got.dwHeight, 5u);
    // A lower bound, since rows may be padded: 37 bytes at 8 bits and 74 at 16.
    EXPECT_GE(got.lPitch, static_cast<LONG>(37 * c.wantBits / 8));
    EXPECT_NE(got.lpSurface, nullptr);
    EXPECT_EQ(got.ddpfPixelFormat.dwRGBBitCount, c.wantBits);
    EXPECT_EQ(got.ddsCaps.dwCaps & c.wantCapsSet, c.wantCapsSet);
    const DWORD must = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_CAPS;
    EXPECT_EQ(got.dwFlags & must, must);
    if (c.wantBits == 8) {
      EXPECT_NE(got.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8, 0u);
    } else {
      EXPECT_EQ(got.ddpfPixelFormat.dwRBitMask, 0xF800u);
      EXPECT_EQ(got.ddpfPixelFormat.dwGBitMask, 0x07E0u);
      EXPECT_EQ(got.ddpfPixelFormat.dwBBitMask, 0x001Fu);
    }
    // New memory is cleared, so a first frame is deterministic.
    EXPECT_EQ(Pixel(s, 36, 4), 0u);
    EXPECT_EQ(s->IsLost(), DD_OK);
    // Restoring a surface that is not lost succeeds.
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->Release(), 0u);
  }
}

TEST_F(SurfaceTest, SixteenBitTextureLayoutsKeepTheirMasks) {
  struct Layout {
    DWORD flags, r, g, b, a;
  };
  // Five bits per colour without and with a top alpha bit, then four bits for each channel. None
  // of them is the 5-6-5 layout that OffscreenDesc fills in, so a surface that fell back to it
  // would show.
  for (Layout l : {Layout{DDPF_RGB, 0x7C00, 0x03E0, 0x001F, 0}, Layout{DDPF_RGB | DDPF_ALPHAPIXELS, 0x7C00, 0x03E0, 0x001F, 0x8000},
                   Layout{DDPF_RGB | DDPF_ALPHAPIXELS, 0x0F00, 0x00F0, 0x000F, 0xF000}}) {
    DDSURFACEDESC d = OffscreenDesc(8, 8, 16);
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat.dwFlags = l.flags;
    d.ddpfPixelFormat.dwRBitMask = l.r;
    d.ddpfPixelFormat.dwGBitMask = l.g;
    d.ddpfPixelFormat.dwBBitMask = l.b;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = l.a;
    LPDIRECTDRAWSURFACE s = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK) << std::hex << l.r;
    DDPIXELFORMAT got{};
    got.dwSize = sizeof(got);
    ASSERT_EQ(s->GetPixelFormat(&got), DD_OK);
    EXPECT_EQ(got.dwRBitMask, l.r);
    EXPECT_EQ(got.dwRGBAlphaBitMask, l.a);
    // The flags must match exactly, so the alpha flag may be neither lost nor added.
    EXPECT_EQ(got.dwFlags, l.flags);
    s->Release();
  }
}

TEST_F(SurfaceTest, BadDescriptionsAreRefused) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the description passed in.
    void (*change)(DDSURFACEDESC&);
    HRESULT want;
  };
  // Each row spoils a valid 16 by 16, 8-bit description, so the expected error can be traced to
  // that row's change.
  const Case cases[] = {
      {"size field", [](DDSURFACEDESC& d) { d.dwSize = 100; }, DDERR_INVALIDPARAMS},
      {"no height", [](DDSURFACEDESC& d) { d.dwFlags &= ~DDSD_HEIGHT; }, DDERR_INVALIDPARAMS},
      {"zero width", [](DDSURFACEDESC& d) { d.dwWidth = 0; }, DDERR_INVALIDPARAMS},
      {"huge width", [](DDSURFACEDESC& d) { d.dwWidth = 0x40000000; }, DDERR_TOOBIGWIDTH},
      {"huge height", [](DDSURFACEDESC& d) { d.dwHeight = 0xFFFFFFFF; }, DDERR_TOOBIGHEIGHT},
      {"24-bit format", [](DDSURFACEDESC& d) { d.ddpfPixelFormat.dwRGBBitCount = 24; }, DDERR_INVALIDPIXELFORMAT},
      {"overlapping masks",
       [](DDSURFACEDESC& d) {
         d.ddpfPixelFormat = PixelFormat565();
         // Red grows to six bits and now shares bit 0x0400 with the green mask 0x07E0.
         d.ddpfPixelFormat.dwRBitMask = 0xFC00;
       },
       DDERR_INVALIDPIXELFORMAT},
      {"scattered mask",
       [](DDSURFACEDESC& d) {
         d.ddpfPixelFormat = PixelFormat565();
         // 0x0015 has bits 0, 2 and 4 set with gaps between them, and a channel mask has to be one
         // unbroken run.
         d.ddpfPixelFormat.dwBBitMask = 0x0015;
       },
       DDERR_INVALIDPIXELFORMAT},
      {"format size field", [](DDSURFACEDESC& d) { d.ddpfPixelFormat.dwSize = 0; }, DDERR_INVALIDPIXELFORMAT},
      {"overlay caps", [](DDSURFACEDESC& d) { d.ddsCaps.dwCaps |= DDSCAPS_OVERLAY; }, DDERR_INVALIDCAPS},
      {"system and video memory", [](DDSURFACEDESC& d) { d.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY; },
       DDERR_INVALIDCAPS},
      {"back buffers off-screen",
       [](DDSURFACEDESC& d) {
         d.dwFlags |= DDSD_BACKBUFFERCOUNT;
         d.dwBackBufferCount = 1;
       },
       DDERR_INVALIDCAPS},
      {"client memory", [](DDSURFACEDESC& d) { d.dwFlags |= DDSD_LPSURFACE; }, DDERR_INVALIDPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DDSURFACEDESC d = OffscreenDesc(16, 16, 8);
    c.change(d);
    // The marker shows that a refused call sets the output to null and does not leave it as it
    // was.
    LPDIRECTDRAWSURFACE s = reinterpret_cast<LPDIRECTDRAWSURFACE>(1);
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), c.want);
    EXPECT_EQ(s, nullptr);
  }
  DDSURFACEDESC d = OffscreenDesc(16, 16, 8);
  // The description is valid here, so the refusal is due to the missing output pointer alone.
  EXPECT_EQ(dd->CreateSurface(&d, nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dd->CreateSurface(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
}

// Does not use the fixture, whose SetUp already sets the normal level and would hide the error.
TEST(SurfaceLevel, SurfacesNeedACooperativeLevel) {
  LPDIRECTDRAW dd = nullptr;
  ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
  DDSURFACEDESC d = OffscreenDesc(8, 8, 8);
  LPDIRECTDRAWSURFACE s = nullptr;
  EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
  PALETTEENTRY entries[256] = {};
  LPDIRECTDRAWPALETTE p = nullptr;
  EXPECT_EQ(dd->CreatePalette(DDPCAPS_8BIT, entries, &p, nullptr), DDERR_NOCOOPERATIVELEVELSET);
  // A level that is neither normal nor exclusive, or both, is refused.
  EXPECT_EQ(dd->SetCooperativeLevel(nullptr, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL | DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dd->Release(), 0u);
}

TEST_F(SurfaceTest, LockReturnsTheRowsOfTheRectangle) {
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    LPDIRECTDRAWSURFACE s = Make(20, 10, bits);
    ASSERT_NE(s, nullptr);
    // Each value gives away its position: at 8, 6 it is 68. The largest, 109, fits in a byte, so
    // both depths can use the same numbers.
    Fill(s, [](DWORD x, DWORD y) { return y * 10 + x; });

    RECT r = {3, 2, 9, 7};
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(s->Lock(&r, &d, DDLOCK_WAIT, nullptr), DD_OK);
    auto* base = static_cast<uint8_t*>(d.lpSurface);
    ASSERT_NE(base, nullptr);
    // The pitch is that of the whole 20-pixel row, not of the six pixels locked: at least 20 bytes
    // at 8 bits and 40 at 16.
    EXPECT_GE(d.lPitch, 20 * bits / 8);
    // The pointer is the rectangle's top-left pixel; rows are a pitch apart.
    auto at = [&](int x, int y) -> DWORD {
      const uint8_t* p = base + y * d.lPitch + x * (bits / 8);
      // Puts the 16-bit value together from its bytes, low byte first.
      return bits == 8 ? *p : static_cast<DWORD>(p[0] | (p[1] << 8));
    };
    // Surface pixel 3, 2, so 2 * 10 + 3.
    EXPECT_EQ(at(0, 0), 23u);
    // Surface pixel 8, 6, the last one inside the rectangle, as right 9 and bottom 7 are
    // exclusive.
    EXPECT_EQ(at(5, 4), 68u);

    // One lock at a time.
    DDSURFACEDESC again{};
    again.dwSize = sizeof(again);
    EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    // Takes the address that Lock returned, which for a rectangle is not the start of the surface.
    EXPECT_EQ(s->Unlock(base), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    // Unlocked, it can be locked again.
    ASSERT_EQ(s->Lock(nullptr, &again, 0, nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    s->Release();
  }
}

TEST_F(SurfaceTest, LockRefusesBadRectanglesAndDescriptions) {
  LPDIRECTDRAWSURFACE s = Make(20, 10, 8);
  ASSERT_NE(s, nullptr);
  // In order: left of the surface, one column too wide, one row too tall, empty, left beyond
  // right, and top below bottom. The surface is 20 by 10, so a right of 20 and a bottom of 10
  // would still be allowed.
  const RECT bad[] = {{-1, 0, 5, 5}, {0, 0, 21, 5}, {0, 0, 5, 11}, {5, 0, 5, 5}, {6, 0, 5, 5}, {0, 4, 5, 3}};
  for (const RECT& r : bad) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    // Lock takes a pointer to a non-const RECT, so the constant table entry cannot be passed
    // itself.
    RECT copy = r;
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    EXPECT_EQ(s->Lock(&copy, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  }
  DDSURFACEDESC d{};
  // The size field tells which structure the caller has; four bytes short is refused by Lock and
  // GetSurfaceDesc alike.
  d.dwSize = sizeof(d) - 4;
  EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(s->GetSurfaceDesc(&d), DDERR_INVALIDPARAMS);
  EXPECT_EQ(s->Lock(nullptr, nullptr, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  // None of the refusals left the surface locked.
  d.dwSize = sizeof(d);
  EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(s->Unlock(d.lpSurface), DD_OK);
  s->Release();
}

TEST_F(SurfaceTest, SurfacesOutliveTheirDirectDrawObject) {
  LPDIRECTDRAWSURFACE s = Make(8, 8, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->AddRef(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  LPDIRECTDRAWSURFACE viaQuery = nullptr;
  // Asking for its own interface returns the same pointer with a reference added, so the Release
  // below goes from 2 to 1.
  ASSERT_EQ(s->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<LPVOID*>(&viaQuery)), S_OK);
  EXPECT_EQ(viaQuery, s);
  EXPECT_EQ(viaQuery->Release(), 1u);
  LPVOID none = reinterpret_cast<LPVOID>(1);
  // An unsupported interface must clear the output and take no reference; the final Release to 0
  // confirms the latter.
  EXPECT_EQ(s->QueryInterface(IID_IDirectDrawPalette, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  // The count reaches 0 although a surface is alive, so surfaces do not show up in the object's
  // reference count.
  EXPECT_EQ(dd->Release(), 0u);
  // Keeps TearDown from releasing the object a second time.
  dd = nullptr;
  // The surface still works; the memory checkers see no use after free.
  Fill(s, [](DWORD x, DWORD) { return x; });
  EXPECT_EQ(Pixel(s, 7, 7), 7u);
  EXPECT_EQ(s->Release(), 0u);
}

TEST_F(SurfaceTest, ColourKeysAreKeptAndReported) {
  DDSURFACEDESC d = OffscreenDesc(4, 4, 8);
  // The flag makes the key in the description count, so the surface has it from creation.
  d.dwFlags |= DDSD_CKSRCBLT;
  d.ddckCKSrcBlt = {5, 5};
  LPDIRECTDRAWSURFACE s = nullptr;
  ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
  DDCOLORKEY key{};
  EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_EQ(key.dwColorSpaceLowValue, 5u);
  // The source and destination keys are separate; setting one leaves the other missing.
  EXPECT_EQ(s->GetColorKey(DDCKEY_DESTBLT, &key), DDERR_NOCOLORKEY);
  DDCOLORKEY other = {9, 200};  // without DDCKEY_COLORSPACE only the low value counts
  EXPECT_EQ(s->SetColorKey(DDCKEY_SRCBLT, &other), DD_OK);
  EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  // The given range 9 to 200 was narrowed to the single value 9, so the high value reads 9 as
  // well.
  EXPECT_EQ(key.dwColorSpaceHighValue, 9u);
  // A null key removes the stored one, and reading it afterwards is an error again.
  EXPECT_EQ(s->SetColorKey(DDCKEY_SRCBLT, nullptr), DD_OK);
  EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &key), DDERR_NOCOLORKEY);
  s->Release();
}

TEST_F(SurfaceTest, InjectedFailuresComeBackAsResults) {
  LPDIRECTDRAWSURFACE s = Make(8, 8, 8);
  ASSERT_NE(s, nullptr);
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  struct Case {
    const char* call;
    // Takes the objects as parameters because a lambda that captured them would not convert to a
    // function pointer.
    HRESULT (*run)(LPDIRECTDRAW, LPDIRECTDRAWSURFACE, DDSURFACEDESC*);
  };
  const Case cases[] = {
      {"DirectDrawCreate",
       [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE, DDSURFACEDESC*) {
         // The failing call has to null this, or the Release below would run on the marker.
         LPDIRECTDRAW other = reinterpret_cast<LPDIRECTDRAW>(1);
         HRESULT hr = DirectDrawCreate(nullptr, &other, nullptr);
         if (other != nullptr) other->Release();
         return hr;
       }},
      {"SetCooperativeLevel",
       [](LPDIRECTDRAW dd, LPDIRECTDRAWSURFACE, DDSURFACEDESC*) { return dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL); }},
      {"CreateSurface",
       [](LPDIRECTDRAW dd, LPDIRECTDRAWSURFACE, DDSURFACEDESC*) {
         DDSURFACEDESC od = OffscreenDesc(4, 4, 8);
         LPDIRECTDRAWSURFACE made = reinterpret_cast<LPDIRECTDRAWSURFACE>(1);
         HRESULT hr = dd->CreateSurface(&od, &made, nullptr);
         // The output must be null exactly when the call fails. It is checked in both runs, the
         // injected failure and the real call after it.
         EXPECT_EQ(made == nullptr, FAILED(hr));
         if (made != nullptr) made->Release();
         return hr;
       }},
      {"CreatePalette",
       [](LPDIRECTDRAW dd, LPDIRECTDRAWSURFACE, DDSURFACEDESC*) {
         PALETTEENTRY e[256] = {};
         LPDIRECTDRAWPALETTE p = nullptr;
         HRESULT hr = dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, e, &p, nullptr);
         if (p != nullptr) p->Release();
         return hr;
       }},
      {"Lock", [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s, DDSURFACEDESC* d) { return s->Lock(nullptr, d, DDLOCK_WAIT, nullptr); }},
      {"GetSurfaceDesc", [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s, DDSURFACEDESC* d) { return s->GetSurfaceDesc(d); }},
      {"BltFast", [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s, DDSURFACEDESC*) { return s->BltFast(0, 0, s, nullptr, 0); }},
      {"GetPalette",
       [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s, DDSURFACEDESC*) {
         LPDIRECTDRAWPALETTE p = nullptr;
         // No palette is attached, so the real call also fails, but with DDERR_NOPALETTEATTACHED.
         // That is why the loop checks that the second result differs from the injected one, and
         // not that it is DD_OK.
         return s->GetPalette(&p);
       }},
  };
  const HRESULT injected = DDERR_GENERIC;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The failure is armed by name, so the row's call string has to match the call that run makes.
    velmor::testing::FailCall(c.call, 1, injected);
    EXPECT_EQ(c.run(dd, s, &d), injected);
    // Only once: the next call does its work.
    EXPECT_NE(c.run(dd, s, &d), injected);
    // The second Lock really took the lock, and the rows after it use the same surface, so it is
    // undone here.
    if (std::string(c.call) == "Lock") s->Unlock(nullptr);
  }
  s->Release();
}

}  // namespace

namespace {

TEST_F(SurfaceTest, GdiDrawsOnASurfaceThroughItsPalette) {
  LPDIRECTDRAWSURFACE s = Make(16, 8, 8);
  PALETTEENTRY e[256] = {};
  // The other entries stay black, which makes 42 the only green one.
  e[42] = {0, 200, 0, 0};
  LPDIRECTDRAWPALETTE p = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, e, &p, nullptr), DD_OK);
  ASSERT_EQ(s->SetPalette(p), DD_OK);
  HDC dc = nullptr;
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  ASSERT_NE(dc, nullptr);
  HDC second = nullptr;
  // One device context at a time; the refused call must not disturb the first, which is still used
  // below.
  EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);  // the DC holds the memory
  RECT r = {2, 1, 30, 3};  // runs past the surface: clipped
  // Not an exact match: it is 10 off in green and in blue from entry 42, but far from black, so
  // the fill has to choose 42.
  HBRUSH green = CreateSolidBrush(RGB(0, 190, 10));
  FillRect(dc, &r, green);
  DeleteObject(green);
  // Gives the memory back and ends the context, which is why releasing it again reports that there
  // is none.
  EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);
  EXPECT_EQ(Pixel(s, 2, 1), 42u);  // the nearest entry
  // The last column of the surface and the last filled row: clipping cuts the rectangle to columns
  // 2 to 15, and bottom 3 is exclusive. The next two checks look just outside its left and lower
  // edges.
  EXPECT_EQ(Pixel(s, 15, 2), 42u);
  EXPECT_EQ(Pixel(s, 1, 1), 0u);
  EXPECT_EQ(Pixel(s, 2, 3), 0u);
  // The surface drops its palette reference here, and p still holds the test's own for the Release
  // that follows.
  s->Release();
  p->Release();
}

}  // namespace
