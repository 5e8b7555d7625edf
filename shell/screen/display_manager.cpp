// The display manager: the DirectDraw object at the exclusive level, the
// display mode, the flip chain, and the GDI surface shown over it for boxes.
#include "display_manager.h"

#include <cstring>

#include "winbase.h"

namespace {
// Owns one DirectDraw object and the two-surface flip chain made from it, and tracks which of the
// two surfaces is on screen. Create comes first, then SetMode, then CreateSurfaces; the later two
// return 0 when there is no DirectDraw object. Once the object is constructed, gdiVisible changes
// only in Flip, and ShowGdiSurface, HideGdiSurface and SettleAfterDialog all reach it that way.
constexpr DWORD kExclusiveLevel = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_NOWINDOWCHANGES;
constexpr DWORD kSettleWaitMs = 100;
}  // namespace

DisplayManager::DisplayManager() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  // Before the first flip the surface GDI draws on is the one in front.
  gdiVisible = 1;
}

DisplayManager::~DisplayManager() {
  // The surfaces go before the DirectDraw object that made them.
  ReleaseSurfaces();
  if (directDraw != nullptr) {
    // Leaving the exclusive level also gives the desktop its mode back.
    if (exclusive) directDraw->SetCooperativeLevel(window, DDSCL_NORMAL);
    directDraw->Release();
    directDraw = nullptr;
  }
}

int DisplayManager::Create(HWND hwnd, int exclusiveFlag) {
  // A second call keeps the object and only sets the level and window again.
  if (directDraw == nullptr) {
    LPDIRECTDRAW created = nullptr;
    if (FAILED(DirectDrawCreate(nullptr, &created, nullptr)) || created == nullptr) return 0;
    directDraw = created;
  }
  exclusive = exclusiveFlag ? 1 : 0;
  if (FAILED(directDraw->SetCooperativeLevel(hwnd, exclusive ? kExclusiveLevel : DDSCL_NORMAL))) return 0;
  window = hwnd;
  return 1;
}

int DisplayManager::SetMode(uint32_t w, uint32_t h, uint32_t bpp) {
  if (!exclusive || directDraw == nullptr) return 0;
  if (FAILED(directDraw->SetDisplayMode(w, h, bpp))) return 0;
  width = w;
  height = h;
  bitsPerPixel = bpp;
  return 1;
}

int DisplayManager::CreateSurfaces() {
  if (directDraw == nullptr) return 0;
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  // One back buffer gives a chain of two, so two flips bring the first surface back.
  desc.dwBackBufferCount = 1;
  LPDIRECTDRAWSURFACE primary = nullptr;
  if (FAILED(directDraw->CreateSurface(&desc, &primary, nullptr)) || primary == nullptr) return 0;
  front = primary;
  DDSCAPS caps;
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  LPDIRECTDRAWSURFACE attached = nullptr;
  if (FAILED(front->GetAttachedSurface(&caps, &attached)) || attached == nullptr) return 0;
  back = attached;
  surfacesReady = 1;
  return 1;
}

int DisplayManager::ReleaseSurfaces() {
  // GetAttachedSurface added a reference of its own, so back is released separately from front.
  if (back != nullptr) {
    back->Release();
    back = nullptr;
  }
  if (front != nullptr) {
    front->Release();
    front = nullptr;
  }
  surfacesReady = 0;
  return 1;
}

int DisplayManager::Flip() {
  // Nothing to flip without the exclusive chain; report it instead of
  // touching a surface that does not exist.
  if (!exclusive || front == nullptr) return 0;
  HRESULT hr = front->Flip(nullptr, DDFLIP_WAIT);
  if (SUCCEEDED(hr)) {
    // The two surfaces trade places on each successful flip, so 1 becomes 0 and the next flip
    // makes it 1 again.
    gdiVisible = gdiVisible ? 0 : 1;
    return 1;
  }
  // A lost surface is restored but not flipped, so gdiVisible keeps its value.
  if (hr == DDERR_SURFACELOST) return FAILED(front->Restore()) ? 0 : 1;
  return 1;
}

int DisplayManager::ShowGdiSurface() {
  if (exclusive && gdiVisible == 0) return Flip();
  return 1;
}

int DisplayManager::HideGdiSurface() {
  if (exclusive && gdiVisible == 1) return Flip();
  return 1;
}

void DisplayManager::CopyFrontToBack() {
  if (front == nullptr || back == nullptr) return;
  RECT whole = {0, 0, 640, 480};
  back->BltFast(0, 0, front, &whole, DDBLTFAST_WAIT);
}

void DisplayManager::SettleAfterDialog() {
  if (!exclusive || gdiVisible != 1) return;
  // The copy must come before the flip: the back buffer then holds the same picture as the front,
  // and the flip in HideGdiSurface shows no stale frame.
  CopyFrontToBack();
  Sleep(kSettleWaitMs);
  HideGdiSurface();
  Sleep(kSettleWaitMs);
}
