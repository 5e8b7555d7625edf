// A program on the SDL backend for the real-window test: a 640 x 480 window
// whose left half is red and right half blue. It exits with 0 when a click
// lands at (480, 360) of its picture, 21 when elsewhere, 30 when none comes,
// 10 when the backend is not SDL.
#include <cstring>

#include "velmor_testing/backend.h"
#include "windows.h"

namespace {

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
      RECT left = {0, 0, 320, 480}, right = {320, 0, 640, 480};
      FillRect(dc, &left, red);
      FillRect(dc, &right, blue);
      DeleteObject(red);
      DeleteObject(blue);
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

}  // namespace

int main() {
  if (std::strcmp(velmor::testing::BackendName(), "sdl") != 0) return 10;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ProbeProc;
  wc.lpszClassName = "SdlProbe";
  RegisterClassExA(&wc);
  HWND w = CreateWindowExA(0, "SdlProbe", "Probe", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
  if (w == nullptr) return 11;
  SetTimer(w, 1, 15000, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return static_cast<int>(m.wParam);
}
