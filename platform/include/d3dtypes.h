// Direct3D immediate mode (DirectX 5): the basic types, the execute-buffer
// instruction set with its records, the transformed-and-lit vertex, the
// viewport records and the render-state enumeration with its values.
//
// Execute-buffer instructions and vertices are read by the device straight out
// of buffer memory, so every record here that holds no address keeps its
// documented size and field offsets on every build (asserted below).
#pragma once

#include <cstddef>

#include "windef.h"

typedef float D3DVALUE, *LPD3DVALUE;
typedef DWORD D3DCOLOR, *LPD3DCOLOR;
typedef DWORD D3DCOLORMODEL;
typedef DWORD D3DTEXTUREHANDLE, *LPD3DTEXTUREHANDLE;
typedef DWORD D3DMATRIXHANDLE, *LPD3DMATRIXHANDLE;
typedef DWORD D3DMATERIALHANDLE, *LPD3DMATERIALHANDLE;

#define D3DVAL(value) ((D3DVALUE)(value))

// Colours are 0xAARRGGBB.
#define RGBA_MAKE(r, g, b, a) \
  ((D3DCOLOR)(((DWORD)(BYTE)(a) << 24) | ((DWORD)(BYTE)(r) << 16) | ((DWORD)(BYTE)(g) << 8) | (DWORD)(BYTE)(b)))
#define RGB_MAKE(r, g, b) RGBA_MAKE(r, g, b, 0xFF)
#define RGBA_GETALPHA(rgb) ((DWORD)(rgb) >> 24)
#define RGBA_GETRED(rgb) (((DWORD)(rgb) >> 16) & 0xFF)
#define RGBA_GETGREEN(rgb) (((DWORD)(rgb) >> 8) & 0xFF)
#define RGBA_GETBLUE(rgb) ((DWORD)(rgb) & 0xFF)

#define D3DCOLOR_MONO 1
#define D3DCOLOR_RGB 2

// Enumeration callbacks answer with these.
#define D3DENUMRET_CANCEL 0
#define D3DENUMRET_OK 1

typedef struct _D3DRECT {
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
} D3DRECT, *LPD3DRECT;

// Transformed and lit vertex --------------------------------------------------------------
// Screen position, depth in [0, 1], 1/w, diffuse and specular colour, texture
// coordinates in [0, 1] across the texture.
typedef struct _D3DTLVERTEX {
  union { D3DVALUE sx; D3DVALUE dvSX; };
  union { D3DVALUE sy; D3DVALUE dvSY; };
  union { D3DVALUE sz; D3DVALUE dvSZ; };
  union { D3DVALUE rhw; D3DVALUE dvRHW; };
  union { D3DCOLOR color; D3DCOLOR dcColor; };
  union { D3DCOLOR specular; D3DCOLOR dcSpecular; };
  union { D3DVALUE tu; D3DVALUE dvTU; };
  union { D3DVALUE tv; D3DVALUE dvTV; };
} D3DTLVERTEX, *LPD3DTLVERTEX;

// Execute-buffer instructions -------------------------------------------------------------
// An instruction is a D3DINSTRUCTION header followed, without gaps, by wCount
// records of bSize bytes each.
typedef enum _D3DOPCODE : DWORD {
  D3DOP_POINT = 1,
  D3DOP_LINE = 2,
  D3DOP_TRIANGLE = 3,
  D3DOP_MATRIXLOAD = 4,
  D3DOP_MATRIXMULTIPLY = 5,
  D3DOP_STATETRANSFORM = 6,
  D3DOP_STATELIGHT = 7,
  D3DOP_STATERENDER = 8,
  D3DOP_PROCESSVERTICES = 9,
  D3DOP_TEXTURELOAD = 10,
  D3DOP_EXIT = 11,
  D3DOP_BRANCHFORWARD = 12,
  D3DOP_SPAN = 13,
  D3DOP_SETSTATUS = 14,
} D3DOPCODE;

typedef struct _D3DINSTRUCTION {
  BYTE bOpcode;
  BYTE bSize;
  WORD wCount;
} D3DINSTRUCTION, *LPD3DINSTRUCTION;

// D3DOP_TRIANGLE record. wFlags: D3DTRIFLAG_START begins a new strip or fan,
// D3DTRIFLAG_ODD and D3DTRIFLAG_EVEN continue it, 1..29 start a flat run of
// that many triangles; the edge-enable bits serve wireframe drawing.
typedef struct _D3DTRIANGLE {
  union { WORD v1; WORD wV1; };
  union { WORD v2; WORD wV2; };
  union { WORD v3; WORD wV3; };
  WORD wFlags;
} D3DTRIANGLE, *LPD3DTRIANGLE;

#define D3DTRIFLAG_START 0x00000000u
#define D3DTRIFLAG_STARTFLAT(len) (len)
#define D3DTRIFLAG_ODD 0x0000001Eu
#define D3DTRIFLAG_EVEN 0x0000001Fu
#define D3DTRIFLAG_EDGEENABLE1 0x00000100u
#define D3DTRIFLAG_EDGEENABLE2 0x00000200u
#define D3DTRIFLAG_EDGEENABLE3 0x00000400u
#define D3DTRIFLAG_EDGEENABLETRIANGLE (D3DTRIFLAG_EDGEENABLE1 | D3DTRIFLAG_EDGEENABLE2 | D3DTRIFLAG_EDGEENABLE3)

// D3DOP_LINE record.
typedef struct _D3DLINE {
  union { WORD v1; WORD wV1; };
  union { WORD v2; WORD wV2; };
} D3DLINE, *LPD3DLINE;

// D3DOP_POINT record: wCount vertices from wFirst.
typedef struct _D3DPOINT {
  WORD wCount;
  WORD wFirst;
} D3DPOINT, *LPD3DPOINT;

// D3DOP_PROCESSVERTICES record: dwCount vertices from wStart of the vertex
// area to wDest of the device's vertex store.
typedef struct _D3DPROCESSVERTICES {
  DWORD dwFlags;
  WORD wStart;
  WORD wDest;
  DWORD dwCount;
  DWORD dwReserved;
} D3DPROCESSVERTICES, *LPD3DPROCESSVERTICES;

#define D3DPROCESSVERTICES_TRANSFORMLIGHT 0x00000000u
#define D3DPROCESSVERTICES_TRANSFORM 0x00000001u
#define D3DPROCESSVERTICES_COPY 0x00000002u
#define D3DPROCESSVERTICES_OPMASK 0x00000007u
#define D3DPROCESSVERTICES_UPDATEEXTENTS 0x00000008u
#define D3DPROCESSVERTICES_NOCOLOR 0x00000010u

// Render states ---------------------------------------------------------------------------
typedef enum _D3DRENDERSTATETYPE : DWORD {
  D3DRENDERSTATE_TEXTUREHANDLE = 1,       // D3DTEXTUREHANDLE, 0 = no texture
  D3DRENDERSTATE_ANTIALIAS = 2,           // D3DANTIALIASMODE
  D3DRENDERSTATE_TEXTUREADDRESS = 3,      // D3DTEXTUREADDRESS
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,  // TRUE for perspective-correct texturing
  D3DRENDERSTATE_WRAPU = 5,
  D3DRENDERSTATE_WRAPV = 6,
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,            // D3DFILLMODE
  D3DRENDERSTATE_SHADEMODE = 9,           // D3DSHADEMODE
  D3DRENDERSTATE_LINEPATTERN = 10,
  D3DRENDERSTATE_MONOENABLE = 11,
  D3DRENDERSTATE_ROP2 = 12,
  D3DRENDERSTATE_PLANEMASK = 13,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_LASTPIXEL = 16,
  D3DRENDERSTATE_TEXTUREMAG = 17,         // D3DTEXTUREFILTER
  D3DRENDERSTATE_TEXTUREMIN = 18,         // D3DTEXTUREFILTER
  D3DRENDERSTATE_SRCBLEND = 19,           // D3DBLEND
  D3DRENDERSTATE_DESTBLEND = 20,          // D3DBLEND
  D3DRENDERSTATE_TEXTUREMAPBLEND = 21,    // D3DTEXTUREBLEND
  D3DRENDERSTATE_CULLMODE = 22,           // D3DCULL
  D3DRENDERSTATE_ZFUNC = 23,              // D3DCMPFUNC
  D3DRENDERSTATE_ALPHAREF = 24,
  D3DRENDERSTATE_ALPHAFUNC = 25,          // D3DCMPFUNC
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_ZVISIBLE = 30,
  D3DRENDERSTATE_SUBPIXEL = 31,
  D3DRENDERSTATE_SUBPIXELX = 32,
  D3DRENDERSTATE_STIPPLEDALPHA = 33,
  D3DRENDERSTATE_FOGCOLOR = 34,           // D3DCOLOR
  D3DRENDERSTATE_FOGTABLEMODE = 35,       // D3DFOGMODE
  D3DRENDERSTATE_FOGTABLESTART = 36,
  D3DRENDERSTATE_FOGTABLEEND = 37,
  D3DRENDERSTATE_FOGTABLEDENSITY = 38,
  D3DRENDERSTATE_STIPPLEENABLE = 39,
  D3DRENDERSTATE_EDGEANTIALIAS = 40,
  D3DRENDERSTATE_COLORKEYENABLE = 41,
  D3DRENDERSTATE_BORDERCOLOR = 43,
  D3DRENDERSTATE_TEXTUREADDRESSU = 44,
  D3DRENDERSTATE_TEXTUREADDRESSV = 45,
  D3DRENDERSTATE_MIPMAPLODBIAS = 46,
  D3DRENDERSTATE_ZBIAS = 47,
  D3DRENDERSTATE_RANGEFOGENABLE = 48,
  D3DRENDERSTATE_ANISOTROPY = 49,
  D3DRENDERSTATE_FLUSHBATCH = 50,
  D3DRENDERSTATE_STIPPLEPATTERN00 = 64,   // 32 rows of the stipple pattern, 64 .. 95
} D3DRENDERSTATETYPE;

typedef enum _D3DTRANSFORMSTATETYPE : DWORD {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
} D3DTRANSFORMSTATETYPE;

typedef enum _D3DLIGHTSTATETYPE : DWORD {
  D3DLIGHTSTATE_MATERIAL = 1,
  D3DLIGHTSTATE_AMBIENT = 2,
  D3DLIGHTSTATE_COLORMODEL = 3,
  D3DLIGHTSTATE_FOGMODE = 4,
  D3DLIGHTSTATE_FOGSTART = 5,
  D3DLIGHTSTATE_FOGEND = 6,
  D3DLIGHTSTATE_FOGDENSITY = 7,
} D3DLIGHTSTATETYPE;

// D3DOP_STATERENDER (and the transform and light state) record.
typedef struct _D3DSTATE {
  union {
    D3DTRANSFORMSTATETYPE dtstTransformStateType;
    D3DLIGHTSTATETYPE dlstLightStateType;
    D3DRENDERSTATETYPE drstRenderStateType;
  };
  union {
    DWORD dwArg[1];
    D3DVALUE dvArg[1];
  };
} D3DSTATE, *LPD3DSTATE;

typedef enum _D3DSHADEMODE : DWORD {
  D3DSHADE_FLAT = 1,
  D3DSHADE_GOURAUD = 2,
  D3DSHADE_PHONG = 3,
} D3DSHADEMODE;

typedef enum _D3DFILLMODE : DWORD {
  D3DFILL_POINT = 1,
  D3DFILL_WIREFRAME = 2,
  D3DFILL_SOLID = 3,
} D3DFILLMODE;

typedef enum _D3DTEXTUREFILTER : DWORD {
  D3DFILTER_NEAREST = 1,
  D3DFILTER_LINEAR = 2,
  D3DFILTER_MIPNEAREST = 3,
  D3DFILTER_MIPLINEAR = 4,
  D3DFILTER_LINEARMIPNEAREST = 5,
  D3DFILTER_LINEARMIPLINEAR = 6,
} D3DTEXTUREFILTER;

typedef enum _D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
} D3DBLEND;

typedef enum _D3DTEXTUREBLEND : DWORD {
  D3DTBLEND_DECAL = 1,
  D3DTBLEND_MODULATE = 2,
  D3DTBLEND_DECALALPHA = 3,
  D3DTBLEND_MODULATEALPHA = 4,
  D3DTBLEND_DECALMASK = 5,
  D3DTBLEND_MODULATEMASK = 6,
  D3DTBLEND_COPY = 7,
  D3DTBLEND_ADD = 8,
} D3DTEXTUREBLEND;

typedef enum _D3DTEXTUREADDRESS : DWORD {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
} D3DTEXTUREADDRESS;

typedef enum _D3DCULL : DWORD {
  D3DCULL_NONE = 1,
  D3DCULL_CW = 2,
  D3DCULL_CCW = 3,
} D3DCULL;

typedef enum _D3DCMPFUNC : DWORD {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
} D3DCMPFUNC;

typedef enum _D3DFOGMODE : DWORD {
  D3DFOG_NONE = 0,
  D3DFOG_EXP = 1,
  D3DFOG_EXP2 = 2,
  D3DFOG_LINEAR = 3,
} D3DFOGMODE;

typedef enum _D3DANTIALIASMODE : DWORD {
  D3DANTIALIAS_NONE = 0,
  D3DANTIALIAS_SORTDEPENDENT = 1,
  D3DANTIALIAS_SORTINDEPENDENT = 2,
} D3DANTIALIASMODE;

// DrawPrimitive ----------------------------------------------------------------------------
typedef enum _D3DPRIMITIVETYPE : DWORD {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
} D3DPRIMITIVETYPE;

typedef enum _D3DVERTEXTYPE : DWORD {
  D3DVT_VERTEX = 1,
  D3DVT_LVERTEX = 2,
  D3DVT_TLVERTEX = 3,
} D3DVERTEXTYPE;

#define D3DDP_WAIT 0x00000001u
#define D3DDP_OUTOFORDER 0x00000002u
#define D3DDP_DONOTCLIP 0x00000004u
#define D3DDP_DONOTUPDATEEXTENTS 0x00000008u

// Execution ---------------------------------------------------------------------------------
typedef struct _D3DSTATUS {
  DWORD dwFlags;
  DWORD dwStatus;
  D3DRECT drExtent;
} D3DSTATUS, *LPD3DSTATUS;

#define D3DSETSTATUS_STATUS 0x00000001u
#define D3DSETSTATUS_EXTENTS 0x00000002u
#define D3DSETSTATUS_ALL (D3DSETSTATUS_STATUS | D3DSETSTATUS_EXTENTS)

// Where the vertices and the instructions lie in an execute buffer, in bytes
// from its start (SetExecuteData, GetExecuteData).
typedef struct _D3DEXECUTEDATA {
  DWORD dwSize;
  DWORD dwVertexOffset;
  DWORD dwVertexCount;
  DWORD dwInstructionOffset;
  DWORD dwInstructionLength;
  DWORD dwHVertexOffset;
  D3DSTATUS dsStatus;
} D3DEXECUTEDATA, *LPD3DEXECUTEDATA;

// Execute flags: whether the device must clip what the buffer draws.
#define D3DEXECUTE_CLIPPED 0x00000001u
#define D3DEXECUTE_UNCLIPPED 0x00000002u

// Viewports ---------------------------------------------------------------------------------
typedef struct _D3DVIEWPORT {
  DWORD dwSize;
  DWORD dwX;
  DWORD dwY;
  DWORD dwWidth;
  DWORD dwHeight;
  D3DVALUE dvScaleX;
  D3DVALUE dvScaleY;
  D3DVALUE dvMaxX;
  D3DVALUE dvMaxY;
  D3DVALUE dvMinZ;
  D3DVALUE dvMaxZ;
} D3DVIEWPORT, *LPD3DVIEWPORT;

typedef struct _D3DVIEWPORT2 {
  DWORD dwSize;
  DWORD dwX;
  DWORD dwY;
  DWORD dwWidth;
  DWORD dwHeight;
  D3DVALUE dvClipX;
  D3DVALUE dvClipY;
  D3DVALUE dvClipWidth;
  D3DVALUE dvClipHeight;
  D3DVALUE dvMinZ;
  D3DVALUE dvMaxZ;
} D3DVIEWPORT2, *LPD3DVIEWPORT2;

// Layouts: none of these records holds an address, so they are the same on
// every build.
static_assert(sizeof(D3DRECT) == 16, "D3DRECT is 16 bytes");
static_assert(sizeof(D3DTLVERTEX) == 32, "D3DTLVERTEX is 32 bytes");
static_assert(offsetof(D3DTLVERTEX, rhw) == 12 && offsetof(D3DTLVERTEX, color) == 16 &&
                  offsetof(D3DTLVERTEX, specular) == 20 && offsetof(D3DTLVERTEX, tu) == 24 &&
                  offsetof(D3DTLVERTEX, tv) == 28,
              "D3DTLVERTEX layout");
static_assert(sizeof(D3DINSTRUCTION) == 4 && offsetof(D3DINSTRUCTION, wCount) == 2, "D3DINSTRUCTION is 4 bytes");
static_assert(sizeof(D3DTRIANGLE) == 8 && offsetof(D3DTRIANGLE, wFlags) == 6, "D3DTRIANGLE is 8 bytes");
static_assert(sizeof(D3DLINE) == 4, "D3DLINE is 4 bytes");
static_assert(sizeof(D3DPOINT) == 4, "D3DPOINT is 4 bytes");
static_assert(sizeof(D3DPROCESSVERTICES) == 16 && offsetof(D3DPROCESSVERTICES, wStart) == 4 &&
                  offsetof(D3DPROCESSVERTICES, wDest) == 6 && offsetof(D3DPROCESSVERTICES, dwCount) == 8 &&
                  offsetof(D3DPROCESSVERTICES, dwReserved) == 12,
              "D3DPROCESSVERTICES is 16 bytes");
static_assert(sizeof(D3DSTATE) == 8 && offsetof(D3DSTATE, dwArg) == 4, "D3DSTATE is 8 bytes");
static_assert(sizeof(D3DSTATUS) == 24, "D3DSTATUS is 24 bytes");
static_assert(sizeof(D3DEXECUTEDATA) == 48 && offsetof(D3DEXECUTEDATA, dwInstructionOffset) == 12 &&
                  offsetof(D3DEXECUTEDATA, dwHVertexOffset) == 20 && offsetof(D3DEXECUTEDATA, dsStatus) == 24,
              "D3DEXECUTEDATA is 48 bytes");
static_assert(sizeof(D3DVIEWPORT) == 44 && offsetof(D3DVIEWPORT, dvScaleX) == 20 &&
                  offsetof(D3DVIEWPORT, dvMaxZ) == 40,
              "D3DVIEWPORT is 44 bytes");
static_assert(sizeof(D3DVIEWPORT2) == 44 && offsetof(D3DVIEWPORT2, dvClipX) == 20 &&
                  offsetof(D3DVIEWPORT2, dvMaxZ) == 40,
              "D3DVIEWPORT2 is 44 bytes");
