// The BMP loader (LoadImageA of a file) and CreateDIBSection. A bitmap that
// loads has the geometry its header gives and is drawn from in full; a DIB
// section's pixel memory covers every row its header describes.
#include <cstdlib>

#include "fuzz_support.h"
#include "windows.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
// DIB sections beyond this many pixels are skipped: their checks are the
// same as for smaller ones, and clearing hundreds of megabytes per input
// would only slow the run down.
constexpr int64_t kMaxSectionPixels = int64_t{1} << 22;

LONG Stride(LONG width, WORD bitCount) {
  return static_cast<LONG>((static_cast<int64_t>(width) * bitCount + 31) / 32 * 4);
}

// Draws the whole bitmap onto a small one and reads its corners back.
void DrawFrom(HBITMAP bitmap, LONG width, LONG height) {
  HDC source = CreateCompatibleDC(nullptr);
  HDC target = CreateCompatibleDC(nullptr);
  FUZZ_CHECK(source != nullptr && target != nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(nullptr, 64, 64);
  FUZZ_CHECK(canvas != nullptr);
  HGDIOBJ oldSource = SelectObject(source, bitmap);
  HGDIOBJ oldTarget = SelectObject(target, canvas);
  BitBlt(target, 0, 0, 64, 64, source, 0, 0, SRCCOPY);
  BitBlt(target, -3, -3, 64, 64, source, static_cast<int>(width) - 8, static_cast<int>(height) - 8, SRCCOPY);
  const int xs[] = {0, static_cast<int>(width) - 1, static_cast<int>(width)};
  const int ys[] = {0, static_cast<int>(height) - 1, static_cast<int>(height)};
  for (int x : xs)
    for (int y : ys) GetPixel(source, x, y);
  SelectObject(source, oldSource);
  SelectObject(target, oldTarget);
  DeleteObject(canvas);
  DeleteDC(source);
  DeleteDC(target);
}

void LoadFile(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile scratch("picture.bmp");
  const char* path = scratch.Write(data, size);
  HANDLE image = LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  if (image == nullptr) return;
  // It loaded: the file held a header and every pixel it promises.
  FUZZ_CHECK(size >= kFileHeaderBytes + sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  std::memcpy(&header, data + kFileHeaderBytes, sizeof header);
  BITMAP info{};
  FUZZ_CHECK(GetObjectA(image, sizeof info, &info) == sizeof info);
  FUZZ_CHECK(info.bmWidth == header.biWidth);
  FUZZ_CHECK(info.bmHeight == std::abs(header.biHeight));
  FUZZ_CHECK(info.bmBitsPixel == header.biBitCount);
  FUZZ_CHECK(info.bmWidthBytes == Stride(header.biWidth, header.biBitCount));
  DWORD offset;
  std::memcpy(&offset, data + 10, sizeof offset);
  FUZZ_CHECK(offset <= size && size - offset >= uint64_t(info.bmWidthBytes) * uint64_t(info.bmHeight));
  DrawFrom(static_cast<HBITMAP>(image), info.bmWidth, info.bmHeight);
  FUZZ_CHECK(DeleteObject(image));
}

// The same bytes, from the info header on, as a caller's BITMAPINFO with a
// full colour table behind it.
void CreateSection(const uint8_t* data, size_t size) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } bmi{};
  if (size > kFileHeaderBytes) {
    size_t n = size - kFileHeaderBytes < sizeof bmi ? size - kFileHeaderBytes : sizeof bmi;
    std::memcpy(&bmi, data + kFileHeaderBytes, n);
  }
  const BITMAPINFOHEADER& h = bmi.header;
  if (int64_t{h.biWidth} * std::abs(int64_t{h.biHeight}) > kMaxSectionPixels) return;
  void* bits = reinterpret_cast<void*>(1);
  HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bmi), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr) {
    FUZZ_CHECK(bits == nullptr);
    return;
  }
  FUZZ_CHECK(bits != nullptr);
  FUZZ_CHECK(h.biWidth > 0 && h.biHeight != 0);
  // Every row the header describes is the caller's to write.
  std::memset(bits, 0xA5, static_cast<size_t>(Stride(h.biWidth, h.biBitCount)) * std::abs(h.biHeight));
  DrawFrom(section, h.biWidth, std::abs(h.biHeight));
  FUZZ_CHECK(DeleteObject(section));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadFile(data, size);
  CreateSection(data, size);
  return 0;
}
