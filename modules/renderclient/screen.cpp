// The render client's window and exclusive display.
#include "screen.h"

#include <cstdint>
#include <cstdio>

#include "options.h"

namespace renderclient {

namespace {

// Escape only destroys the window; the resulting WM_DESTROY posts WM_QUIT, which Present finds in
// the queue and turns into its false result.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::string Failed(const char* step, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08X)", step, static_cast<unsigned>(static_cast<uint32_t>(hr)));
  return text;
}

}  // namespace

// Each step needs the one before: the exclusive level needs a window, and the mode change and flip
// chain need the exclusive level. A failure returns at once and leaves what was already made for
// Close to undo.
bool Screen::Open(IDirectDraw* dd, int bitsPerPixel, std::string* why) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = "RenderClientWindow";
  // Close does not unregister the class, so a later Open in the same process finds it already
  // there and carries on.
  if (RegisterClassA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    *why = "RegisterClassA failed (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  window_ = CreateWindowExA(0, wc.lpszClassName, "renderclient", WS_POPUP | WS_VISIBLE, 0, 0, kDisplayWidth,
                            kDisplayHeight, nullptr, nullptr, nullptr, nullptr);
  if (window_ == nullptr) {
    *why = "CreateWindowExA failed (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  ShowWindow(window_, SW_SHOW);
  HRESULT hr;
  if (FAILED(hr = dd->SetCooperativeLevel(window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) {
    *why = Failed("taking the display (SetCooperativeLevel)", hr);
    return false;
  }
  if (FAILED(hr = dd->SetDisplayMode(kDisplayWidth, kDisplayHeight, DWORD(bitsPerPixel)))) {
    *why = Failed(bitsPerPixel == 16 ? "setting the 640 x 480 x 16 mode (SetDisplayMode)"
                                     : "setting the 640 x 480 x 8 mode (SetDisplayMode)",
                  hr);
    return false;
  }
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  d.dwBackBufferCount = 1;
  if (FAILED(hr = dd->CreateSurface(&d, &primary_, nullptr))) {
    primary_ = nullptr;
    *why = Failed("making the flip chain (CreateSurface)", hr);
    return false;
  }
  // GetAttachedSurface adds a reference, so Close releases the back buffer as well as the primary.
  DDSCAPS caps{DDSCAPS_BACKBUFFER};
  if (FAILED(hr = primary_->GetAttachedSurface(&caps, &back_)) || back_ == nullptr) {
    back_ = nullptr;
    *why = Failed("finding the back buffer (GetAttachedSurface)", hr);
    return false;
  }
  return true;
}

bool Screen::Present(IDirectDrawSurface* frame, int width, int height) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // A 320 x 200 frame lands at x = (640 - 320) / 2 = 160, y = (480 - 200) / 2 = 140. The frame
  // must not exceed the display, or the negative offset would wrap in the unsigned cast.
  const DWORD x = DWORD((kDisplayWidth - width) / 2), y = DWORD((kDisplayHeight - height) / 2);
  // A lost surface costs one frame: restoring the primary brings back its whole flip chain, the
  // flip is skipped, and true keeps the caller drawing.
  if (back_->BltFast(x, y, frame, nullptr, DDBLTFAST_WAIT) == DDERR_SURFACELOST) {
    primary_->Restore();
    return true;
  }
  if (primary_->Flip(nullptr, DDFLIP_WAIT) == DDERR_SURFACELOST) primary_->Restore();
  return IsWindow(window_) != FALSE;
}

void Screen::Close(IDirectDraw* dd) {
  if (back_ != nullptr) back_->Release();
  if (primary_ != nullptr) primary_->Release();
  back_ = primary_ = nullptr;
  if (dd != nullptr) {
    dd->RestoreDisplayMode();
    dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
  }
  // Escape may already have destroyed the window, hence the IsWindow test.
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  window_ = nullptr;
}

}  // namespace renderclient
