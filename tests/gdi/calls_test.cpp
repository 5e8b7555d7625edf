// The GDI calls that the other GDI tests do not make: DIB sections and
// compatible bitmaps read and written pixel by pixel, object types,
// palettes, device capabilities, frames, background attributes and text
// extents. Each checks the documented behaviour, on memory device contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "windows.h"

namespace {

// A bitmap selected into a memory DC for the length of a test.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  void Select(HBITMAP b) {
    bitmap = b;
    previous = SelectObject(dc, b);
  }
  ~Canvas() {
    if (previous != nullptr) SelectObject(dc, previous);
    if (bitmap != nullptr) DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

BITMAPINFOHEADER Header(int width, int height, int bits) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  return h;
}

// An 8-bit header with its colour table: entry i is (i, 255 - i, 7).
struct Info8 {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};
Info8 Ramp8(int width, int height) {
  Info8 info{};
  info.header = Header(width, height, 8);
  for (int i = 0; i < 256; ++i)
    info.colors[i] = RGBQUAD{7, static_cast<BYTE>(255 - i), static_cast<BYTE>(i), 0};  // blue, green, red
  return info;
}

TEST(DibSection, PixelsOfA24BitBottomUpSection) {
  BITMAPINFO info{};
  info.bmiHeader = Header(4, 3, 24);
  void* bits = nullptr;
  Canvas canvas;
  canvas.Select(CreateDIBSection(canvas.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_NE(canvas.bitmap, nullptr);
  ASSERT_NE(bits, nullptr);
  auto* bytes = static_cast<uint8_t*>(bits);
  const int stride = 12;  // 4 pixels of 3 bytes, already a multiple of 4
  // Bottom-up: the first row in memory is the bottom row (y = 2).
  bytes[0] = 0x30;  // blue
  bytes[1] = 0x20;  // green
  bytes[2] = 0x10;  // red
  EXPECT_EQ(GetPixel(canvas.dc, 0, 2), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(canvas.dc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(SetPixel(canvas.dc, 3, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
  const uint8_t* top = bytes + 2 * stride + 3 * 3;
  EXPECT_EQ(top[0], 3);
  EXPECT_EQ(top[1], 2);
  EXPECT_EQ(top[2], 1);
  // Outside the bitmap: nothing read or written.
  for (POINT p : {POINT{-1, 0}, POINT{4, 0}, POINT{0, 3}, POINT{0, -1}}) {
    EXPECT_EQ(GetPixel(canvas.dc, p.x, p.y), CLR_INVALID) << p.x << "," << p.y;
    EXPECT_EQ(SetPixel(canvas.dc, p.x, p.y, RGB(9, 9, 9)), CLR_INVALID) << p.x << "," << p.y;
  }
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(canvas.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 3);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  EXPECT_EQ(bm.bmWidthBytes, stride);
  EXPECT_EQ(bm.bmBits, bits);
}

TEST(DibSection, EightBitPixelsTakeTheirColourTableAndTopDownRowsComeFirst) {
  Info8 info = Ramp8(5, -2);  // a negative height is a top-down section
  void* bits = nullptr;
  Canvas canvas;
  canvas.Select(CreateDIBSection(canvas.dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_NE(canvas.bitmap, nullptr);
  auto* bytes = static_cast<uint8_t*>(bits);
  const int stride = 8;  // 5 bytes padded to 8
  bytes[0] = 200;           // (0, 0): the first row is the top one
  bytes[stride + 4] = 10;   // (4, 1)
  EXPECT_EQ(GetPixel(canvas.dc, 0, 0), RGB(200, 55, 7));
  EXPECT_EQ(GetPixel(canvas.dc, 4, 1), RGB(10, 245, 7));
  // A colour is written as the nearest entry of the table, and that entry's
  // colour is what SetPixel reports.
  EXPECT_EQ(SetPixel(canvas.dc, 2, 1, RGB(101, 150, 7)), RGB(103, 152, 7));
  EXPECT_EQ(bytes[stride + 2], 103);
}

TEST(DibSection, RefusesWhatItCannotMake) {
  BITMAPINFO good{};
  good.bmiHeader = Header(4, 4, 24);
  struct Case {
    const char* what;
    BITMAPINFOHEADER header;
    UINT usage;
  };
  BITMAPINFOHEADER small = Header(4, 4, 24);
  small.biSize = 12;
  const Case cases[] = {
      {"zero width", Header(0, 4, 24), DIB_RGB_COLORS},
      {"zero height", Header(4, 0, 24), DIB_RGB_COLORS},
      {"three bits", Header(4, 4, 3), DIB_RGB_COLORS},
      {"header too small", small, DIB_RGB_COLORS},
      {"palette indices", Header(4, 4, 24), DIB_PAL_COLORS},
  };
  for (const Case& c : cases) {
    BITMAPINFO info{};
    info.bmiHeader = c.header;
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, c.usage, &bits, nullptr, 0), nullptr) << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;  // never left pointing anywhere
  }
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  HBITMAP b = CreateDIBSection(nullptr, &good, DIB_RGB_COLORS, nullptr, nullptr, 0);  // bits not wanted
  EXPECT_NE(b, nullptr);
  DeleteObject(b);
}

TEST(CompatibleBitmap, HoldsWhatIsDrawnIntoIt) {
  Canvas canvas;
  canvas.Select(CreateCompatibleBitmap(canvas.dc, 6, 5));
  ASSERT_NE(canvas.bitmap, nullptr);
  BITMAP bm{};
  ASSERT_NE(GetObjectA(canvas.bitmap, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 6);
  EXPECT_EQ(bm.bmHeight, 5);
  EXPECT_EQ(SetPixel(canvas.dc, 5, 4, RGB(40, 50, 60)), RGB(40, 50, 60));
  EXPECT_EQ(GetPixel(canvas.dc, 5, 4), RGB(40, 50, 60));
  EXPECT_EQ(GetPixel(canvas.dc, 6, 4), CLR_INVALID);
  for (SIZE s : {SIZE{0, 5}, SIZE{5, 0}, SIZE{-1, 5}}) EXPECT_EQ(CreateCompatibleBitmap(canvas.dc, s.cx, s.cy), nullptr);
}

TEST(GdiObjects, TypesByHandle) {
  HDC memory = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HBITMAP bitmap = CreateCompatibleBitmap(memory, 2, 2);
  std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 4;
  HPALETTE palette = CreatePalette(lp);
  struct Case {
    const char* what;
    HGDIOBJ object;
    DWORD type;
  };
  const Case cases[] = {
      {"memory DC", memory, OBJ_MEMDC},
      {"brush", brush, OBJ_BRUSH},
      {"stock brush", GetStockObject(WHITE_BRUSH), OBJ_BRUSH},
      {"bitmap", bitmap, OBJ_BITMAP},
      {"palette", palette, OBJ_PAL},
      {"stock palette", GetStockObject(DEFAULT_PALETTE), OBJ_PAL},
      {"stock font", GetStockObject(SYSTEM_FONT), OBJ_FONT},
      {"nothing", reinterpret_cast<HGDIOBJ>(0x7777), 0},
      {"null", nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetObjectType(c.object), c.type) << c.what;
  DeleteObject(brush);
  EXPECT_EQ(GetObjectType(brush), 0u);  // deleted: no longer an object
  DeleteObject(bitmap);
  DeleteObject(palette);
  DeleteDC(memory);
}

TEST(Palettes, EntriesAreReadAndWrittenWithinThePalette) {
  std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 7 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 8;
  for (int i = 0; i < 8; ++i) lp->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 0, 0, 0};
  HPALETTE palette = CreatePalette(lp);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 8u);  // no buffer: the size of the palette
  PALETTEENTRY out[8] = {};
  EXPECT_EQ(GetPaletteEntries(palette, 6, 5, out), 2u);  // cut at the end
  EXPECT_EQ(out[0].peRed, 6);
  EXPECT_EQ(out[1].peRed, 7);
  EXPECT_EQ(GetPaletteEntries(palette, 8, 1, out), 0u);
  const PALETTEENTRY in[3] = {{50, 0, 0, 0}, {51, 0, 0, 0}, {52, 0, 0, 0}};
  EXPECT_EQ(SetPaletteEntries(palette, 6, 3, in), 2u);
  EXPECT_EQ(GetPaletteEntries(palette, 5, 3, out), 3u);
  EXPECT_EQ(out[0].peRed, 5);
  EXPECT_EQ(out[1].peRed, 50);
  EXPECT_EQ(out[2].peRed, 51);
  EXPECT_EQ(SetPaletteEntries(palette, 8, 1, in), 0u);
  EXPECT_EQ(SetPaletteEntries(palette, 0, 1, nullptr), 0u);
  // The stock palette cannot be changed.
  EXPECT_EQ(SetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 1, in), 0u);
  EXPECT_EQ(GetPaletteEntries(reinterpret_cast<HPALETTE>(0x7777), 0, 1, out), 0u);
  DeleteObject(palette);

  // The system palette has 256 entries.
  PALETTEENTRY system[256];
  EXPECT_EQ(GetSystemPaletteEntries(nullptr, 0, 0, nullptr), 256u);
  EXPECT_EQ(GetSystemPaletteEntries(nullptr, 250, 10, system), 6u);
  EXPECT_EQ(GetSystemPaletteEntries(nullptr, 256, 1, system), 0u);
}

TEST(DeviceCaps, DescribeTheDisplay) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 480);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  // A palette device says so, with its 256 entries and the 20 the system keeps.
  const bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
  EXPECT_EQ(palette, bits == 8);
  EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), palette ? 256 : 0);
  EXPECT_EQ(GetDeviceCaps(screen, NUMRESERVED), palette ? 20 : 0);
  ReleaseDC(nullptr, screen);
}

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    BITMAPINFO info{};
    info.bmiHeader = Header(kWidth, kHeight, 24);
    canvas.Select(CreateDIBSection(canvas.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_NE(canvas.bitmap, nullptr);
    RECT all{0, 0, kWidth, kHeight};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(canvas.dc, &all, white);
    DeleteObject(white);
  }
  // Pixels that are not white, and the box around them.
  int Marked(RECT* box = nullptr) const {
    int n = 0;
    RECT b{kWidth, kHeight, 0, 0};
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (GetPixel(canvas.dc, x, y) != RGB(255, 255, 255)) {
          ++n;
          b.left = std::min<LONG>(b.left, x);
          b.top = std::min<LONG>(b.top, y);
          b.right = std::max<LONG>(b.right, x + 1);
          b.bottom = std::max<LONG>(b.bottom, y + 1);
        }
    if (box != nullptr) *box = b;
    return n;
  }
  static constexpr int kWidth = 96, kHeight = 40;
  Canvas canvas;
  void* bits = nullptr;
};

TEST_F(Drawing, FrameRectDrawsTheBorderOnly) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{2, 3, 12, 9};
  EXPECT_NE(FrameRect(canvas.dc, &r, red), 0);
  RECT box;
  EXPECT_EQ(Marked(&box), 2 * 10 + 2 * 4);  // a one-pixel border of 10 x 6
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.top, 3);
  EXPECT_EQ(box.right, 12);
  EXPECT_EQ(box.bottom, 9);
  EXPECT_EQ(GetPixel(canvas.dc, 2, 3), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 11, 8), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 5, 5), RGB(255, 255, 255));  // inside untouched
  RECT empty{5, 5, 5, 9};
  EXPECT_EQ(FrameRect(canvas.dc, &empty, red), 0);
  DeleteObject(red);
}

TEST_F(Drawing, BackgroundAttributesStartAtTheirDefaults) {
  EXPECT_EQ(GetBkMode(canvas.dc), OPAQUE);
  EXPECT_EQ(SetBkMode(canvas.dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(GetBkMode(canvas.dc), TRANSPARENT);
  EXPECT_EQ(SetBkColor(canvas.dc, RGB(1, 2, 3)), RGB(255, 255, 255));  // white by default
  EXPECT_EQ(SetBkColor(canvas.dc, RGB(4, 5, 6)), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(reinterpret_cast<HDC>(0x7777)), 0);
  EXPECT_EQ(SetBkColor(reinterpret_cast<HDC>(0x7777), 0), CLR_INVALID);
}

TEST_F(Drawing, TextStaysInsideItsExtent) {
  SIZE one{}, two{}, none{};
  ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Hi", 2, &one));
  EXPECT_GT(one.cx, 0);
  EXPECT_GT(one.cy, 0);
  ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "HiHi", 4, &two));
  EXPECT_GT(two.cx, one.cx);
  EXPECT_EQ(two.cy, one.cy);  // one line, one height
  ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "HiHi", 2, &none));  // the count rules, not the zero
  EXPECT_EQ(none.cx, one.cx);
  ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "", 0, &none));
  EXPECT_EQ(none.cx, 0);
  EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, nullptr, 1, &none));
  EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, "x", 1, nullptr));

  // Transparent: only the glyphs' pixels change, all inside the extent.
  SetBkMode(canvas.dc, TRANSPARENT);
  SetTextColor(canvas.dc, RGB(0, 0, 0));
  ASSERT_TRUE(TextOutA(canvas.dc, 10, 5, "Hi", 2));
  RECT box;
  const int marked = Marked(&box);
  EXPECT_GT(marked, 0);
  EXPECT_LT(marked, one.cx * one.cy);
  EXPECT_GE(box.left, 10);
  EXPECT_GE(box.top, 5);
  EXPECT_LE(box.right, 10 + one.cx);
  EXPECT_LE(box.bottom, 5 + one.cy);
  // Opaque: the whole extent takes the background colour where no glyph is.
  SetBkMode(canvas.dc, OPAQUE);
  SetBkColor(canvas.dc, RGB(0, 0, 255));
  ASSERT_TRUE(TextOutA(canvas.dc, 40, 10, "Hi", 2));
  EXPECT_EQ(GetPixel(canvas.dc, 40, 10), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(canvas.dc, 40 + one.cx - 1, 10 + one.cy - 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(canvas.dc, 40 + one.cx, 10), RGB(255, 255, 255));
  EXPECT_FALSE(TextOutA(canvas.dc, 0, 0, nullptr, 1));
}

}  // namespace
