// Bitmaps: BMP files loaded as DIB sections, and bitmaps made in memory.
// A BMP file is outside input: every size in it is checked against the
// bytes actually read before anything is copied.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/faults.h"
#include "gdi/gdi_internal.h"
#include "velmor_files.h"

namespace velmor::gdi {

namespace {

constexpr DWORD kErrorInvalidData = 13;
constexpr long kMaxFileBytes = 64L << 20;  // far above any bitmap the system ships
constexpr LONG kMaxSide = 16384;

template <typename T>
bool ReadAt(const std::vector<uint8_t>& data, size_t offset, T* out) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  std::memcpy(out, data.data() + offset, sizeof(T));
  return true;
}

bool ReadFile(const char* name, std::vector<uint8_t>* out) {
  FILE* f = PlatformOpenFile(name, "rb");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  if (size < 0 || size > kMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  out->resize(static_cast<size_t>(size));
  ok = size == 0 || std::fread(out->data(), 1, out->size(), f) == out->size();
  std::fclose(f);
  return ok;
}

// The formats both loaders take: one plane, 8 or 24 bits, uncompressed, within the size
// limit either way up (a negative height is a top-down image).
bool SupportedFormat(const BITMAPINFOHEADER& ih) {
  return ih.biPlanes == 1 && (ih.biBitCount == 8 || ih.biBitCount == 24) && ih.biCompression == BI_RGB &&
         ih.biWidth > 0 && ih.biWidth <= kMaxSide && ih.biHeight != 0 && ih.biHeight >= -kMaxSide &&
         ih.biHeight <= kMaxSide;
}

// A bitmap with the header's geometry and no pixels yet; rows padded to 4 bytes.
std::unique_ptr<Bitmap> NewBitmap(const BITMAPINFOHEADER& ih) {
  auto b = std::make_unique<Bitmap>();
  b->width = ih.biWidth;
  b->height = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
  b->topDown = ih.biHeight < 0;
  b->bitsPerPixel = ih.biBitCount;
  b->stride = static_cast<LONG>(((static_cast<uint64_t>(b->width) * ih.biBitCount + 31) / 32) * 4);
  return b;
}

}  // namespace

// Parses a BMP file image into a bitmap; null when anything does not fit.
std::unique_ptr<Bitmap> ParseBmp(const std::vector<uint8_t>& data) {
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  if (!ReadAt(data, 0, &fh) || fh.bfType != 0x4D42) return nullptr;
  if (!ReadAt(data, sizeof(fh), &ih)) return nullptr;
  // Later header versions extend this one; the extra fields are not needed.
  if (ih.biSize < sizeof(BITMAPINFOHEADER) || ih.biSize > data.size() - sizeof(fh)) return nullptr;
  if (!SupportedFormat(ih)) return nullptr;
  auto b = NewBitmap(ih);
  if (ih.biBitCount == 8) {
    DWORD used = ih.biClrUsed == 0 ? 256 : ih.biClrUsed;
    if (used > 256) return nullptr;
    size_t tableAt = sizeof(fh) + ih.biSize;
    if (tableAt > data.size() || (data.size() - tableAt) / sizeof(RGBQUAD) < used) return nullptr;
    b->colors.assign(256, RGBQUAD{0, 0, 0, 0});
    std::memcpy(b->colors.data(), data.data() + tableAt, used * sizeof(RGBQUAD));
  }
  uint64_t imageBytes = static_cast<uint64_t>(b->stride) * b->height;
  if (fh.bfOffBits > data.size() || data.size() - fh.bfOffBits < imageBytes) return nullptr;
  b->bits.assign(data.begin() + fh.bfOffBits, data.begin() + fh.bfOffBits + static_cast<ptrdiff_t>(imageBytes));
  return b;
}

}  // namespace velmor::gdi

using namespace velmor::gdi;

VELMOR_API HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  int64_t forced = 0;
  if (velmor::ShouldFail("LoadImageA", &forced)) return nullptr;
  // Images come from files only: there are no resource sections here.
  if (type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) == 0 || name == nullptr || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<uint8_t> data;
  if (!ReadFile(name, &data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::unique_ptr<Bitmap> b = ParseBmp(data);
  if (b == nullptr) {
    SetLastError(kErrorInvalidData);
    return nullptr;
  }
  // A requested size other than the file's is not stretched to: the
  // bitmap keeps the size the file gives, as LR_DEFAULTSIZE would.
  (void)cx;
  (void)cy;
  return Register(std::move(b));
}

VELMOR_API HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT usage, LPVOID* bits, HANDLE section,
                                           DWORD) {
  if (bits != nullptr) *bits = nullptr;
  if (bmi == nullptr || section != nullptr || usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER& ih = bmi->bmiHeader;
  if (ih.biSize < sizeof(BITMAPINFOHEADER) || !SupportedFormat(ih)) return nullptr;
  auto b = NewBitmap(ih);
  b->bits.assign(static_cast<size_t>(b->stride) * b->height, 0);
  if (ih.biBitCount == 8) {
    DWORD used = ih.biClrUsed == 0 || ih.biClrUsed > 256 ? 256 : ih.biClrUsed;
    b->colors.assign(256, RGBQUAD{0, 0, 0, 0});
    std::memcpy(b->colors.data(), bmi->bmiColors, used * sizeof(RGBQUAD));
  }
  if (bits != nullptr) *bits = b->bits.data();
  return static_cast<HBITMAP>(Register(std::move(b)));
}

VELMOR_API HBITMAP WINAPI CreateCompatibleBitmap(HDC, int cx, int cy) {
  if (cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->width = cx;
  b->height = cy;
  b->topDown = true;
  b->bitsPerPixel = 24;
  b->stride = static_cast<LONG>(((static_cast<uint64_t>(cx) * 24 + 31) / 32) * 4);
  b->bits.assign(static_cast<size_t>(b->stride) * cy, 0);
  return static_cast<HBITMAP>(Register(std::move(b)));
}
