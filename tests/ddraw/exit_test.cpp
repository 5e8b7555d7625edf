// A program's own static objects may hold DirectDraw objects and release them
// from their destructors at exit, as the shell's display manager does: the
// platform's display state must still be there then.
#include <gtest/gtest.h>

#include "windows.h"
#include "ddraw.h"

namespace {

// Constructed before main, so destroyed after everything the platform
// creates on first use.
struct ProgramLifetimeDisplay {
  LPDIRECTDRAW dd = nullptr;
  LPDIRECTDRAWSURFACE front = nullptr;
  LPDIRECTDRAWSURFACE back = nullptr;
  LPDIRECTDRAWSURFACE offscreen = nullptr;
  HWND window = nullptr;
  ~ProgramLifetimeDisplay() {
    if (offscreen != nullptr) offscreen->Release();
    if (back != nullptr) back->Release();
    if (front != nullptr) front->Release();
    if (dd != nullptr) {
      dd->SetCooperativeLevel(window, DDSCL_NORMAL);
      dd->Release();
    }
  }
} g_display;

TEST(ProgramExit, StaticObjectsReleaseTheirSurfacesAfterMain) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "ExitTestWindow";
  RegisterClassExA(&wc);
  g_display.window = CreateWindowExA(0, "ExitTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(g_display.window, nullptr);
  ASSERT_EQ(DirectDrawCreate(nullptr, &g_display.dd, nullptr), DD_OK);
  ASSERT_EQ(g_display.dd->SetCooperativeLevel(g_display.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_NOWINDOWCHANGES),
            DD_OK);
  ASSERT_EQ(g_display.dd->SetDisplayMode(640, 480, 8), DD_OK);
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  d.dwBackBufferCount = 1;
  ASSERT_EQ(g_display.dd->CreateSurface(&d, &g_display.front, nullptr), DD_OK);
  DDSCAPS caps{DDSCAPS_BACKBUFFER};
  ASSERT_EQ(g_display.front->GetAttachedSurface(&caps, &g_display.back), DD_OK);
  DDSURFACEDESC o{};
  o.dwSize = sizeof(o);
  o.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  o.dwWidth = 64;
  o.dwHeight = 32;
  o.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  ASSERT_EQ(g_display.dd->CreateSurface(&o, &g_display.offscreen, nullptr), DD_OK);
  EXPECT_EQ(g_display.front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  // The objects stay alive past main; the process must still exit cleanly.
}

}  // namespace
