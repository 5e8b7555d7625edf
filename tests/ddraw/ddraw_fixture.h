// A DirectDraw object at the normal cooperative level, and helpers to make
// off-screen surfaces the way a render client does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "ddraw.h"
#include "velmor_testing/faults.h"

// Builds pixel formats and surface descriptions, and gives each test a new DirectDraw object
// already at the normal level. Make turns a size and depth into a surface, Fill writes its pixels
// through a lock, and Pixel reads one back through the address in the surface's description,
// without locking. The test owns what Make returns and has to release it, while TearDown releases
// dd.
inline DDPIXELFORMAT PixelFormat8() {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(f);
  f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  f.dwRGBBitCount = 8;
  return f;
}

inline DDPIXELFORMAT PixelFormat565() {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(f);
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = 16;
  f.dwRBitMask = 0xF800;
  f.dwGBitMask = 0x07E0;
  f.dwBBitMask = 0x001F;
  return f;
}

inline DDSURFACEDESC OffscreenDesc(DWORD w, DWORD h, int bits) {
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_CAPS | DDSD_PIXELFORMAT;
  d.dwWidth = w;
  d.dwHeight = h;
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  // Any depth other than 16 gets the 8-bit format, so a caller passing 0 still has a valid format
  // in the struct.
  d.ddpfPixelFormat = bits == 16 ? PixelFormat565() : PixelFormat8();
  return d;
}

class DirectDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  }
  void TearDown() override {
    velmor::testing::ClearFailures();
    // A test that drops the object itself must set dd to null, or this would release it twice.
    if (dd != nullptr) dd->Release();
  }

  LPDIRECTDRAWSURFACE Make(DWORD w, DWORD h, int bits) {
    DDSURFACEDESC d = OffscreenDesc(w, h, bits);
    LPDIRECTDRAWSURFACE s = nullptr;
    // ASSERT_EQ needs a void function, so a failure is only recorded here and the caller has to
    // check for null.
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }

  // Fills a surface with a value per pixel computed from its position.
  template <typename F>
  static void Fill(LPDIRECTDRAWSURFACE s, F value) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    auto* row = static_cast<uint8_t*>(d.lpSurface);
    // Rows advance by lPitch, which counts bytes and may be larger than the width times the pixel
    // size.
    for (DWORD y = 0; y < d.dwHeight; ++y, row += d.lPitch) {
      for (DWORD x = 0; x < d.dwWidth; ++x) {
        if (d.ddpfPixelFormat.dwRGBBitCount == 8) {
          row[x] = static_cast<uint8_t>(value(x, y));
        } else {
          uint16_t v = static_cast<uint16_t>(value(x, y));
          std::memcpy(row + 2 * x, &v, 2);
        }
      }
    }
    ASSERT_EQ(s->Unlock(d.lpSurface), DD_OK);
  }

  static DWORD Pixel(LPDIRECTDRAWSURFACE s, DWORD x, DWORD y) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    EXPECT_EQ(s->GetSurfaceDesc(&d), DD_OK);
    const auto* p = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch;
    if (d.ddpfPixelFormat.dwRGBBitCount == 8) return p[x];
    uint16_t v;
    std::memcpy(&v, p + 2 * x, 2);
    return v;
  }

  LPDIRECTDRAW dd = nullptr;
};
