// renderclient: loads a render driver by name, binds its 41 exports and
// draws the animated scene into an 8-bit off-screen surface, writing chosen
// frames as PNG files. With a real display (the SDL backend) it also shows
// the frames full screen through a flip chain until the window is closed
// (Escape closes it); without one it draws a fixed number of frames.
//
//   renderclient --driver soft --out DIR [--frames N] [--mode 0|1] [--size WxH] [--save a,b,c]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "ddraw.h"
#include "driver_table.h"
#include "png_out.h"
#include "scene.h"
#include "windows.h"

using namespace renderclient;

namespace {

struct Options {
  std::string driver = "soft";
  std::string out;
  int frames = 120;
  bool framesGiven = false;
  int mode = 1;
  int width = 640, height = 480;
  bool saveGiven = false;
  std::set<int> save;
};

void Usage() {
  std::fprintf(stderr,
               "usage: renderclient --driver NAME --out DIR [--frames N] [--mode 0|1] [--size WxH] [--save a,b,...]\n"
               "  draws N frames (default 120) of the scene through the driver NAME (default soft) in scene\n"
               "  mode 0 or 1 (default 1) and writes frames as DIR/frame_NNNN.png (default: every 30th and the last)\n");
}

bool ParseInt(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h") return false;
    if (v == nullptr) return false;
    ++i;
    if (a == "--driver") {
      o->driver = v;
    } else if (a == "--out") {
      o->out = v;
    } else if (a == "--frames") {
      if (!ParseInt(v, 1, 1000000, &o->frames)) return false;
      o->framesGiven = true;
    } else if (a == "--mode") {
      if (!ParseInt(v, 0, 1, &o->mode)) return false;
    } else if (a == "--size") {
      int w = 0, h = 0;
      const char* x = std::strchr(v, 'x');
      if (x == nullptr) return false;
      const std::string ws(v, x);
      if (!ParseInt(ws.c_str(), 16, 4096, &w) || !ParseInt(x + 1, 16, 768, &h)) return false;
      o->width = w;
      o->height = h;
    } else if (a == "--save") {
      o->saveGiven = true;
      std::string list = v;
      size_t pos = 0;
      while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        int f = 0;
        if (!ParseInt(list.substr(pos, comma - pos).c_str(), 0, 1000000, &f)) return false;
        o->save.insert(f);
        pos = comma + 1;
      }
    } else {
      return false;
    }
  }
  return true;
}

int Fail(const char* what, long code) {
  std::fprintf(stderr, "renderclient: %s (%ld)\n", what, code);
  return 1;
}

// The platform shows a window when its SDL backend runs: asked for by
// VELMOR_BACKEND, or chosen by default when a display is there.
bool WantWindow() {
  const char* b = std::getenv("VELMOR_BACKEND");
  if (b != nullptr && *b != '\0') return std::strcmp(b, "sdl") == 0;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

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

// The visible display: a full-screen window owning the display exclusively,
// and a primary surface with one back buffer. Frames are drawn off screen and
// copied to the back buffer before each flip, so the driver's surface keeps
// its memory from frame to frame.
struct Screen {
  HWND window = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawSurface* back = nullptr;

  bool Open(IDirectDraw* dd, int width, int height) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "RenderClientWindow";
    if (RegisterClassA(&wc) == 0) return false;
    window = CreateWindowExA(0, wc.lpszClassName, "renderclient", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                             nullptr, nullptr, nullptr);
    if (window == nullptr) return false;
    ShowWindow(window, SW_SHOW);
    if (FAILED(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) return false;
    if (FAILED(dd->SetDisplayMode(DWORD(width), DWORD(height), 8))) return false;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    if (FAILED(dd->CreateSurface(&d, &primary, nullptr))) return false;
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    return SUCCEEDED(primary->GetAttachedSurface(&caps, &back)) && back != nullptr;
  }

  // Copies the frame to the back buffer and flips; false once the window is gone.
  bool Present(IDirectDrawSurface* frame) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return false;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (back->BltFast(0, 0, frame, nullptr, DDBLTFAST_WAIT) == DDERR_SURFACELOST) {
      primary->Restore();
      return true;
    }
    if (primary->Flip(nullptr, DDFLIP_WAIT) == DDERR_SURFACELOST) primary->Restore();
    return IsWindow(window) != FALSE;
  }

  void Close(IDirectDraw* dd) {
    if (back != nullptr) back->Release();
    if (primary != nullptr) primary->Release();
    if (dd != nullptr) {
      dd->RestoreDisplayMode();
      dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    }
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!Parse(argc, argv, &opt)) {
    Usage();
    return 2;
  }
  const bool windowed = WantWindow();
  // With a window the scene runs until it is closed, unless a count was given.
  const bool endless = windowed && !opt.framesGiven;
  if (!opt.saveGiven) {
    for (int f = 0; f < opt.frames; f += 30) opt.save.insert(f);
    opt.save.insert(opt.frames - 1);
  }
  if (!opt.out.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(opt.out, ec);
    if (ec) return Fail(("cannot create " + opt.out).c_str(), ec.value());
  }

  HMODULE library = LoadLibraryA(opt.driver.c_str());
  if (library == nullptr) return Fail(("cannot load driver " + opt.driver).c_str(), long(GetLastError()));
  DriverTable rdv{};
  const char* missing = nullptr;
  if (!BindDriver(library, &rdv, &missing)) {
    FreeLibrary(library);
    return Fail((opt.driver + " does not export " + missing).c_str(), 0);
  }

  IDirectDraw* dd = nullptr;
  HRESULT hr = DirectDrawCreate(nullptr, &dd, nullptr);
  if (FAILED(hr)) return Fail("DirectDrawCreate failed", hr);
  Screen screen;
  bool shown = false;
  if (windowed) {
    shown = screen.Open(dd, opt.width, opt.height);
    if (!shown) {
      std::fprintf(stderr, "renderclient: no display, drawing off screen only\n");
      screen.Close(dd);
      screen = Screen{};
    }
  }
  if (!shown && FAILED(hr = dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)))
    return Fail("SetCooperativeLevel failed", hr);

  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = DWORD(opt.width);
  desc.dwHeight = DWORD(opt.height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  desc.ddpfPixelFormat.dwRGBBitCount = 8;
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(hr = dd->CreateSurface(&desc, &surface, nullptr))) return Fail("CreateSurface failed", hr);

  PALETTEENTRY colours[256];
  Scene::BuildPalette(colours);
  IDirectDrawPalette* palette = nullptr;
  if (FAILED(hr = dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr)))
    return Fail("CreatePalette failed", hr);
  if (FAILED(hr = surface->SetPalette(palette))) return Fail("SetPalette failed", hr);
  if (shown) screen.primary->SetPalette(palette);  // the display shows the frames through it

  int code = 0;
  int32_t r = rdv.Initialize(dd, surface);  // takes the surface's palette
  Scene scene;
  if (r == RDV_OK) r = scene.Setup(rdv, surface, opt.width, opt.height, opt.mode);
  if (r != RDV_OK) code = Fail("driver set-up failed", r);

  const auto start = std::chrono::steady_clock::now();
  int drawn = 0;
  for (int f = 0; code == 0 && (endless || f < opt.frames); ++f) {
    const auto frameStart = std::chrono::steady_clock::now();
    if ((r = scene.DrawFrame(f)) != RDV_OK) {
      code = Fail("drawing a frame failed", r);
      break;
    }
    ++drawn;
    if (shown) {
      if (!screen.Present(surface)) break;
      // About 60 frames a second on the screen.
      const auto spent = std::chrono::steady_clock::now() - frameStart;
      const auto left = std::chrono::milliseconds(16) - spent;
      if (left.count() > 0) Sleep(DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    }
    if (opt.out.empty() || opt.save.count(f) == 0) continue;
    DDSURFACEDESC locked{};
    locked.dwSize = sizeof locked;
    if (FAILED(hr = surface->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
      code = Fail("Lock failed", hr);
      break;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", f);
    const std::string path = (std::filesystem::path(opt.out) / name).string();
    const bool written = WritePalettedPng(path, opt.width, opt.height, locked.lPitch,
                                          static_cast<const uint8_t*>(locked.lpSurface), colours);
    surface->Unlock(locked.lpSurface);
    if (!written) code = Fail(("cannot write " + path).c_str(), 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (code == 0) {
    std::printf("renderclient: %d frames of %dx%d in scene mode %d through %s, %d polygons per frame, %.1f fps\n",
                drawn, opt.width, opt.height, opt.mode, opt.driver.c_str(), scene.polygonsLastFrame(),
                seconds > 0 ? drawn / seconds : 0.0);
  }

  scene.Teardown();
  rdv.Release();
  if (shown) screen.Close(dd);
  palette->Release();
  surface->Release();
  dd->Release();
  FreeLibrary(library);
  return code;
}
