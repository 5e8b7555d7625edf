// The display: screen memory, the primary flip chain, the system palette,
// the visible picture handed to the backend, and the test control that
// reads it and takes the display away.
#include "ddraw/display.h"

#include <cstring>
#include <new>

#include "backend/backend.h"
#include "common/testing_export.h"
#include "velmor_testing/display.h"

namespace velmor::ddraw {

namespace {

// The default system palette: the static colours at both ends, a colour
// cube and a grey ramp between them, so that GDI colours map somewhere
// sensible before any palette is realized.
void DefaultPalette(PALETTEENTRY* p) {
  static const BYTE kLow[10][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                   {0, 0, 128},     {128, 0, 128}, {0, 128, 128},   {192, 192, 192},
                                   {192, 220, 192}, {166, 202, 240}};
  static const BYTE kHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                    {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                    {0, 255, 255},   {255, 255, 255}};
  for (int i = 0; i < 10; ++i) {
    p[i] = {kLow[i][0], kLow[i][1], kLow[i][2], 0};
    p[246 + i] = {kHigh[i][0], kHigh[i][1], kHigh[i][2], 0};
  }
  int n = 10;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        // The cube fills 10 to 225, since 6 * 6 * 6 is 216. A colour sits at 10 + 36r + 6g + b,
        // and the step of 51 takes level 5 to exactly 255.
        p[n++] = {static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0};
      }
    }
  }
  // Twenty greys fill the gap from 226 to 245, just below the high static colours. They run from 8
  // to 8 + 19 * 12 = 236, so the cast to BYTE loses nothing.
  for (int i = 0; n < 246; ++i, ++n) {
    BYTE v = static_cast<BYTE>(8 + i * 12);
    p[n] = {v, v, v, 0};
  }
}

// The canvas the screen shows now; false when it shows nothing of ours.
bool VisibleCanvas(Canvas* c) {
  DisplayState& d = Display();
  if (d.taken) return false;
  if (d.primary != nullptr) {
    if (d.primary->Lost()) return false;
    // A flip swaps pixel memory between surfaces while the front surface object stays the same, so
    // asking it for its pixels gives the buffer now on screen.
    c->pixels = d.primary->Pixels();
    c->width = static_cast<int>(d.primary->Width());
    c->height = static_cast<int>(d.primary->Height());
    c->pitch = d.primary->Pitch();
    c->bitsPerPixel = d.primary->BytesPerPixel() * 8;
    return true;
  }
  // The desktop is allocated on first use. ModeChanged also bumps the frame counter, and its
  // allocation can fail, which is why the result below depends on the pointer.
  if (d.desktop == nullptr) ModeChanged();
  c->pixels = d.desktop.get();
  c->width = static_cast<int>(d.width);
  c->height = static_cast<int>(d.height);
  // Desktop rows are packed, without the 8-byte rounding that surfaces use, so code copying
  // between the two must step each side by its own pitch.
  c->pitch = static_cast<LONG>(d.width * (d.desktopBpp / 8));
  c->bitsPerPixel = static_cast<int>(d.desktopBpp);
  return c->pixels != nullptr;
}

}  // namespace

DisplayState::DisplayState() { DefaultPalette(system); }

bool GdiCanvas(Canvas* out) {
  DisplayState& d = Display();
  if (d.taken) return false;
  if (d.primary != nullptr) {
    if (d.primary->Lost() || d.gdiMemory == nullptr) return false;
    // With one back buffer, the first flip shows the other buffer while GDI keeps drawing into
    // this one. The primary's size and pitch still describe it, because the whole chain is created
    // with one size and format.
    out->pixels = d.gdiMemory;
    out->width = static_cast<int>(d.primary->Width());
    out->height = static_cast<int>(d.primary->Height());
    out->pitch = d.primary->Pitch();
    out->bitsPerPixel = d.primary->BytesPerPixel() * 8;
    return true;
  }
  return VisibleCanvas(out);
}

// The fallback is the live array itself and not a copy, so the caller must keep the state lock for
// as long as it reads the entries.
const PALETTEENTRY* VisiblePalette() {
  DisplayState& d = Display();
  if (d.primary != nullptr && d.primary->AttachedPalette() != nullptr) return d.primary->AttachedPalette()->Entries();
  return d.system;
}

void SetSystemPalette(const PALETTEENTRY* entries, UINT first, UINT count) {
  DisplayState& d = Display();
  // This test has to come before the subtraction below, which is unsigned and would wrap. A range
  // that runs past the end is shortened: first 250 with count 10 stores 6 entries, taken from the
  // start of the caller's array.
  if (first >= 256) return;
  if (count > 256 - first) count = 256 - first;
  std::memcpy(d.system + first, entries, count * sizeof(PALETTEENTRY));
  ++d.systemVersion;
  MarkDisplayChanged();
}

void MarkDisplayChanged() {
  // The counter moves before the backend is told, so a backend that reads the serial in response
  // already sees the new value.
  ++Display().frame;
  backend::Current().FrameReady();
}

void SetExclusiveOwner(DirectDrawObject* owner, HWND window) {
  DisplayState& d = Display();
  bool was = d.exclusiveOwner != nullptr;
  d.exclusiveOwner = owner;
  d.exclusiveWindow = window;
  // The backend hears only of changes between owned and not owned. Passing the display from one
  // owner straight to another, or changing the window, updates the fields without a notification.
  if (was != (owner != nullptr)) {
    backend::Current().SetExclusiveDisplay(owner != nullptr);
    MarkDisplayChanged();
  }
}

void SetTaken(bool taken) {
  std::lock_guard<AreaLock> hold(StateLock());
  DisplayState& d = Display();
  if (d.taken == taken) return;
  d.taken = taken;
  if (taken) {
    // Giving the display back does not undo this loss. Surfaces wait for Surface::Restore, which
    // refuses as long as taken is set, so the flag alone does not bring a lost primary's picture
    // back.
    for (auto* s : d.losable) s->MarkLost();
  }
  MarkDisplayChanged();
}

void ModeChanged() {
  DisplayState& d = Display();
  size_t bytes = static_cast<size_t>(d.width) * d.height * (d.bpp / 8);
  if (d.desktop == nullptr || d.desktopBpp != d.bpp) {
    // The trailing parentheses zero the new memory. If the allocation fails the pointer is null,
    // and VisibleCanvas then reports that nothing is shown.
    d.desktop.reset(new (std::nothrow) uint8_t[bytes]());
    d.desktopBpp = d.bpp;
  }
  MarkDisplayChanged();
}

void ReadFrame(backend::Frame* out) {
  std::lock_guard<AreaLock> hold(StateLock());
  DisplayState& d = Display();
  // The serial is read before VisibleCanvas, which may create the desktop and bump the counter.
  // Such a frame carries the older number, so a reader comparing serials sees one more change.
  out->serial = d.frame;
  Canvas c;
  out->shown = VisibleCanvas(&c);
  if (!out->shown) {
    // Another program's picture: black, at the current mode's size.
    out->width = static_cast<int>(d.width);
    out->height = static_cast<int>(d.height);
    out->bitsPerPixel = static_cast<int>(d.bpp);
    out->pixels.assign(static_cast<size_t>(out->width) * out->height * (out->bitsPerPixel / 8), 0);
    // With pixels and palette both zero, the frame is black whether it is read as palette indices
    // or as 16-bit colour.
    std::memset(out->palette, 0, sizeof(out->palette));
    return;
  }
  out->width = c.width;
  out->height = c.height;
  out->bitsPerPixel = c.bitsPerPixel;
  // The frame drops the padding at the end of surface rows: an 8-bit surface 10 pixels wide has a
  // pitch of 16, but contributes 10 bytes per row.
  const size_t row = static_cast<size_t>(c.width) * (c.bitsPerPixel / 8);
  out->pixels.resize(row * c.height);
  for (int y = 0; y < c.height; ++y)
    std::memcpy(out->pixels.data() + row * y, c.pixels + static_cast<size_t>(y) * c.pitch, row);
  const PALETTEENTRY* pal = VisiblePalette();
  // Entries are packed with red in the high byte, as 0x00RRGGBB: {192, 220, 192} becomes 0xC0DCC0.
  for (int i = 0; i < 256; ++i)
    out->palette[i] = static_cast<uint32_t>(pal[i].peRed) << 16 | pal[i].peGreen << 8 | pal[i].peBlue;
}

int VisibleIndex(int x, int y) {
  std::lock_guard<AreaLock> hold(StateLock());
  Canvas c;
  // The canvas test must come first, since the other conditions read fields it fills in. The
  // bounds also keep x out of the row padding.
  if (!VisibleCanvas(&c) || c.bitsPerPixel != 8 || x < 0 || y < 0 || x >= c.width || y >= c.height) return -1;
  return c.pixels[static_cast<size_t>(y) * c.pitch + x];
}

HRESULT CreatePrimary(DirectDrawObject* owner, const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* out) {
  DisplayState& d = Display();
  DWORD caps = (desc.dwFlags & DDSD_CAPS) != 0 ? desc.ddsCaps.dwCaps : 0;
  const DWORD known = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY |
                      DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
  if ((caps & ~known) != 0) return DDERR_INVALIDCAPS;
  if (d.primary != nullptr) return DDERR_PRIMARYSURFACEALREADYEXISTS;
  DWORD backs = 0;
  if ((caps & DDSCAPS_FLIP) != 0) {
    if ((caps & DDSCAPS_COMPLEX) == 0 || (desc.dwFlags & DDSD_BACKBUFFERCOUNT) == 0) return DDERR_INVALIDCAPS;
    // A flip chain needs exclusive ownership by this same object; a single primary surface does
    // not.
    if (d.exclusiveOwner != owner) return DDERR_NOEXCLUSIVEMODE;
    backs = desc.dwBackBufferCount;
    if (backs < 1 || backs > 3) return DDERR_INVALIDPARAMS;
  } else if ((desc.dwFlags & DDSD_BACKBUFFERCOUNT) != 0) {
    return DDERR_INVALIDCAPS;
  }
  if (d.taken) return DDERR_NOEXCLUSIVEMODE;
  DDPIXELFORMAT format = CurrentDisplayFormat();
  DWORD chainCaps = backs > 0 ? (DDSCAPS_FLIP | DDSCAPS_COMPLEX) : 0;
  // The surfaces count as video memory whatever the caller asked for, which makes back buffers
  // losable along with the front.
  DWORD memCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | (caps & DDSCAPS_3DDEVICE);
  auto* front = new (std::nothrow)
      Surface(owner, d.width, d.height, format,
              DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | (backs > 0 ? DDSCAPS_FRONTBUFFER : 0) | chainCaps | memCaps);
  if (front == nullptr) return DDERR_OUTOFMEMORY;
  if (!front->Valid()) {
    front->Release();
    return DDERR_OUTOFMEMORY;
  }
  for (DWORD i = 0; i < backs; ++i) {
    auto* back = new (std::nothrow) Surface(owner, d.width, d.height, format,
                                            (i == 0 ? DDSCAPS_BACKBUFFER : 0) | chainCaps | memCaps);
    // The failed buffer is not in the chain yet and needs its own release. Buffers made in earlier
    // rounds are in it, and the front's destructor releases those.
    if (back == nullptr || !back->Valid()) {
      if (back != nullptr) back->Release();
      front->Release();
      return DDERR_OUTOFMEMORY;
    }
    back->SetFront(front);
    front->Chain().push_back(back);
  }
  // The primary is the screen memory: it starts with what the screen showed.
  if (d.desktop != nullptr && d.desktopBpp == d.bpp) {
    for (DWORD y = 0; y < d.height; ++y) {
      std::memcpy(front->Pixels() + static_cast<size_t>(y) * front->Pitch(),
                  d.desktop.get() + static_cast<size_t>(y) * d.width * (d.bpp / 8), d.width * (d.bpp / 8));
    }
  }
  // The display state is set once everything has succeeded, so a failed call leaves it untouched.
  // The pointer takes no reference; the surface's destructor clears it.
  d.primary = front;
  d.gdiMemory = front->Pixels();
  MarkDisplayChanged();
  *out = front;
  return DD_OK;
}

}  // namespace velmor::ddraw

namespace velmor::ddraw {

namespace {

// What the backend reads: the visible frame, and the host's word on who
// holds the screen.
class FrameSource final : public backend::DisplaySource {
 public:
  unsigned FrameSerial() const override { return Display().frame.load(); }
  // The qualifier selects the namespace function; the bare name would find this member and
  // recurse.
  void ReadFrame(backend::Frame* out) override { ddraw::ReadFrame(out); }
  void SetTakenByHost(bool taken) override { SetTaken(taken); }
};

[[maybe_unused]] const bool g_registered = [] {
  backend::RegisterDisplaySource(new FrameSource);  // lives as long as the process
  return true;
}();

}  // namespace

}  // namespace velmor::ddraw

namespace velmor::testing {

VELMOR_TESTING_API DisplayImage ReadDisplay() {
  backend::Frame frame;
  velmor::ddraw::ReadFrame(&frame);
  std::vector<uint32_t> rgb;
  backend::FrameToRgb(frame, &rgb);
  DisplayImage img;
  img.width = frame.width;
  img.height = frame.height;
  img.bitsPerPixel = frame.bitsPerPixel;
  img.pixels.resize(rgb.size());
  // COLORREF keeps red in the low byte, so the channels trade places: 0xFF8000 becomes 0x000080FF.
  for (size_t i = 0; i < rgb.size(); ++i) img.pixels[i] = RGB(rgb[i] >> 16 & 0xFF, rgb[i] >> 8 & 0xFF, rgb[i] & 0xFF);
  return img;
}

// Copies and converts the whole frame for one pixel, so a test checking many is better served by
// one ReadDisplay.
VELMOR_TESTING_API COLORREF DisplayPixel(int x, int y) {
  DisplayImage img = ReadDisplay();
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return CLR_INVALID;
  return img.At(x, y);
}

VELMOR_TESTING_API int DisplayIndex(int x, int y) { return velmor::ddraw::VisibleIndex(x, y); }

VELMOR_TESTING_API unsigned DisplayFrame() { return velmor::ddraw::Display().frame.load(); }

VELMOR_TESTING_API bool SaveDisplayPng(const std::string& path) {
  backend::Frame frame;
  velmor::ddraw::ReadFrame(&frame);
  return backend::WriteFramePng(frame, path);
}

// Takes the same path as the host's own SetTakenByHost, so surfaces are lost just as they are
// there.
VELMOR_TESTING_API void TakeDisplay() { velmor::ddraw::SetTaken(true); }

VELMOR_TESTING_API void GiveBackDisplay() { velmor::ddraw::SetTaken(false); }

}  // namespace velmor::testing
