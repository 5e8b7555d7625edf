// GDI: BMP files as DIB sections (and malformed files refused), copies to
// the display through the realized palette, clipping to windows, text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "velmor_testing/display.h"
#include "windows.h"

namespace {

// A BMP file image: 8-bit with a grey colour table (index i is grey i) or
// 24-bit, pixel (x, y) = f(x, y).
std::string Bmp(int width, int height, int bits, uint32_t (*f)(int, int)) {
  // Each row is padded to a multiple of 4 bytes: 5 pixels of 8 bits give (40 + 31) / 32 * 4 = 8,
  // and 4 pixels of 24 bits give 12.
  int stride = ((width * bits + 31) / 32) * 4;
  int table = bits == 8 ? 256 * 4 : 0;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  fh.bfType = 0x4D42;
  // The pixels follow both headers and the colour table, so an 8-bit file has them at 14 + 40 +
  // 1024 = 1078 and a 24-bit one at 54.
  fh.bfOffBits = sizeof(fh) + sizeof(ih) + table;
  fh.bfSize = fh.bfOffBits + stride * height;
  ih.biSize = sizeof(ih);
  ih.biWidth = width;
  ih.biHeight = height;
  ih.biPlanes = 1;
  ih.biBitCount = static_cast<WORD>(bits);
  std::string out(reinterpret_cast<char*>(&fh), sizeof(fh));
  out.append(reinterpret_cast<char*>(&ih), sizeof(ih));
  // An entry is blue, green, red and a reserved zero. The braced list appends all four bytes, the
  // zero included.
  for (int i = 0; i < table / 4; ++i) out += {static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
  for (int y = height - 1; y >= 0; --y) {  // bottom-up
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      uint32_t v = f(x, y);
      if (bits == 8) {
        row[x] = static_cast<char>(v);
      } else {
        // f returns a COLORREF, which has red in its low byte, while the file stores blue first.
        row[3 * x] = static_cast<char>(GetBValue(v));
        row[3 * x + 1] = static_cast<char>(GetGValue(v));
        row[3 * x + 2] = static_cast<char>(GetRValue(v));
      }
    }
    out += row;
  }
  return out;
}

// One step right adds 1 and one step down adds 4, so a flipped image or one shifted by a single
// pixel gives other values. A 5 x 3 image runs from 10 to 22.
uint32_t Diagonal(int x, int y) { return static_cast<uint32_t>(10 + x + y * 4); }
uint32_t Colours(int x, int) { return x < 2 ? RGB(255, 0, 0) : RGB(0, 0, 255); }

// The zero sizes keep the file's own dimensions. The result is null on failure; otherwise the
// caller owns the bitmap.
HBITMAP Load(const std::string& path) {
  return static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// A grey-ramp palette realized on the screen, so that index i shows grey i.
void RealizeGreys(HWND hwnd) {
  // LOGPALETTE already holds one entry, so 255 more make room for 256.
  std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    lp->palPalEntry[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  HDC dc = GetDC(hwnd);
  // The palette has to be selected before RealizePalette can map it. FALSE asks for it as a
  // foreground palette, and the 256 expected below means that the whole ramp was mapped.
  SelectPalette(dc, pal, FALSE);
  EXPECT_EQ(RealizePalette(dc), 256u);
  ReleaseDC(hwnd, dc);
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // ValidateRect empties the update region; without it WM_PAINT would keep coming back.
  if (m == WM_ERASEBKGND || m == WM_PAINT || m == WM_NCPAINT) {
    ValidateRect(h, nullptr);
    return 1;  // the tests draw what they check themselves
  }
  return DefWindowProcA(h, m, w, l);
}

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "GdiTestWindow";
    // SetUp runs before each test, so within one process later registrations find the class
    // already there. The result is ignored because the first registration still serves.
    RegisterClassExA(&wc);
  }
  // A popup without a frame has its client area at (x, y), so a client point plus the window's
  // position is the display point the tests read.
  HWND Window(int x, int y, int w, int h, DWORD ex = 0) {
    HWND hwnd = CreateWindowExA(ex, "GdiTestWindow", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                nullptr, nullptr);
    windows_.push_back(hwnd);
    return hwnd;
  }
  void TearDown() override {
    // This also runs when an ASSERT ended the test early, so no window stays on the display for
    // the next test.
    for (HWND h : windows_) DestroyWindow(h);
  }
  velmor::test::TempFolder folder_;
  std::vector<HWND> windows_;
};

TEST_F(GdiTest, BitmapsLoadAsDibSections) {
  HBITMAP b8 = Load(folder_.Write("grey.bmp", Bmp(5, 3, 8, Diagonal)));
  HBITMAP b24 = Load(folder_.Write("colour.bmp", Bmp(4, 2, 24, Colours)));
  ASSERT_NE(b8, nullptr);
  ASSERT_NE(b24, nullptr);
  DIBSECTION ds{};
  // Only a DIB section fills the whole DIBSECTION structure, so the returned size proves what kind
  // of bitmap was loaded.
  ASSERT_EQ(GetObjectA(b8, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
  EXPECT_EQ(ds.dsBm.bmWidth, 5);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
  // Rows are bottom-up as in the file: the first row in memory is the last.
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  EXPECT_EQ(bits[0], Diagonal(0, 2));
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(b24, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmBitsPixel, 24);
  EXPECT_TRUE(DeleteObject(b8));
  EXPECT_TRUE(DeleteObject(b24));
  EXPECT_FALSE(DeleteObject(b8));  // a handle once deleted is unknown
}

TEST_F(GdiTest, MalformedFilesFailCleanly) {
  std::string good = Bmp(5, 3, 8, Diagonal);
  // Each case patches its own copy of the good file. Offsets count from the start of the file, 14
  // bytes ahead of the info header: the width is at 14 + 4 = 18, the height at 22, the bit count
  // at 28.
  auto with = [&](size_t at, const void* v, size_t n) {
    std::string s = good;
    std::memcpy(&s[at], v, n);
    return s;
  };
  // 0x7FFFFFFF is still positive as a signed number, so a check for negative sizes alone does not
  // catch it, and multiplying it by the pixel size overflows 32 bits.
  const uint32_t huge = 0x7FFFFFFF, big = 300, zero = 0, far = 1u << 30;
  const uint16_t four = 4;
  const int32_t negativeWidth = -5;
  struct Case {
    const char* name;
    std::string data;
  };
  // The good file has 1078 + 3 * 8 = 1102 bytes. Cutting 3 takes only the padding of the last
  // stored row, and that must be refused too. The cut colour table keeps 100 of its 1024 bytes.
  const Case cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 20)},
      {"pixels cut short", good.substr(0, good.size() - 3)},
      {"colour table cut short", good.substr(0, 14 + 40 + 100)},
      {"not a bitmap", "GIF89a" + good.substr(6)},
      {"width beyond any screen", with(18, &huge, 4)},
      {"negative width", with(18, &negativeWidth, 4)},
      {"height beyond any screen", with(22, &huge, 4)},
      {"zero height", with(22, &zero, 4)},
      {"four bits per pixel", with(28, &four, 2)},
      {"compressed", with(30, &four, 2)},
      {"more than 256 colours", with(46, &big, 4)},
      {"pixels past the end", with(10, &far, 4)},
      {"header size past the end", with(14, &huge, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(folder_.Write("bad.bmp", c.data)), nullptr);
  }
  EXPECT_EQ(Load(folder_.path() + "/missing.bmp"), nullptr);
  // The unpatched file loads, so the refusals above come from the changes and not from the base
  // image.
  EXPECT_NE(Load(folder_.Write("good.bmp", good)), nullptr);
}

TEST_F(GdiTest, BitBltCopiesIndicesThroughTheRealizedPalette) {
  HWND w = Window(100, 50, 20, 20);
  RealizeGreys(w);
  HBITMAP b = Load(folder_.Write("grey.bmp", Bmp(5, 3, 8, Diagonal)));
  HDC dc = GetDC(w);
  HDC mem = CreateCompatibleDC(dc);
  // The old bitmap goes back before the DC is deleted, as a bitmap cannot be deleted while it is
  // selected.
  HGDIOBJ old = SelectObject(mem, b);
  ASSERT_TRUE(BitBlt(dc, 2, 1, 5, 3, mem, 0, 0, SRCCOPY));
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(w, dc);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Bitmap and palette are the same grey ramp, so indices arrive unchanged: source (0, 0)
      // lands at display (102, 51) with index 10.
      EXPECT_EQ(velmor::testing::DisplayIndex(100 + 2 + x, 50 + 1 + y), static_cast<int>(Diagonal(x, y)));
    }
  }
  DeleteObject(b);
}

TEST_F(GdiTest, ColoursMapToTheNearestPaletteEntryAndDrawingStaysInTheWindow) {
  HWND below = Window(0, 0, 100, 100);
  HWND above = Window(50, 50, 100, 100, WS_EX_TOPMOST);
  RealizeGreys(below);
  HDC dc = GetDC(below);
  // The rectangle passes the window on all four sides, so only clipping can keep the fill inside.
  RECT all = {-20, -20, 300, 300};
  // Not a grey of the ramp. Grey 100 is nearest, with squared distance 1 + 1 + 0 = 2 against 5 for
  // 99 or 101.
  HBRUSH brush = CreateSolidBrush(RGB(101, 99, 100));
  FillRect(dc, &all, brush);
  ReleaseDC(below, dc);
  EXPECT_EQ(velmor::testing::DisplayIndex(10, 10), 100);
  EXPECT_EQ(velmor::testing::DisplayIndex(99, 40), 100);
  EXPECT_NE(velmor::testing::DisplayIndex(100, 40), 100);  // outside the window
  EXPECT_NE(velmor::testing::DisplayIndex(60, 60), 100);   // under the topmost window
  EXPECT_EQ(velmor::testing::DisplayPixel(10, 10), RGB(100, 100, 100));
  DeleteObject(brush);
  (void)above;
}

TEST_F(GdiTest, TextIsWrappedCentredAndMonochrome) {
  HWND w = Window(0, 0, 300, 200);
  HDC dc = GetDC(w);
  RECT black = {0, 0, 300, 200};
  FillRect(dc, &black, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const char* text = "Please insert the disc and press Ok to continue";
  RECT one = {0, 0, 1000, 0};
  int lineHeight = DrawTextA(dc, text, -1, &one, DT_CALCRECT | DT_SINGLELINE);
  ASSERT_GT(lineHeight, 8);
  RECT box = {20, 20, 160, 200};
  // DT_CALCRECT changes the rectangle it is given, so the measuring call works on a copy and the
  // drawing below still gets the full box.
  RECT measured = box;
  int height = DrawTextA(dc, text, -1, &measured, DT_CALCRECT | DT_CENTER | DT_WORDBREAK);
  EXPECT_GE(height, 3 * lineHeight);  // too wide for one line: wrapped
  EXPECT_LE(measured.right - measured.left, 140);

  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  EXPECT_EQ(DrawTextA(dc, text, -1, &box, DT_CENTER | DT_WORDBREAK), height);
  ReleaseDC(w, dc);

  velmor::testing::DisplayImage img = velmor::testing::ReadDisplay();
  // The limits start beyond the display area scanned, so the first ink pixel replaces them. With
  // no ink at all the centre would be (1000 - 1) / 2 = 499.5, and the last check fails.
  int inkLeft = 1000, inkRight = -1, inkTop = 1000, inkBottom = -1;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      COLORREF c = img.At(x, y);
      ASSERT_TRUE(c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) << "a shade between at " << x << "," << y;
      if (c != 0) {
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
        inkTop = std::min(inkTop, y);
        inkBottom = std::max(inkBottom, y);
      }
    }
  }
  EXPECT_GE(inkLeft, 20);
  EXPECT_LT(inkRight, 160);
  EXPECT_GE(inkTop, 20);
  // The box runs from 20 to 160, which puts its centre at 90.
  EXPECT_NEAR((inkLeft + inkRight) / 2.0, 90.0, 8.0);  // centred in the box
}

}  // namespace
