// The display: screen memory, the primary flip chain, the system palette,
// the visible picture, and the test control that takes the display away.
#include "ddraw/display.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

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
        p[n++] = {static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0};
      }
    }
  }
  for (int i = 0; n < 246; ++i, ++n) {
    BYTE v = static_cast<BYTE>(8 + i * 12);
    p[n] = {v, v, v, 0};
  }
}

COLORREF ToRgb(const uint8_t* p, int bpp, const PALETTEENTRY* pal) {
  if (bpp == 8) {
    const PALETTEENTRY& e = pal[*p];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  uint16_t v;
  std::memcpy(&v, p, 2);
  int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

// The canvas the screen shows now; false when it shows nothing of ours.
bool VisibleCanvas(Canvas* c) {
  DisplayState& d = Display();
  if (d.taken) return false;
  if (d.primary != nullptr) {
    if (d.primary->Lost()) return false;
    c->pixels = d.primary->Pixels();
    c->width = static_cast<int>(d.primary->Width());
    c->height = static_cast<int>(d.primary->Height());
    c->pitch = d.primary->Pitch();
    c->bitsPerPixel = d.primary->BytesPerPixel() * 8;
    return true;
  }
  if (d.desktop == nullptr) ModeChanged();
  c->pixels = d.desktop.get();
  c->width = static_cast<int>(d.width);
  c->height = static_cast<int>(d.height);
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
    out->pixels = d.gdiMemory;
    out->width = static_cast<int>(d.primary->Width());
    out->height = static_cast<int>(d.primary->Height());
    out->pitch = d.primary->Pitch();
    out->bitsPerPixel = d.primary->BytesPerPixel() * 8;
    return true;
  }
  return VisibleCanvas(out);
}

const PALETTEENTRY* VisiblePalette() {
  DisplayState& d = Display();
  if (d.primary != nullptr && d.primary->AttachedPalette() != nullptr) return d.primary->AttachedPalette()->Entries();
  return d.system;
}

void SetSystemPalette(const PALETTEENTRY* entries, UINT first, UINT count) {
  DisplayState& d = Display();
  if (first >= 256) return;
  if (count > 256 - first) count = 256 - first;
  std::memcpy(d.system + first, entries, count * sizeof(PALETTEENTRY));
  ++d.systemVersion;
  ++d.frame;
}

void MarkDisplayChanged() { ++Display().frame; }

void ModeChanged() {
  DisplayState& d = Display();
  size_t bytes = static_cast<size_t>(d.width) * d.height * (d.bpp / 8);
  if (d.desktop == nullptr || d.desktopBpp != d.bpp) {
    d.desktop.reset(new (std::nothrow) uint8_t[bytes]());
    d.desktopBpp = d.bpp;
  }
  ++d.frame;
}

void ComposeVisible(std::vector<COLORREF>* out, int* width, int* height, int* bpp, unsigned* frame) {
  std::lock_guard<std::recursive_mutex> hold(StateLock());
  DisplayState& d = Display();
  *frame = d.frame;
  Canvas c;
  if (!VisibleCanvas(&c)) {
    // Another program's picture: black, at the current mode's size.
    *width = static_cast<int>(d.width);
    *height = static_cast<int>(d.height);
    *bpp = static_cast<int>(d.bpp);
    out->assign(static_cast<size_t>(*width) * *height, 0);
    return;
  }
  *width = c.width;
  *height = c.height;
  *bpp = c.bitsPerPixel;
  const PALETTEENTRY* pal = VisiblePalette();
  out->resize(static_cast<size_t>(c.width) * c.height);
  const int step = c.bitsPerPixel / 8;
  for (int y = 0; y < c.height; ++y) {
    const uint8_t* row = c.pixels + static_cast<size_t>(y) * c.pitch;
    COLORREF* dst = out->data() + static_cast<size_t>(y) * c.width;
    for (int x = 0; x < c.width; ++x) dst[x] = ToRgb(row + x * step, c.bitsPerPixel, pal);
  }
}

int VisibleIndex(int x, int y) {
  std::lock_guard<std::recursive_mutex> hold(StateLock());
  Canvas c;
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
    if (d.exclusiveOwner != owner) return DDERR_NOEXCLUSIVEMODE;
    backs = desc.dwBackBufferCount;
    if (backs < 1 || backs > 3) return DDERR_INVALIDPARAMS;
  } else if ((desc.dwFlags & DDSD_BACKBUFFERCOUNT) != 0) {
    return DDERR_INVALIDCAPS;
  }
  if (d.taken) return DDERR_NOEXCLUSIVEMODE;
  DDPIXELFORMAT format = CurrentDisplayFormat();
  DWORD chainCaps = backs > 0 ? (DDSCAPS_FLIP | DDSCAPS_COMPLEX) : 0;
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
  d.primary = front;
  d.gdiMemory = front->Pixels();
  ++d.frame;
  *out = front;
  return DD_OK;
}

}  // namespace velmor::ddraw

namespace velmor::testing {

using velmor::ddraw::Display;
using velmor::ddraw::StateLock;

VELMOR_TESTING_API DisplayImage ReadDisplay() {
  DisplayImage img;
  unsigned frame;
  velmor::ddraw::ComposeVisible(&img.pixels, &img.width, &img.height, &img.bitsPerPixel, &frame);
  return img;
}

VELMOR_TESTING_API COLORREF DisplayPixel(int x, int y) {
  DisplayImage img = ReadDisplay();
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return CLR_INVALID;
  return img.At(x, y);
}

VELMOR_TESTING_API int DisplayIndex(int x, int y) { return velmor::ddraw::VisibleIndex(x, y); }

VELMOR_TESTING_API unsigned DisplayFrame() {
  std::lock_guard<std::recursive_mutex> hold(StateLock());
  return Display().frame;
}

VELMOR_TESTING_API bool SaveDisplayPng(const std::string& path) {
  DisplayImage img = ReadDisplay();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(img.width) * 3);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      COLORREF c = img.At(x, y);
      row[x * 3] = GetRValue(c);
      row[x * 3 + 1] = GetGValue(c);
      row[x * 3 + 2] = GetBValue(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

VELMOR_TESTING_API void TakeDisplay() {
  std::lock_guard<std::recursive_mutex> hold(StateLock());
  auto& d = Display();
  d.taken = true;
  for (auto* s : d.losable) s->MarkLost();
  ++d.frame;
}

VELMOR_TESTING_API void GiveBackDisplay() {
  std::lock_guard<std::recursive_mutex> hold(StateLock());
  Display().taken = false;
  ++Display().frame;
}

}  // namespace velmor::testing
