// Direct3D immediate mode (DirectX 5) as this platform offers it: the
// execute-buffer interfaces (IDirect3D, IDirect3DDevice, IDirect3DExecuteBuffer,
// IDirect3DViewport, IDirect3DTexture) and the DrawPrimitive interfaces
// (IDirect3D2, IDirect3DDevice2, IDirect3DViewport2), their identifiers and
// result codes. Only what the system and its clients use is declared.
//
// The Direct3D object comes from the DirectDraw object (QueryInterface with
// IID_IDirect3D or IID_IDirect3D2); an execute-buffer device from a 3D-capable
// render surface (QueryInterface with the device's GUID); a texture interface
// from a texture surface (QueryInterface with IID_IDirect3DTexture).
#pragma once

#include "d3dcaps.h"
#include "d3dtypes.h"
#include "ddraw.h"

struct IDirect3D;
struct IDirect3D2;
struct IDirect3DDevice;
struct IDirect3DDevice2;
struct IDirect3DExecuteBuffer;
struct IDirect3DViewport;
struct IDirect3DViewport2;
struct IDirect3DTexture;
typedef IDirect3D* LPDIRECT3D;
typedef IDirect3D2* LPDIRECT3D2;
typedef IDirect3DDevice* LPDIRECT3DDEVICE;
typedef IDirect3DDevice2* LPDIRECT3DDEVICE2;
typedef IDirect3DExecuteBuffer* LPDIRECT3DEXECUTEBUFFER;
typedef IDirect3DViewport* LPDIRECT3DVIEWPORT;
typedef IDirect3DViewport2* LPDIRECT3DVIEWPORT2;
typedef IDirect3DTexture* LPDIRECT3DTEXTURE;

// Identifiers --------------------------------------------------------------------------------
// Compared by value, so every library may hold its own copy.
inline constexpr IID IID_IDirect3D = {0x3BBA0080, 0x2421, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr IID IID_IDirect3D2 = {0x6AAE1EC1, 0x662A, 0x11D0, {0x88, 0x9D, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x6A}};
inline constexpr IID IID_IDirect3DDevice = {0x64108800, 0x957D, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr IID IID_IDirect3DDevice2 = {0x93281501, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr IID IID_IDirect3DExecuteBuffer = {0x4417C145, 0x33AD, 0x11CF,
                                                   {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr IID IID_IDirect3DViewport = {0x4417C146, 0x33AD, 0x11CF,
                                              {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr IID IID_IDirect3DViewport2 = {0x93281500, 0x8CF8, 0x11D0,
                                               {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr IID IID_IDirect3DTexture = {0x2CDCD9E0, 0x25A0, 0x11CF,
                                             {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

// Device kinds: the GUID a device search reports and that a render surface is
// asked for (QueryInterface) or that IDirect3D2::CreateDevice takes.
inline constexpr GUID IID_IDirect3DRampDevice = {0xF2086B20, 0x259F, 0x11CF,
                                                 {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3DRGBDevice = {0xA4665C60, 0x2673, 0x11CF,
                                                {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3DHALDevice = {0x84E63DE0, 0x46AA, 0x11CF,
                                                {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr GUID IID_IDirect3DMMXDevice = {0x881949A1, 0xD6F3, 0x11D0,
                                                {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

// Results ------------------------------------------------------------------------------------
#define D3D_OK DD_OK
#define D3DERR_BADMAJORVERSION MAKE_DDHRESULT(700)
#define D3DERR_BADMINORVERSION MAKE_DDHRESULT(701)
#define D3DERR_EXECUTE_CREATE_FAILED MAKE_DDHRESULT(710)
#define D3DERR_EXECUTE_DESTROY_FAILED MAKE_DDHRESULT(711)
#define D3DERR_EXECUTE_LOCK_FAILED MAKE_DDHRESULT(712)
#define D3DERR_EXECUTE_UNLOCK_FAILED MAKE_DDHRESULT(713)
#define D3DERR_EXECUTE_LOCKED MAKE_DDHRESULT(714)
#define D3DERR_EXECUTE_NOT_LOCKED MAKE_DDHRESULT(715)
#define D3DERR_EXECUTE_FAILED MAKE_DDHRESULT(716)
#define D3DERR_EXECUTE_CLIPPED_FAILED MAKE_DDHRESULT(717)
#define D3DERR_TEXTURE_NO_SUPPORT MAKE_DDHRESULT(720)
#define D3DERR_TEXTURE_CREATE_FAILED MAKE_DDHRESULT(721)
#define D3DERR_TEXTURE_DESTROY_FAILED MAKE_DDHRESULT(722)
#define D3DERR_TEXTURE_LOCK_FAILED MAKE_DDHRESULT(723)
#define D3DERR_TEXTURE_UNLOCK_FAILED MAKE_DDHRESULT(724)
#define D3DERR_TEXTURE_LOAD_FAILED MAKE_DDHRESULT(725)
#define D3DERR_TEXTURE_SWAP_FAILED MAKE_DDHRESULT(726)
#define D3DERR_TEXTURE_LOCKED MAKE_DDHRESULT(727)
#define D3DERR_TEXTURE_NOT_LOCKED MAKE_DDHRESULT(728)
#define D3DERR_TEXTURE_GETSURF_FAILED MAKE_DDHRESULT(729)
#define D3DERR_MATRIX_CREATE_FAILED MAKE_DDHRESULT(730)
#define D3DERR_MATRIX_DESTROY_FAILED MAKE_DDHRESULT(731)
#define D3DERR_MATRIX_SETDATA_FAILED MAKE_DDHRESULT(732)
#define D3DERR_MATRIX_GETDATA_FAILED MAKE_DDHRESULT(733)
#define D3DERR_SETVIEWPORTDATA_FAILED MAKE_DDHRESULT(734)
#define D3DERR_MATERIAL_CREATE_FAILED MAKE_DDHRESULT(740)
#define D3DERR_MATERIAL_DESTROY_FAILED MAKE_DDHRESULT(741)
#define D3DERR_MATERIAL_SETDATA_FAILED MAKE_DDHRESULT(742)
#define D3DERR_MATERIAL_GETDATA_FAILED MAKE_DDHRESULT(743)
#define D3DERR_LIGHT_SET_FAILED MAKE_DDHRESULT(750)
#define D3DERR_SCENE_IN_SCENE MAKE_DDHRESULT(760)
#define D3DERR_SCENE_NOT_IN_SCENE MAKE_DDHRESULT(761)
#define D3DERR_SCENE_BEGIN_FAILED MAKE_DDHRESULT(762)
#define D3DERR_SCENE_END_FAILED MAKE_DDHRESULT(763)

// Callbacks ----------------------------------------------------------------------------------
// EnumDevices: one call per device, with its hardware and its software
// description; D3DENUMRET_CANCEL stops the enumeration.
typedef HRESULT(CALLBACK* LPD3DENUMDEVICESCALLBACK)(LPGUID lpGuid, LPSTR lpDeviceDescription, LPSTR lpDeviceName,
                                                    LPD3DDEVICEDESC lpD3DHWDeviceDesc,
                                                    LPD3DDEVICEDESC lpD3DHELDeviceDesc, LPVOID lpContext);
// EnumTextureFormats: one call per texture pixel format the device accepts.
typedef HRESULT(CALLBACK* LPD3DENUMTEXTUREFORMATSCALLBACK)(LPDDSURFACEDESC lpDdsd, LPVOID lpContext);

// Viewport Clear flags
#define D3DCLEAR_TARGET 0x00000001u
#define D3DCLEAR_ZBUFFER 0x00000002u

// Execute-buffer interfaces ------------------------------------------------------------------
struct IDirect3D : IUnknown {
  STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK lpEnumDevicesCallback, LPVOID lpUserArg) PURE;
  STDMETHOD(CreateViewport)(LPDIRECT3DVIEWPORT* lplpD3DViewport, IUnknown* pUnkOuter) PURE;
  STDMETHOD(FindDevice)(LPD3DFINDDEVICESEARCH lpD3DFDS, LPD3DFINDDEVICERESULT lpD3DFDR) PURE;
};

struct IDirect3DDevice : IUnknown {
  STDMETHOD(GetCaps)(LPD3DDEVICEDESC lpD3DHWDevDesc, LPD3DDEVICEDESC lpD3DHELDevDesc) PURE;
  STDMETHOD(CreateExecuteBuffer)(LPD3DEXECUTEBUFFERDESC lpDesc, LPDIRECT3DEXECUTEBUFFER* lplpDirect3DExecuteBuffer,
                                 IUnknown* pUnkOuter) PURE;
  // Runs the buffer's instructions (its execute data) against the viewport.
  STDMETHOD(Execute)(LPDIRECT3DEXECUTEBUFFER lpDirect3DExecuteBuffer, LPDIRECT3DVIEWPORT lpDirect3DViewport,
                     DWORD dwFlags) PURE;
  STDMETHOD(AddViewport)(LPDIRECT3DVIEWPORT lpDirect3DViewport) PURE;
  STDMETHOD(DeleteViewport)(LPDIRECT3DVIEWPORT lpDirect3DViewport) PURE;
  STDMETHOD(EnumTextureFormats)(LPD3DENUMTEXTUREFORMATSCALLBACK lpD3DEnumTextureProc, LPVOID lpArg) PURE;
  STDMETHOD(BeginScene)() PURE;
  STDMETHOD(EndScene)() PURE;
};

struct IDirect3DExecuteBuffer : IUnknown {
  // Fills lpDesc (dwSize set by the caller) with the buffer's size and memory.
  STDMETHOD(Lock)(LPD3DEXECUTEBUFFERDESC lpDesc) PURE;
  STDMETHOD(Unlock)() PURE;
  STDMETHOD(SetExecuteData)(LPD3DEXECUTEDATA lpData) PURE;
  STDMETHOD(GetExecuteData)(LPD3DEXECUTEDATA lpData) PURE;
};

struct IDirect3DViewport : IUnknown {
  STDMETHOD(GetViewport)(LPD3DVIEWPORT lpData) PURE;
  STDMETHOD(SetViewport)(LPD3DVIEWPORT lpData) PURE;
  // Clears the rectangles (in surface pixels) of the render target and/or
  // the z-buffer of the device the viewport belongs to.
  STDMETHOD(Clear)(DWORD dwCount, LPD3DRECT lpRects, DWORD dwFlags) PURE;
};

struct IDirect3DTexture : IUnknown {
  // The handle by which the device's instructions name this texture.
  STDMETHOD(GetHandle)(LPDIRECT3DDEVICE lpDirect3DDevice, LPD3DTEXTUREHANDLE lpHandle) PURE;
  // Copies the texels (and the palette) of another texture into this one.
  STDMETHOD(Load)(LPDIRECT3DTEXTURE lpD3DTexture) PURE;
};

// DrawPrimitive interfaces ------------------------------------------------------------------
struct IDirect3DViewport2 : IDirect3DViewport {
  STDMETHOD(GetViewport2)(LPD3DVIEWPORT2 lpData) PURE;
  STDMETHOD(SetViewport2)(LPD3DVIEWPORT2 lpData) PURE;
};

struct IDirect3D2 : IUnknown {
  STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK lpEnumDevicesCallback, LPVOID lpUserArg) PURE;
  STDMETHOD(CreateViewport)(LPDIRECT3DVIEWPORT2* lplpD3DViewport2, IUnknown* pUnkOuter) PURE;
  STDMETHOD(FindDevice)(LPD3DFINDDEVICESEARCH lpD3DFDS, LPD3DFINDDEVICERESULT lpD3DFDR) PURE;
  // A device of the kind rclsid (IID_IDirect3DHALDevice, ...) on a render surface.
  STDMETHOD(CreateDevice)(REFCLSID rclsid, LPDIRECTDRAWSURFACE lpDDS, LPDIRECT3DDEVICE2* lplpD3DDevice2) PURE;
};

struct IDirect3DDevice2 : IUnknown {
  STDMETHOD(GetCaps)(LPD3DDEVICEDESC lpD3DHWDevDesc, LPD3DDEVICEDESC lpD3DHELDevDesc) PURE;
  STDMETHOD(AddViewport)(LPDIRECT3DVIEWPORT2 lpDirect3DViewport2) PURE;
  STDMETHOD(DeleteViewport)(LPDIRECT3DVIEWPORT2 lpDirect3DViewport2) PURE;
  STDMETHOD(EnumTextureFormats)(LPD3DENUMTEXTUREFORMATSCALLBACK lpD3DEnumTextureProc, LPVOID lpArg) PURE;
  STDMETHOD(BeginScene)() PURE;
  STDMETHOD(EndScene)() PURE;
  STDMETHOD(SetCurrentViewport)(LPDIRECT3DVIEWPORT2 lpDirect3DViewport2) PURE;
  STDMETHOD(GetCurrentViewport)(LPDIRECT3DVIEWPORT2* lplpDirect3DViewport2) PURE;
  STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE dwRenderStateType, LPDWORD lpdwRenderState) PURE;
  STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE dwRenderStateType, DWORD dwRenderState) PURE;
  // Draws dwVertexCount vertices of type d3dvtVertexType as primitives of
  // type d3dptPrimitiveType; dwFlags are D3DDP_ bits.
  STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE d3dptPrimitiveType, D3DVERTEXTYPE d3dvtVertexType, LPVOID lpvVertices,
                           DWORD dwVertexCount, DWORD dwFlags) PURE;
};
