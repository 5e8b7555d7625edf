// A program on the SDL backend for the real-window tests. It exits with 10
// when the backend is not SDL.
//
// Without arguments: a 640 x 480 window whose left half is red and right
// half blue, with a green square at (40, 40)-(80, 80), painted through GDI in
// a message loop. It exits with 0 when a click lands at (480, 360) of its
// picture, 21 when elsewhere, 30 when none comes, 40 when a key the player's
// window handles itself (F11, F12, Alt+Enter) reached it as a message.
//
// Closing the window ends it with 50.
//
// With --flip: the exclusive 640 x 480 x 8 display, flipped between a red
// and a blue frame every 50 ms by a program that never retrieves a message
// (14: the display mode, and with it the window, could not be set up).
//
// With --stubborn: the same window, but a close only turns it green.
//
// With --idle FILE: no window at all; FILE is written once the backend runs,
// then the probe waits for messages that never come.
#include <cstdio>
#include <cstring>

#include "ddraw.h"
#include "velmor_testing/backend.h"
#include "windows.h"

namespace {

bool g_stubborn = false;
bool g_closeAsked = false;

bool PlayerKey(UINT msg, WPARAM wp) {
  bool key = msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP;
  return key && (wp == VK_F11 || wp == VK_F12 || wp == VK_RETURN);
}

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (PlayerKey(msg, wp)) {
    PostQuitMessage(40);
    return 0;
  }
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      if (!g_stubborn) return DefWindowProcA(hwnd, msg, wp, lp);
      g_closeAsked = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(50);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (g_closeAsked) {
        RECT all = {0, 0, 640, 480};
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(dc, &all, green);
        DeleteObject(green);
        EndPaint(hwnd, &ps);
        return 0;
      }
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
      HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
      RECT left = {0, 0, 320, 480}, right = {320, 0, 640, 480}, square = {40, 40, 80, 80};
      FillRect(dc, &left, red);
      FillRect(dc, &right, blue);
      FillRect(dc, &square, green);
      DeleteObject(red);
      DeleteObject(blue);
      DeleteObject(green);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
      bool near = x >= 474 && x <= 486 && y >= 354 && y <= 366;
      PostQuitMessage(near ? 0 : 21);
      return 0;
    }
    case WM_TIMER:
      PostQuitMessage(30);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

HWND MakeWindow() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ProbeProc;
  wc.lpszClassName = "SdlProbe";
  RegisterClassExA(&wc);
  return CreateWindowExA(0, "SdlProbe", "Probe", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                         nullptr);
}

int Paint(HWND w) {
  SetTimer(w, 1, 30000, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return static_cast<int>(m.wParam);
}

int FlipWithoutMessages(HWND w) {
  LPDIRECTDRAW dd = nullptr;
  if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK) return 12;
  if (dd->SetCooperativeLevel(w, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) != DD_OK) return 13;
  if (dd->SetDisplayMode(640, 480, 8) != DD_OK) return 14;
  DDSURFACEDESC d{};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  d.dwBackBufferCount = 1;
  LPDIRECTDRAWSURFACE front = nullptr, back = nullptr;
  if (dd->CreateSurface(&d, &front, nullptr) != DD_OK) return 15;
  DDSCAPS caps = {DDSCAPS_BACKBUFFER};
  if (front->GetAttachedSurface(&caps, &back) != DD_OK) return 16;
  PALETTEENTRY entries[256] = {};
  entries[1] = {255, 0, 0, 0};
  entries[2] = {0, 0, 255, 0};
  LPDIRECTDRAWPALETTE palette = nullptr;
  if (dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr) != DD_OK) return 17;
  front->SetPalette(palette);
  for (unsigned n = 0;; ++n) {
    DDSURFACEDESC lock{};
    lock.dwSize = sizeof(lock);
    if (back->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr) != DD_OK) return 18;
    for (DWORD y = 0; y < lock.dwHeight; ++y)
      std::memset(static_cast<BYTE*>(lock.lpSurface) + y * lock.lPitch, n % 2 == 0 ? 1 : 2, lock.dwWidth);
    back->Unlock(lock.lpSurface);
    front->Flip(nullptr, DDFLIP_WAIT);
    Sleep(50);
  }
}

// Waits for messages with no window to send any.
int Idle(const char* readyFile) {
  FILE* ready = std::fopen(readyFile, "w");
  if (ready == nullptr) return 19;
  std::fclose(ready);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::strcmp(velmor::testing::BackendName(), "sdl") != 0) return 10;
  if (argc > 2 && std::strcmp(argv[1], "--idle") == 0) return Idle(argv[2]);
  g_stubborn = argc > 1 && std::strcmp(argv[1], "--stubborn") == 0;
  HWND w = MakeWindow();
  if (w == nullptr) return 11;
  if (argc > 1 && std::strcmp(argv[1], "--flip") == 0) return FlipWithoutMessages(w);
  return Paint(w);
}
