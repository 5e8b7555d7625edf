// The DirectDraw object: cooperative level, display mode, and the factory of
// surfaces and palettes.
#include <cstring>
#include <new>
#include <vector>

#include "backend/backend.h"
#include "common/faults.h"
#include "windows.h"
#include "ddraw/ddraw_internal.h"
#include "ddraw/display.h"
#include "ddraw/extension.h"

// Interface identifiers, as the API publishes them.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectDrawPalette = {0x6C14DB84, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

namespace velmor::ddraw {

// The display state and its lock are never destroyed: the program's own
// static objects (the shell's display manager) release their surfaces from
// static destructors, which may run after this library's would have.
AreaLock& StateLock() {
  // The static is set up on the first call, and the language makes that happen once even when two
  // threads arrive together.
  static auto* lock = new AreaLock(AreaLock::kDirectDraw, "the DirectDraw lock");
  return *lock;
}

DisplayState& Display() {
  static auto* state = new DisplayState;
  return *state;
}

DDPIXELFORMAT Format8() {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  // Both kind flags are set, so code that tells formats apart has to test the palette flag before
  // DDPF_RGB. The channel masks stay zero.
  f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  f.dwRGBBitCount = 8;
  return f;
}

DDPIXELFORMAT Format565() {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = 16;
  f.dwRBitMask = 0xF800;
  f.dwGBitMask = 0x07E0;
  f.dwBBitMask = 0x001F;
  return f;
}

// Any depth other than 16 counts as palette-indexed. The callers here hold StateLock, which guards
// the mode.
DDPIXELFORMAT CurrentDisplayFormat() { return Display().bpp == 16 ? Format565() : Format8(); }

namespace {

struct Extension {
  IID iid;
  // True for an interface of surfaces, false for one of the DirectDraw object; the same identifier
  // may be registered for each.
  bool surface;
  InterfaceFactory factory;
};

std::vector<Extension>& Extensions() {
  static auto* v = new std::vector<Extension>;
  return *v;
}

bool Forced(const char* call, HRESULT* hr) {
  int64_t forced = 0;
  // When no failure is asked for, hr is left untouched, so callers may only read it after a true
  // result.
  if (!ShouldFail(call, &forced)) return false;
  *hr = static_cast<HRESULT>(forced);
  return true;
}

// The formats we can make: 8-bit palette-indexed and 16-bit RGB.
bool ParseFormat(const DDPIXELFORMAT& in, DDPIXELFORMAT* out) {
  // On every refusal the output is left as it was, so a caller's default format survives.
  if (in.dwSize != sizeof(DDPIXELFORMAT)) return false;
  if ((in.dwFlags & DDPF_PALETTEINDEXED8) != 0) {
    // A bit count of 0 is taken as 8. The result is the plain 8-bit format, whatever masks were
    // given.
    if (in.dwRGBBitCount != 8 && in.dwRGBBitCount != 0) return false;
    *out = Format8();
    return true;
  }
  if ((in.dwFlags & DDPF_RGB) != 0 && in.dwRGBBitCount == 16 && (in.dwFlags & DDPF_FOURCC) == 0) {
    DWORD alpha = (in.dwFlags & DDPF_ALPHAPIXELS) != 0 ? in.dwRGBAlphaBitMask : 0;
    // 16-bit RGB with no masks at all means the 5-6-5 layout.
    if (in.dwRBitMask == 0 && in.dwGBitMask == 0 && in.dwBBitMask == 0 && alpha == 0) {
      *out = Format565();
      return true;
    }
    // Other 16-bit layouts (5-5-5, 1-5-5-5, 4-4-4-4 textures) are kept as
    // given, as long as each channel is a non-empty run of its own bits.
    const DWORD masks[] = {in.dwRBitMask, in.dwGBitMask, in.dwBBitMask, alpha};
    DWORD seen = 0;
    for (int i = 0; i < 4; ++i) {
      DWORD m = masks[i];
      // The first three masks are the colour channels and must be present; the fourth is alpha,
      // which may be zero.
      if (m == 0 && i < 3) return false;
      // Each mask has to fit in the 16 bits of a texel and share no bit with the masks before it.
      if ((m & ~0xFFFFu) != 0 || (m & seen) != 0) return false;
      // Shifted down to bit 0, an unbroken run is one less than a power of two, so it shares no
      // bit with itself plus one. 0x07E0 becomes 0x3F, and 0x3F & 0x40 is 0: accepted. 0x0500
      // becomes 5, and 5 & 6 is 4: refused. Zero is tested first because __builtin_ctz is
      // undefined for it.
      if (m != 0 && ((m >> __builtin_ctz(m)) & ((m >> __builtin_ctz(m)) + 1)) != 0) return false;  // not contiguous
      seen |= m;
    }
    *out = Format565();
    // Format565 has supplied the structure size and bit count; the flags and masks are then
    // replaced by the caller's.
    out->dwFlags = DDPF_RGB | (alpha != 0 ? DDPF_ALPHAPIXELS : 0);
    out->dwRBitMask = in.dwRBitMask;
    out->dwGBitMask = in.dwGBitMask;
    out->dwBBitMask = in.dwBBitMask;
    out->dwRGBAlphaBitMask = alpha;
    return true;
  }
  return false;
}

constexpr DWORD kOffscreenCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY |
                                 DDSCAPS_LOCALVIDMEM | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ALLOCONLOAD |
                                 DDSCAPS_WRITEONLY | DDSCAPS_OWNDC;
constexpr DWORD kKnownDescFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_CKSRCBLT |
                                  DDSD_CKDESTBLT | DDSD_BACKBUFFERCOUNT | DDSD_ZBUFFERBITDEPTH;

// Giving the display back returns it to the desktop mode.
void RestoreDesktopMode(DisplayState& d) {
  // Compared before the fields are overwritten, since surfaces are lost only when the mode really
  // changes. Callers hold StateLock.
  bool changed = d.bpp != DisplayState::kDesktopBpp || d.width != DisplayState::kDesktopWidth ||
                 d.height != DisplayState::kDesktopHeight;
  d.width = DisplayState::kDesktopWidth;
  d.height = DisplayState::kDesktopHeight;
  d.bpp = DisplayState::kDesktopBpp;
  d.modeSet = false;
  if (changed) {
    for (Surface* s : d.losable) s->MarkLost();
    ModeChanged();
  }
  MarkDisplayChanged();
}

}  // namespace

void RegisterDirectDrawInterface(REFIID iid, InterfaceFactory factory) {
  std::lock_guard<AreaLock> hold(StateLock());
  Extensions().push_back({iid, false, factory});
}

void RegisterSurfaceInterface(REFIID iid, InterfaceFactory factory) {
  std::lock_guard<AreaLock> hold(StateLock());
  Extensions().push_back({iid, true, factory});
}

HRESULT QueryExtension(bool surface, IUnknown* object, REFIID iid, LPVOID* out) {
  InterfaceFactory factory = nullptr;
  {
    std::lock_guard<AreaLock> hold(StateLock());
    for (const Extension& e : Extensions()) {
      // The search runs to the end of the list, so when an identifier is registered twice the
      // later factory is used.
      if (e.surface == surface && e.iid == iid) factory = e.factory;
    }
  }
  *out = nullptr;
  // The factory runs after the lock is let go. The texture factory takes the Direct3D lock, and
  // Texture::Load takes that one before the DirectDraw lock, so calling it with StateLock held
  // would reverse the order.
  return factory != nullptr ? factory(object, out) : E_NOINTERFACE;
}

DirectDrawObject::DirectDrawObject() = default;

HRESULT DirectDrawObject::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
  if (riid == IID_IUnknown || riid == IID_IDirectDraw) {
    AddRef();
    *ppvObj = static_cast<IDirectDraw*>(this);
    return S_OK;
  }
  return QueryExtension(false, static_cast<IDirectDraw*>(this), riid, ppvObj);
}

ULONG DirectDrawObject::AddRef() {
  std::lock_guard<AreaLock> hold(StateLock());
  return ++refs_;
}

ULONG DirectDrawObject::Release() {
  std::lock_guard<AreaLock> hold(StateLock());
  if (refs_ == 0) return 0;  // an extra Release: ignore rather than free twice
  ULONG left = --refs_;
  if (left == 0) {
    // The last client reference gives the display back, as the platform does.
    DisplayState& d = Display();
    // The mode goes back as soon as the client's count reaches zero, even if surviving children
    // still keep the object itself in memory.
    if (d.exclusiveOwner == this) {
      SetExclusiveOwner(nullptr, nullptr);
      RestoreDesktopMode(d);
    }
    // Has to come last, because the object may be deleted here. What follows uses only the local
    // count and the process-wide lock.
    DeleteIfUnused();
  }
  return left;
}

void DirectDrawObject::AddChild() {
  std::lock_guard<AreaLock> hold(StateLock());
  ++children_;
}

// Must match one earlier AddChild. It may delete the object, so the caller must not use its
// pointer afterwards.
void DirectDrawObject::ReleaseChild() {
  std::lock_guard<AreaLock> hold(StateLock());
  --children_;
  DeleteIfUnused();
}

void DirectDrawObject::DeleteIfUnused() {
  // Runs under StateLock, so the two counts are seen together. With refs_ at 0 and children_ at 2,
  // the object lasts until the second ReleaseChild.
  if (refs_ == 0 && children_ == 0) delete this;
}

HRESULT DirectDrawObject::SetCooperativeLevel(HWND hWnd, DWORD dwFlags) {
  HRESULT forced;
  if (Forced("SetCooperativeLevel", &forced)) return forced;
  std::lock_guard<AreaLock> hold(StateLock());
  DisplayState& d = Display();
  const DWORD known = DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_NOWINDOWCHANGES | DDSCL_NORMAL | DDSCL_EXCLUSIVE |
                      DDSCL_ALLOWMODEX;
  if ((dwFlags & ~known) != 0) return DDERR_INVALIDPARAMS;
  bool wantNormal = (dwFlags & DDSCL_NORMAL) != 0;
  bool wantExclusive = (dwFlags & DDSCL_EXCLUSIVE) != 0;
  // Exactly one of the two levels has to be asked for; both together and neither are refused.
  if (wantNormal == wantExclusive) return DDERR_INVALIDPARAMS;
  if (wantExclusive) {
    // Exclusive mode always comes with full screen and needs a window.
    if ((dwFlags & DDSCL_FULLSCREEN) == 0) return DDERR_INVALIDPARAMS;
    if (hWnd == nullptr || !IsWindow(hWnd)) return DDERR_INVALIDPARAMS;
    // The current owner may ask again, for instance to change its window; only another object's
    // ownership is a refusal. Each check comes before the first change, so a refused call leaves
    // the level as it was.
    if (d.exclusiveOwner != nullptr && d.exclusiveOwner != this) return DDERR_EXCLUSIVEMODEALREADYSET;
    SetExclusiveOwner(this, hWnd);
    exclusive = true;
  } else {
    if ((dwFlags & DDSCL_FULLSCREEN) != 0) return DDERR_INVALIDPARAMS;
    if (d.exclusiveOwner == this) {
      // Leaving exclusive mode restores the desktop mode.
      SetExclusiveOwner(nullptr, nullptr);
      RestoreDesktopMode(d);
    }
    exclusive = false;
  }
  // Reached on success alone. CreateSurface, CreatePalette and ModeRefusal turn the client away
  // until this is set.
  levelSet = true;
  window = hWnd;
  return DD_OK;
}

HRESULT DirectDrawObject::ModeRefusal(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP) const {
  const DisplayState& d = Display();
  // The order decides which error a client sees: a missing level is reported before missing
  // exclusive mode, and both before an unsupported mode.
  if (!levelSet) return DDERR_NOCOOPERATIVELEVELSET;
  if (d.exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
  // The display is virtual: the one mode it offers, at either depth.
  if (dwWidth != 640 || dwHeight != 480) return DDERR_INVALIDMODE;
  if (dwBPP != 8 && dwBPP != 16) return DDERR_INVALIDMODE;
  return DD_OK;
}

HRESULT DirectDrawObject::SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP) {
  HRESULT forced;
  if (Forced("SetDisplayMode", &forced)) return forced;
  {
    std::lock_guard<AreaLock> hold(StateLock());
    // Checked before the window is opened, so that a call bound to be refused does not open one.
    if (HRESULT refused = ModeRefusal(dwWidth, dwHeight, dwBPP); refused != DD_OK) return refused;
  }
  // The mode is what the host window shows: a window that cannot open fails
  // the mode here, instead of a program drawing on with nothing on screen.
  // Asked without the lock, which the backend takes to read frames.
  if (!backend::Current().OpenWindow()) return DDERR_GENERIC;
  std::lock_guard<AreaLock> hold(StateLock());
  // Asked again because the lock was free while the window opened, and another thread may have
  // taken away exclusive mode meanwhile.
  if (HRESULT refused = ModeRefusal(dwWidth, dwHeight, dwBPP); refused != DD_OK) return refused;
  DisplayState& d = Display();
  // Setting the mode already in force keeps the surfaces: going from 640x480 at 8 bits to 16 loses
  // them, while asking for 16 again does not.
  bool changed = d.bpp != dwBPP || d.width != dwWidth || d.height != dwHeight;
  d.width = dwWidth;
  d.height = dwHeight;
  d.bpp = dwBPP;
  d.modeSet = true;
  if (changed) {
    // A new mode takes the video memory with it.
    for (Surface* s : d.losable) s->MarkLost();
    ModeChanged();
  }
  MarkDisplayChanged();
  return DD_OK;
}

HRESULT DirectDrawObject::RestoreDisplayMode() {
  std::lock_guard<AreaLock> hold(StateLock());
  DisplayState& d = Display();
  if (d.exclusiveOwner != this) return DDERR_NOEXCLUSIVEMODE;
  RestoreDesktopMode(d);
  return DD_OK;
}

HRESULT DirectDrawObject::GetDisplayMode(LPDDSURFACEDESC desc) {
  if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(StateLock());
  DisplayState& d = Display();
  // This wipes dwSize as well, which is why the size is checked before and written again after.
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(DDSURFACEDESC);
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  desc->dwWidth = d.width;
  desc->dwHeight = d.height;
  // Bytes per row of the mode: 640 pixels at 16 bits give 640 * 2 = 1280, and at 8 bits 640.
  desc->lPitch = static_cast<LONG>(d.width * (d.bpp / 8));
  desc->dwRefreshRate = 60;
  desc->ddpfPixelFormat = CurrentDisplayFormat();
  return DD_OK;
}

HRESULT DirectDrawObject::FlipToGDISurface() {
  std::lock_guard<AreaLock> hold(StateLock());
  DisplayState& d = Display();
  if (d.exclusiveOwner != this || d.primary == nullptr) return DDERR_NOTFOUND;
  // Flip until the memory GDI draws into is the one on the screen.
  Surface* front = d.primary;
  // Flipping moves memory between surfaces, so front stays the same object while its Pixels
  // change. With n back buffers there are n + 1 memories, so n flips are enough to bring any of
  // them round, and the bound ends the loop if none matches. A primary without back buffers is not
  // flipped.
  for (size_t i = 0; i < front->Chain().size() && front->Pixels() != d.gdiMemory; ++i) {
    HRESULT hr = front->Flip(nullptr, DDFLIP_WAIT);
    if (FAILED(hr)) return hr;
  }
  return DD_OK;
}

HRESULT DirectDrawObject::CreatePalette(DWORD dwFlags, LPPALETTEENTRY lpColorTable,
                                        LPDIRECTDRAWPALETTE* lplpDDPalette, IUnknown* pUnkOuter) {
  if (lplpDDPalette == nullptr) return DDERR_INVALIDPARAMS;
  *lplpDDPalette = nullptr;
  HRESULT forced;
  if (Forced("CreatePalette", &forced)) return forced;
  if (pUnkOuter != nullptr || lpColorTable == nullptr) return DDERR_INVALIDPARAMS;
  const DWORD known = DDPCAPS_8BIT | DDPCAPS_ALLOW256 | DDPCAPS_INITIALIZE | DDPCAPS_PRIMARYSURFACE;
  // DDPCAPS_8BIT is required, not just allowed, as a palette always has 256 entries.
  if ((dwFlags & DDPCAPS_8BIT) == 0 || (dwFlags & ~known) != 0) return DDERR_INVALIDPARAMS;
  {
    std::lock_guard<AreaLock> hold(StateLock());
    if (!levelSet) return DDERR_NOCOOPERATIVELEVELSET;
  }
  // The initialize and primary-surface flags are accepted but not kept in the palette's caps. The
  // new palette's first reference passes to the client.
  Palette* p = new (std::nothrow) Palette(this, dwFlags & (DDPCAPS_8BIT | DDPCAPS_ALLOW256), lpColorTable);
  if (p == nullptr) return DDERR_OUTOFMEMORY;
  *lplpDDPalette = p;
  return DD_OK;
}

HRESULT DirectDrawObject::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* lplpDDSurface,
                                        IUnknown* pUnkOuter) {
  if (lplpDDSurface == nullptr) return DDERR_INVALIDPARAMS;
  *lplpDDSurface = nullptr;
  HRESULT forced;
  if (Forced("CreateSurface", &forced)) return forced;
  if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC) || pUnkOuter != nullptr) return DDERR_INVALIDPARAMS;
  if ((desc->dwFlags & ~kKnownDescFlags) != 0) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(StateLock());
  if (!levelSet) return DDERR_NOCOOPERATIVELEVELSET;

  // Caps count only when DDSD_CAPS says they are filled in. Without it they are taken as 0, which
  // ends up as a plain offscreen surface in system memory.
  DWORD caps = (desc->dwFlags & DDSD_CAPS) != 0 ? desc->ddsCaps.dwCaps : 0;
  // Primary surfaces and z-buffers follow their own rules and leave here; everything below is for
  // offscreen surfaces, textures and render targets.
  if ((caps & DDSCAPS_PRIMARYSURFACE) != 0) return CreatePrimary(this, *desc, lplpDDSurface);
  // Video memory can run out on its own: tests make it do so by this name.
  if ((caps & DDSCAPS_VIDEOMEMORY) != 0 && Forced("CreateSurface(DDSCAPS_VIDEOMEMORY)", &forced)) return forced;
  if ((caps & DDSCAPS_ZBUFFER) != 0) return CreateZBuffer(this, *desc, lplpDDSurface);
  // A z-buffer depth or a back buffer count makes no sense for the surfaces that are left, so
  // these flags are refused rather than ignored.
  if ((desc->dwFlags & DDSD_ZBUFFERBITDEPTH) != 0) return DDERR_INVALIDPARAMS;
  if ((desc->dwFlags & DDSD_BACKBUFFERCOUNT) != 0) return DDERR_INVALIDCAPS;
  if ((caps & ~kOffscreenCaps) != 0) return DDERR_INVALIDCAPS;
  if ((caps & DDSCAPS_SYSTEMMEMORY) != 0 && (caps & DDSCAPS_VIDEOMEMORY) != 0) return DDERR_INVALIDCAPS;
  if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  if (desc->dwWidth == 0 || desc->dwHeight == 0) return DDERR_INVALIDPARAMS;
  // A side of 8192 passes and 8193 is refused. At the limit, 8192 * 8192 * 2 is 134217728 bytes,
  // which fits in 32 bits.
  if (desc->dwWidth > kMaxSurfaceSide) return DDERR_TOOBIGWIDTH;
  if (desc->dwHeight > kMaxSurfaceSide) return DDERR_TOOBIGHEIGHT;

  // The display's format is the default and is replaced only when the client gives one that
  // ParseFormat accepts.
  DDPIXELFORMAT format = CurrentDisplayFormat();
  if ((desc->dwFlags & DDSD_PIXELFORMAT) != 0 && !ParseFormat(desc->ddpfPixelFormat, &format)) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  // Everything lives in system memory; a surface asked for in video memory
  // says so, and is lost with the display as video memory would be.
  if ((caps & DDSCAPS_VIDEOMEMORY) != 0) {
    caps |= DDSCAPS_LOCALVIDMEM;
  } else {
    caps |= DDSCAPS_SYSTEMMEMORY;
  }
  // A texture or render target keeps its own kind; any other surface is marked as plain.
  if ((caps & (DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE)) == 0) caps |= DDSCAPS_OFFSCREENPLAIN;

  Surface* s = new (std::nothrow) Surface(this, desc->dwWidth, desc->dwHeight, format, caps);
  if (s == nullptr) return DDERR_OUTOFMEMORY;
  // The nothrow new covers the object alone. Its pixels are allocated separately and may be
  // missing, and since the destructor is private the unusable surface is given up through Release.
  if (!s->Valid()) {
    s->Release();
    return DDERR_OUTOFMEMORY;
  }
  if ((desc->dwFlags & DDSD_CKSRCBLT) != 0) s->SetColorKey(DDCKEY_SRCBLT, &desc->ddckCKSrcBlt);
  if ((desc->dwFlags & DDSD_CKDESTBLT) != 0) s->SetColorKey(DDCKEY_DESTBLT, &desc->ddckCKDestBlt);
  *lplpDDSurface = s;
  return DD_OK;
}

}  // namespace velmor::ddraw

HRESULT WINAPI DirectDrawCreate(GUID* lpGUID, LPDIRECTDRAW* lplpDD, IUnknown* pUnkOuter) {
  int64_t forced = 0;
  if (velmor::ShouldFail("DirectDrawCreate", &forced)) {
    // A forced failure is handled before the argument check below, so the output pointer may still
    // be null here.
    if (lplpDD != nullptr) *lplpDD = nullptr;
    return static_cast<HRESULT>(forced);
  }
  if (lplpDD == nullptr) return DDERR_INVALIDPARAMS;
  *lplpDD = nullptr;
  if (pUnkOuter != nullptr) return DDERR_INVALIDPARAMS;
  // Only the default display driver exists.
  if (lpGUID != nullptr) return DDERR_INVALIDPARAMS;
  // The object starts with one reference, the client's, and no cooperative level, so
  // SetCooperativeLevel has to succeed before it will make surfaces or palettes.
  auto* dd = new (std::nothrow) velmor::ddraw::DirectDrawObject();
  if (dd == nullptr) return DDERR_OUTOFMEMORY;
  *lplpDD = dd;
  return DD_OK;
}
