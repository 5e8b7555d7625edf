// DirectDraw (DirectX 5) as this platform offers it: the display object, its
// surfaces and palettes. Only what the system and its clients use is declared.
#pragma once

#include "unknwn.h"
#include "velmor_api.h"
#include "wingdi.h"

// The pointer typedefs below need these forward declarations, because the records and interfaces
// refer to one another before they are defined. IDirectDrawClipper stays incomplete in this
// header, so it can only be passed around as a pointer.
struct IDirectDraw;
struct IDirectDrawSurface;
struct IDirectDrawPalette;
struct IDirectDrawClipper;
typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawPalette* LPDIRECTDRAWPALETTE;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;

// Results ---------------------------------------------------------------------------
#define _FACDD 0x876
// Severity 1 sets the top bit, so FAILED() is true for every code built here. The facility goes in
// bits 16 and up, the code in the low 16 bits: code 450 (0x1C2) gives 0x887601C2.
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)
#define DD_OK S_OK
// This and the next four names are plain aliases of general COM codes, so a switch can't have a
// case for both DDERR_GENERIC and E_FAIL.
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_NOINTERFACE E_NOINTERFACE
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)

// Records ---------------------------------------------------------------------------------
typedef struct _DDCOLORKEY {
  // Both ends belong to the range; a single transparent colour is stored by setting low and high
  // to the same value.
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDSCAPS {
  DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  // One DWORD with three names; dwFlags tells which reading applies, for example dwRGBBitCount
  // when DDPF_RGB is set.
  union {
    DWORD dwRGBBitCount;
    DWORD dwZBufferBitDepth;
    DWORD dwAlphaBitDepth;
  };
  union {
    // The masks say where each channel sits in a pixel. A 16-bit 5-6-5 format has red 0xF800,
    // green 0x07E0 and blue 0x001F, so red is shifted by 11 and green by 5.
    DWORD dwRBitMask;
  };
  union {
    DWORD dwGBitMask;
  };
  union {
    DWORD dwBBitMask;
  };
  union {
    DWORD dwRGBAlphaBitMask;
  };
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

typedef struct _DDSURFACEDESC {
  // By DirectDraw convention the caller fills in the record size before passing it, and dwFlags
  // (DDSD_ bits) names the fields that hold meaningful values.
  DWORD dwSize;
  DWORD dwFlags;
  // Height comes before width here, while SetDisplayMode takes width first; a positional
  // initialiser written in the usual order would swap them.
  DWORD dwHeight;
  DWORD dwWidth;
  union {
    // Bytes from one row to the next, which can be more than width times pixel size. Row y starts
    // at lpSurface + y * lPitch, so never step through rows by dwWidth.
    LONG lPitch;
    DWORD dwLinearSize;
  };
  DWORD dwBackBufferCount;
  union {
    // These three share storage, so at most one of DDSD_MIPMAPCOUNT, DDSD_ZBUFFERBITDEPTH and
    // DDSD_REFRESHRATE can describe the value at a time.
    DWORD dwMipMapCount;
    DWORD dwZBufferBitDepth;
    DWORD dwRefreshRate;
  };
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
} DDSURFACEDESC, *LPDDSURFACEDESC;

#if defined(__i386__)
// Nine DWORDs (36), the surface pointer (4), four colour keys (32), the pixel format (32) and the
// caps (4) make 108. The pointer is wider on 64-bit targets, hence the 32-bit guard.
static_assert(sizeof(DDSURFACEDESC) == 108, "DDSURFACEDESC is 108 bytes");
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT is 32 bytes");
#endif

// Surface description flags
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_ZBUFFERBITDEPTH 0x00000040u
#define DDSD_ALPHABITDEPTH 0x00000080u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_CKDESTOVERLAY 0x00002000u
#define DDSD_CKDESTBLT 0x00004000u
#define DDSD_CKSRCOVERLAY 0x00008000u
#define DDSD_CKSRCBLT 0x00010000u
#define DDSD_MIPMAPCOUNT 0x00020000u
#define DDSD_REFRESHRATE 0x00040000u
#define DDSD_LINEARSIZE 0x00080000u

// Surface capabilities
#define DDSCAPS_ALPHA 0x00000002u
#define DDSCAPS_BACKBUFFER 0x00000004u
// Capabilities are combined: a flipping primary surface asks for DDSCAPS_PRIMARYSURFACE,
// DDSCAPS_FLIP and DDSCAPS_COMPLEX, 0x218 together, with the number of back buffers in
// dwBackBufferCount.
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_OVERLAY 0x00000080u
#define DDSCAPS_PALETTE 0x00000100u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_TEXTURE 0x00001000u
#define DDSCAPS_3DDEVICE 0x00002000u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_VISIBLE 0x00008000u
#define DDSCAPS_WRITEONLY 0x00010000u
#define DDSCAPS_ZBUFFER 0x00020000u
#define DDSCAPS_OWNDC 0x00040000u
#define DDSCAPS_MIPMAP 0x00400000u
#define DDSCAPS_ALLOCONLOAD 0x04000000u

// Pixel format flags
#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_ALPHA 0x00000002u
#define DDPF_FOURCC 0x00000004u
#define DDPF_PALETTEINDEXED4 0x00000008u
#define DDPF_PALETTEINDEXEDTO8 0x00000010u
// An 8-bit palettized surface normally carries this together with DDPF_RGB, 0x60 in all, so test
// the bit rather than compare the whole flag word.
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u

// Cooperative levels
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_ALLOWREBOOT 0x00000002u
#define DDSCL_NOWINDOWCHANGES 0x00000004u
#define DDSCL_NORMAL 0x00000008u
// DirectDraw expects this together with DDSCL_FULLSCREEN, 0x11 combined.
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_ALLOWMODEX 0x00000040u

// Lock, flip and fast-copy flags
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
// The wait bit is 0x1 for Lock and Flip but 0x10 for BltFast. Passing this value to BltFast would
// ask for DDBLTFAST_SRCCOLORKEY instead of waiting.
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u
#define DDFLIP_WAIT 0x00000001u
// Zero, like DDLOCK_SURFACEMEMORYPTR: it means no bits are set and can't be tested with a bitwise
// and.
#define DDBLTFAST_NOCOLORKEY 0x00000000u
#define DDBLTFAST_SRCCOLORKEY 0x00000001u
#define DDBLTFAST_DESTCOLORKEY 0x00000002u
#define DDBLTFAST_WAIT 0x00000010u

// Colour keys
#define DDCKEY_DESTBLT 0x00000002u
// Chooses which key SetColorKey and GetColorKey work on. It isn't interchangeable with
// DDBLTFAST_SRCCOLORKEY, which has the value 1 and makes a copy use that key.
#define DDCKEY_SRCBLT 0x00000008u

// Palette capabilities
#define DDPCAPS_4BIT 0x00000001u
#define DDPCAPS_8BITENTRIES 0x00000002u
#define DDPCAPS_8BIT 0x00000004u
#define DDPCAPS_INITIALIZE 0x00000008u
#define DDPCAPS_PRIMARYSURFACE 0x00000010u
#define DDPCAPS_ALLOW256 0x00000040u

// Interfaces ---------------------------------------------------------------------------
VELMOR_API const IID IID_IDirectDraw;
VELMOR_API const IID IID_IDirectDrawSurface;
VELMOR_API const IID IID_IDirectDrawPalette;

// Declaration order fixes the vtable slots, after those of IUnknown. Implementers and callers must
// be built against the same order; inserting or moving a method in any of these interfaces shifts
// the slots behind it.
struct IDirectDrawPalette : IUnknown {
  STDMETHOD(GetCaps)(LPDWORD lpdwCaps) PURE;
  STDMETHOD(GetEntries)(DWORD dwFlags, DWORD dwBase, DWORD dwNumEntries, LPPALETTEENTRY lpEntries) PURE;
  STDMETHOD(SetEntries)(DWORD dwFlags, DWORD dwStartingEntry, DWORD dwCount, LPPALETTEENTRY lpEntries) PURE;
};

struct IDirectDrawSurface : IUnknown {
  STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE lpDDSAttachedSurface) PURE;
  // There is no destination rectangle: dwX and dwY give the top left corner and the size comes
  // from lpSrcRect, so this call can't stretch.
  STDMETHOD(BltFast)(DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect,
                     DWORD dwTrans) PURE;
  STDMETHOD(Flip)(LPDIRECTDRAWSURFACE lpDDSurfaceTargetOverride, DWORD dwFlags) PURE;
  // The caps select which attached surface is wanted, such as DDSCAPS_BACKBUFFER. By COM rules the
  // caller releases the reference it gets.
  STDMETHOD(GetAttachedSurface)(LPDDSCAPS lpDDSCaps, LPDIRECTDRAWSURFACE* lplpDDAttachedSurface) PURE;
  STDMETHOD(GetCaps)(LPDDSCAPS lpDDSCaps) PURE;
  STDMETHOD(GetColorKey)(DWORD dwFlags, LPDDCOLORKEY lpDDColorKey) PURE;
  STDMETHOD(GetDC)(HDC* lphDC) PURE;
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE* lplpDDPalette) PURE;
  STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT lpDDPixelFormat) PURE;
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC lpDDSurfaceDesc) PURE;
  STDMETHOD(IsLost)() PURE;
  // The surface address and pitch come back through lpDDSurfaceDesc and are good only until the
  // matching Unlock. A null rectangle means the whole surface.
  STDMETHOD(Lock)(LPRECT lpDestRect, LPDDSURFACEDESC lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) PURE;
  STDMETHOD(ReleaseDC)(HDC hDC) PURE;
  // Gets back the memory of a lost surface, not its picture; the caller has to draw the contents
  // again.
  STDMETHOD(Restore)() PURE;
  STDMETHOD(SetColorKey)(DWORD dwFlags, LPDDCOLORKEY lpDDColorKey) PURE;
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE lpDDPalette) PURE;
  STDMETHOD(Unlock)(LPVOID lpSurfaceData) PURE;
};

struct IDirectDraw : IUnknown {
  STDMETHOD(CreatePalette)(DWORD dwFlags, LPPALETTEENTRY lpColorTable, LPDIRECTDRAWPALETTE* lplpDDPalette,
                           IUnknown* pUnkOuter) PURE;
  STDMETHOD(CreateSurface)(LPDDSURFACEDESC lpDDSurfaceDesc, LPDIRECTDRAWSURFACE* lplpDDSurface,
                           IUnknown* pUnkOuter) PURE;
  STDMETHOD(FlipToGDISurface)() PURE;
  STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC lpDDSurfaceDesc) PURE;
  STDMETHOD(RestoreDisplayMode)() PURE;
  // Comes first after DirectDrawCreate: the display mode and the primary surface depend on the
  // level chosen here.
  STDMETHOD(SetCooperativeLevel)(HWND hWnd, DWORD dwFlags) PURE;
  STDMETHOD(SetDisplayMode)(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP) PURE;
};

VELMOR_API HRESULT WINAPI DirectDrawCreate(GUID* lpGUID, LPDIRECTDRAW* lplpDD, IUnknown* pUnkOuter);
