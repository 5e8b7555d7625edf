// A program written against the documented Win32 and DirectDraw API that
// reports the input it receives, for the input replay tests: it opens the
// exclusive 640 x 480 x 8 display with a known picture (four coloured
// quarters), a window over it, and prints one line per key, character and
// mouse button message to stdout. Closing the window ends it with 0.
#include <ddraw.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

// On stdout, and as debugger output for scripts that wait for it.
static void Report(const char* format, int a, int b) {
  char line[64] = "probe: ";
  snprintf(line + 7, sizeof line - 8, format, a, b);
  strcat(line, "\n");
  fputs(line + 7, stdout);
  fflush(stdout);
  OutputDebugStringA(line);
}

static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN: Report("keydown %d", static_cast<int>(wParam), 0); return 0;
    case WM_KEYUP: Report("keyup %d", static_cast<int>(wParam), 0); return 0;
    case WM_CHAR: Report("char %d", static_cast<int>(wParam), 0); return 0;
    case WM_LBUTTONDOWN: Report("ldown %d %d", LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_LBUTTONUP: Report("lup %d %d", LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_RBUTTONDOWN: Report("rdown %d %d", LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_RBUTTONUP: Report("rup %d %d", LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// The four quarters of the display: palette indices 1 to 4.
static bool PaintDisplay(LPDIRECTDRAW dd, LPDIRECTDRAWSURFACE* primary) {
  DDSURFACEDESC desc;
  memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (dd->CreateSurface(&desc, primary, NULL) != DD_OK) return false;
  PALETTEENTRY colours[256];
  memset(colours, 0, sizeof colours);
  const BYTE rgb[5][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int i = 0; i < 5; ++i) {
    colours[i].peRed = rgb[i][0];
    colours[i].peGreen = rgb[i][1];
    colours[i].peBlue = rgb[i][2];
  }
  LPDIRECTDRAWPALETTE palette = NULL;
  if (dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, NULL) != DD_OK) return false;
  (*primary)->SetPalette(palette);
  palette->Release();
  memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  if ((*primary)->Lock(NULL, &desc, DDLOCK_WAIT, NULL) != DD_OK) return false;
  BYTE* pixels = static_cast<BYTE*>(desc.lpSurface);
  for (DWORD y = 0; y < desc.dwHeight; ++y)
    for (DWORD x = 0; x < desc.dwWidth; ++x)
      pixels[y * desc.lPitch + x] = static_cast<BYTE>(1 + (x >= desc.dwWidth / 2 ? 1 : 0) + (y >= desc.dwHeight / 2 ? 2 : 0));
  (*primary)->Unlock(NULL);
  return true;
}

int main() {
  HINSTANCE instance = GetModuleHandleA(NULL);
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = instance;
  wc.lpszClassName = "ReplayProbe";
  wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
  if (RegisterClassA(&wc) == 0) return 2;
  HWND window = CreateWindowExA(0, "ReplayProbe", "Replay probe", WS_POPUP, 0, 0, 640, 480, NULL, NULL, instance, NULL);
  if (window == NULL) return 2;
  ShowWindow(window, SW_SHOW);
  SetFocus(window);

  LPDIRECTDRAW dd = NULL;
  LPDIRECTDRAWSURFACE primary = NULL;
  if (DirectDrawCreate(NULL, &dd, NULL) != DD_OK ||
      dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) != DD_OK ||
      dd->SetDisplayMode(640, 480, 8) != DD_OK || !PaintDisplay(dd, &primary)) {
    return 2;
  }
  SetWindowTextA(window, "Replay probe ready");
  OutputDebugStringA("probe: ready\n");

  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  primary->Release();
  dd->Release();
  return static_cast<int>(msg.wParam);
}
