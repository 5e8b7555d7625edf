// Graphics device interface of the Win32 programming model: device contexts,
// bitmaps, brushes, palettes and text colours. Only what the system uses is
// declared.
#pragma once

#include "velmor_api.h"
#include "windef.h"

// Red comes first here and blue first in RGBQUAD, so a bitmap's colour table must be converted
// field by field; a plain memory copy would swap red and blue.
typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

// A header with a variable tail: the one-element array stands for palNumEntries entries, and the
// caller allocates the rest. A 256-colour palette needs 8 + 255 * 4 = 1028 bytes.
typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

#pragma pack(push, 2)
// Matches the header as stored in a .bmp file. Two-byte packing puts bfSize at offset 2, for 2 + 4
// + 2 + 2 + 4 = 14 bytes; default alignment would move it to offset 4 and grow the record to 16.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // The sign carries the row order: a positive height means the first row in memory is the bottom
  // one, a negative height means it is the top one. Take the absolute value before computing
  // sizes.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // First element of the colour table. A bitmap with 8 bits per pixel can need up to 256 entries,
  // so allocate room beyond sizeof(BITMAPINFO).
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Begins with a BITMAP, so code that only needs the size and the bits can read the front part. On
// 32-bit targets it adds up to 24 + 40 + 12 + 4 + 4 = 84 bytes.
typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");
#if defined(__i386__)
static_assert(sizeof(BITMAP) == 24, "BITMAP is 24 bytes");
static_assert(sizeof(DIBSECTION) == 84, "DIBSECTION is 84 bytes");
#endif

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Raster operations
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
// Combines source and destination with AND, while SRCPAINT uses OR. Drawing a mask with SRCAND and
// then the image with SRCPAINT gives a transparent blit.
#define SRCAND 0x008800C6u
#define PATCOPY 0x00F00021u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Background modes
#define TRANSPARENT 1
#define OPAQUE 2

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)
// The top byte tells the kinds of COLORREF apart: 0 for plain RGB, 1 for a palette index, 2 for a
// palette-matched RGB. PALETTEINDEX(5) is 0x01000005.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000u | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Object types of GetObjectType
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Device capabilities
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define RC_PALETTE 0x0100

// Device contexts
VELMOR_API HDC WINAPI CreateCompatibleDC(HDC hdc);
VELMOR_API BOOL WINAPI DeleteDC(HDC hdc);
// Returns the object that was selected before. Keep it and select it back before deleting the new
// object or the device context.
VELMOR_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
VELMOR_API HGDIOBJ WINAPI GetStockObject(int i);
VELMOR_API BOOL WINAPI DeleteObject(HGDIOBJ ho);
VELMOR_API int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
VELMOR_API DWORD WINAPI GetObjectType(HGDIOBJ h);
VELMOR_API int WINAPI GetDeviceCaps(HDC hdc, int index);
VELMOR_API BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
VELMOR_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
VELMOR_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);

// Brushes, bitmaps
VELMOR_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
VELMOR_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// The pixel memory returned through ppvBits belongs to the bitmap and goes away with DeleteObject,
// so it must not be freed separately.
VELMOR_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, LPVOID* ppvBits,
                                           HANDLE hSection, DWORD offset);

// Palettes
VELMOR_API HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
VELMOR_API HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
// Maps the palette chosen with SelectPalette to the device, so it has to follow that call.
VELMOR_API UINT WINAPI RealizePalette(HDC hdc);
VELMOR_API UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
VELMOR_API UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY* pPalEntries);
VELMOR_API UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);

// Text
VELMOR_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
VELMOR_API COLORREF WINAPI GetTextColor(HDC hdc);
VELMOR_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
VELMOR_API COLORREF WINAPI GetBkColor(HDC hdc);
VELMOR_API int WINAPI SetBkMode(HDC hdc, int mode);
VELMOR_API int WINAPI GetBkMode(HDC hdc);
VELMOR_API BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
VELMOR_API BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
