// renderclient: loads a render driver by name, binds its 41 exports and
// draws the animated scene into an off-screen surface (8-bit for the software
// drivers, 16-bit for the Direct3D drivers), writing chosen frames as PNG
// files. On the SDL backend it shows the frames in the window
// of the exclusive display until the window is closed (Escape closes it);
// on the headless backend it draws a fixed number of frames. `--help` tells
// the options, keys, settings and limits.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ddraw.h"
#include "driver_table.h"
#include "frame_files.h"
#include "options.h"
#include "png_out.h"
#include "scene.h"
#include "screen.h"
#include "velmor_platform.h"
#include "windows.h"

using namespace renderclient;

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "renderclient: %s\n", what.c_str());
  return 1;
}

std::string Hex(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
  return text;
}

// Why the driver did not load, in the system's words where it gave any.
std::string LoadFailure(const std::string& driver) {
  const DWORD error = GetLastError();
  const std::string reason = PlatformLoadLibraryError();
  return "cannot load the driver \"" + driver + "\": " +
         (reason.empty() ? "error " + std::to_string(error) : reason);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string why;
  switch (ParseOptions(argc, argv, &opt, &why)) {
    case Parsed::kHelp:
      PrintHelp(stdout);
      return 0;
    case Parsed::kBad:
      std::fprintf(stderr, "renderclient: %s\n(renderclient --help lists the options)\n", why.c_str());
      return 2;
    case Parsed::kRun:
      break;
  }

  // The platform, not the environment, says whether a window is there.
  const bool windowed = std::strcmp(PlatformBackendName(), "sdl") == 0;
  if (windowed && (opt.width > kDisplayWidth || opt.height > kDisplayHeight)) {
    std::fprintf(stderr,
                 "renderclient: --size %dx%d: the window shows at most %dx%d; draw larger frames off screen with "
                 "VELMOR_BACKEND=headless\n",
                 opt.width, opt.height, kDisplayWidth, kDisplayHeight);
    return 2;
  }
  // With a window the scene runs until it is closed, unless a count was given.
  const bool endless = windowed && !opt.framesGiven;
  if (!opt.saveGiven) {
    for (int f = 0; f < opt.frames; f += 30) opt.save.insert(f);
    opt.save.insert(opt.frames - 1);
  }

  HMODULE library = LoadLibraryA(opt.driver.c_str());
  if (library == nullptr) return Fail(LoadFailure(opt.driver));
  DriverTable rdv{};
  const char* missing = nullptr;
  if (!BindDriver(library, &rdv, &missing)) {
    FreeLibrary(library);
    return Fail(opt.driver + " is not a render driver: it does not export " + missing);
  }

  // The Direct3D drivers draw 16-bit frames, and only in scene mode 0.
  const bool direct3d = rdv.UsingHardware() != 0;
  const int bits = direct3d ? 16 : 8;
  if (direct3d && !opt.modeGiven) opt.mode = 0;

  IDirectDraw* dd = nullptr;
  HRESULT hr = DirectDrawCreate(nullptr, &dd, nullptr);
  if (FAILED(hr)) return Fail("DirectDrawCreate failed (" + Hex(hr) + ")");
  Screen screen;
  if (windowed && !screen.Open(dd, bits, &why)) {
    screen.Close(dd);
    dd->Release();
    FreeLibrary(library);
    return Fail("cannot open the window: " + why);
  }
  if (!windowed && FAILED(hr = dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)))
    return Fail("SetCooperativeLevel failed (" + Hex(hr) + ")");

  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = DWORD(opt.width);
  desc.dwHeight = DWORD(opt.height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | (direct3d ? DDSCAPS_3DDEVICE : 0u);
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_RGB | (direct3d ? 0u : DDPF_PALETTEINDEXED8);
  desc.ddpfPixelFormat.dwRGBBitCount = DWORD(bits);
  if (direct3d) {
    desc.ddpfPixelFormat.dwRBitMask = 0xF800;
    desc.ddpfPixelFormat.dwGBitMask = 0x07E0;
    desc.ddpfPixelFormat.dwBBitMask = 0x001F;
  }
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(hr = dd->CreateSurface(&desc, &surface, nullptr))) return Fail("CreateSurface failed (" + Hex(hr) + ")");

  PALETTEENTRY colours[256];
  Scene::BuildPalette(colours);
  IDirectDrawPalette* palette = nullptr;
  if (FAILED(hr = dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr)))
    return Fail("CreatePalette failed (" + Hex(hr) + ")");
  if (!direct3d) {
    if (FAILED(hr = surface->SetPalette(palette))) return Fail("SetPalette failed (" + Hex(hr) + ")");
    if (windowed) screen.primary()->SetPalette(palette);  // the display shows the frames through it
  }

  int code = 0;
  // The software driver takes the surface's palette; every driver takes the one given.
  int32_t r = rdv.Initialize(dd, surface);
  if (r == RDV_OK) r = rdv.SetPalette(palette);
  Scene scene;
  if (r == RDV_OK) r = scene.Setup(rdv, surface, opt.width, opt.height, opt.mode);
  if (r != RDV_OK) code = Fail("driver set-up failed (result " + std::to_string(r) + ")");
  // The folder holds this run's frames only.
  if (code == 0 && !opt.out.empty() && !PrepareFrameFolder(opt.out, &why)) code = Fail(why);

  const auto start = std::chrono::steady_clock::now();
  int drawn = 0;
  for (int f = 0; code == 0 && (endless || f < opt.frames); ++f) {
    const auto frameStart = std::chrono::steady_clock::now();
    if ((r = scene.DrawFrame(f)) != RDV_OK) {
      code = Fail("drawing frame " + std::to_string(f) + " failed (result " + std::to_string(r) + ")");
      break;
    }
    ++drawn;
    if (windowed) {
      if (!screen.Present(surface, opt.width, opt.height)) break;
      // About 60 frames a second on the screen.
      const auto spent = std::chrono::steady_clock::now() - frameStart;
      const auto left = std::chrono::milliseconds(16) - spent;
      if (left.count() > 0) Sleep(DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    }
    if (opt.out.empty() || opt.save.count(f) == 0) continue;
    DDSURFACEDESC locked{};
    locked.dwSize = sizeof locked;
    if (FAILED(hr = surface->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
      code = Fail("Lock failed (" + Hex(hr) + ")");
      break;
    }
    const std::string path = FramePath(opt.out, f);
    const auto* pixels = static_cast<const uint8_t*>(locked.lpSurface);
    const bool written = direct3d ? WriteRgb565Png(path, opt.width, opt.height, locked.lPitch, pixels)
                                  : WritePalettedPng(path, opt.width, opt.height, locked.lPitch, pixels, colours);
    surface->Unlock(locked.lpSurface);
    if (!written) code = Fail("cannot write " + path);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (code == 0) {
    std::printf("renderclient: %d frames of %dx%d in scene mode %d through %s, %d polygons per frame, %.1f fps\n",
                drawn, opt.width, opt.height, opt.mode, opt.driver.c_str(), scene.polygonsLastFrame(),
                seconds > 0 ? drawn / seconds : 0.0);
  }

  scene.Teardown();
  rdv.Release();
  if (windowed) screen.Close(dd);
  palette->Release();
  surface->Release();
  dd->Release();
  FreeLibrary(library);
  return code;
}
