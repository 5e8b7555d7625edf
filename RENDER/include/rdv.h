// The render driver interface: the 41 RDV_ exports that every render driver
// (soft, softchk, exec3d, prim3d) offers, the records a client and a driver
// share, the polygon mode word with its mask, and the result codes.
//
// A client loads one driver by name and binds the exports in kRdvExportNames
// with GetProcAddress; the Rdv*Fn types below are the pointer types to bind to.
// Every export except RDV_UsingHardware returns a result code, 0 = success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddraw.h"
#include "windef.h"

// Result codes ---------------------------------------------------------------------------
enum : int32_t {
  RDV_OK = 0,
  RDV_ERR_FAILED = 1,             // DirectDraw/Direct3D call failed, slot not in use, invalid record, no free slot
  RDV_ERR_TOO_FEW_VERTICES = 5,   // fewer than 3 vertices (2 for outlines)
  RDV_ERR_NULL_VIEWPORT = 6,      // RDV_SetViewport with a null surface or description
  RDV_ERR_STATIC_FULL = 9,        // static-span storage of the viewport exhausted
  RDV_ERR_DEFERRED_FULL = 10,     // too many colour-keyed or translucent polygons in one scene
  RDV_ERR_SCENE_MODE = 13,        // scene mode not supported by the driver
  RDV_ERR_STATIC_OUTSIDE = 14,    // static span outside the viewport
  RDV_ERR_VIEWPORT = 16,          // viewport index out of range, or no surface bound
  RDV_ERR_TEXTURE_INDEX = 18,     // texture index out of range, or no free texture slot
  RDV_ERR_LIGHTING = 19,          // lighting requested (Direct3D drivers)
  RDV_ERR_VIDEO_MEMORY = 20,      // out of video memory for a texture surface
  RDV_ERR_TEXTURE_LOAD = 22,      // loading the texture failed
  RDV_ERR_EXECUTE = 23,           // executing the execute buffer failed
  RDV_ERR_TEXTURE_FORMAT = 24,    // no usable texture format
  RDV_ERR_NO_PALETTE = 26,        // texture created before a palette was set
  RDV_ERR_NO_TEXTURING = 27,      // device cannot map textures
};

// RenderMode fields (a 16-bit value in a 32-bit argument) -------------------------------
enum : uint32_t {
  RDV_MODE_LIGHTING = 0x0003,
  RDV_MODE_PRECISE = 0x0004,
  RDV_MODE_SPAN_STEPS = 0x0008,
  RDV_MODE_TRANSPARENCY = 0x0030,
  RDV_MODE_KEYED = 0x0010,        // transparency 1: texels equal to the transparent colour are skipped
  RDV_MODE_TRANSLUCENT = 0x0020,  // transparency 2: blended through a translucency table
  RDV_MODE_SPARE6 = 0x0040,
  RDV_MODE_SPARE7 = 0x0080,
  RDV_MODE_SPARE8 = 0x0100,
  RDV_MODE_NONE_BITS = 0x0E00,    // always cleared
  RDV_MODE_FILL = 0x1000,
  RDV_MODE_PERSPECTIVE = 0x2000,
  RDV_MODE_KIND = 0xC000,
  RDV_KIND_OUTLINE = 0x0000,
  RDV_KIND_FLAT = 0x4000,
  RDV_KIND_TEXTURED = 0x8000,
  RDV_KIND_UNUSED = 0xC000,
  RDV_MASK_DEFAULT = 0xF1FF,      // the RenderMask after RDV_Initialize: caps nothing
  RDV_MODE_WORD = 0xFFFF,         // the bits of the 32-bit argument that a mode or mask holds
};

// The fields the RenderMask caps one by one: each becomes the smaller of its
// value in the mode and in the mask; bits in no field (9-11) become 0.
inline constexpr uint16_t kRdvMaskedFields[] = {
    RDV_MODE_LIGHTING, RDV_MODE_PRECISE, RDV_MODE_SPAN_STEPS, RDV_MODE_TRANSPARENCY, RDV_MODE_SPARE6,
    RDV_MODE_SPARE7,   RDV_MODE_SPARE8,  RDV_MODE_FILL,       RDV_MODE_PERSPECTIVE,  RDV_MODE_KIND,
};

// Capacities fixed by the contract.
inline constexpr int kRdvTextureSlots = 200;
inline constexpr int kRdvTranslucencyTableSize = 65536;  // entry [source * 256 + destination]

// Records --------------------------------------------------------------------------------

// What a client passes to RDV_CreateTexture.
typedef struct TextureDesc {
  int32_t width;        // texels per row, > 0 (power of two for the software driver)
  int32_t height;       // rows, > 0 (power of two for the software driver)
  int32_t transparent;  // 1 = has texels equal to the transparent colour
  uint8_t* map;         // width * height palette indices, row by row; owned by the client
} TextureDesc;

// A driver's texture table entry as RDV_GetTexture copies it out.
typedef struct TextureEntry {
  int32_t width;
  int32_t height;
  int32_t transparent;
  uint8_t* map;
  int32_t priv0;     // software driver: log2 of width (LW)
  int32_t priv1;     // software driver: log2 of height (LH)
  float uScale;      // factor applied to u (1.0 in the software driver)
  float vScale;
  int32_t inUse;     // 1 while the slot is in use
} TextureEntry;

// What a client passes to RDV_SetViewport.
typedef struct ViewportDesc {
  RECT* rect;        // viewport within the surface, right and bottom inclusive; null = whole surface
  float minDepth;
  float maxDepth;
} ViewportDesc;

#if defined(__i386__)
static_assert(sizeof(TextureDesc) == 16, "TextureDesc is 16 bytes");
static_assert(sizeof(TextureEntry) == 36, "TextureEntry is 36 bytes");
static_assert(offsetof(TextureEntry, map) == 12 && offsetof(TextureEntry, priv0) == 16 &&
                  offsetof(TextureEntry, uScale) == 24 && offsetof(TextureEntry, inUse) == 32,
              "TextureEntry layout");
static_assert(sizeof(ViewportDesc) == 12, "ViewportDesc is 12 bytes");
#endif
// Address-free parts keep their order on every build.
static_assert(offsetof(TextureDesc, width) == 0 && offsetof(TextureDesc, height) == 4 &&
                  offsetof(TextureDesc, transparent) == 8,
              "TextureDesc leading words");
static_assert(offsetof(TextureEntry, width) == 0 && offsetof(TextureEntry, height) == 4 &&
                  offsetof(TextureEntry, transparent) == 8,
              "TextureEntry leading words");
static_assert(offsetof(TextureEntry, priv1) == offsetof(TextureEntry, priv0) + 4 &&
                  offsetof(TextureEntry, uScale) == offsetof(TextureEntry, priv0) + 8 &&
                  offsetof(TextureEntry, vScale) == offsetof(TextureEntry, priv0) + 12 &&
                  offsetof(TextureEntry, inUse) == offsetof(TextureEntry, priv0) + 16,
              "TextureEntry trailing words follow map in order");

// Exports --------------------------------------------------------------------------------
#define RDV_API extern "C" __attribute__((visibility("default")))

RDV_API int32_t RDV_Initialize(LPDIRECTDRAW lpDD, LPDIRECTDRAWSURFACE lpSurface);
RDV_API int32_t RDV_Release(void);
RDV_API int32_t RDV_GetCaps(void);
RDV_API int32_t RDV_GetDisplayModeList(void);
RDV_API int32_t RDV_SetDisplayMode(void);
RDV_API int32_t RDV_RestoreDisplayMode(void);
RDV_API int32_t RDV_CreatePalette(void);
RDV_API int32_t RDV_GetPalette(void);
RDV_API int32_t RDV_SetPalette(LPDIRECTDRAWPALETTE lp_palette);
RDV_API int32_t RDV_ReleasePalette(void);
RDV_API int32_t RDV_CreateTexture(const TextureDesc* texture, int32_t* index);
RDV_API int32_t RDV_GetTexture(int32_t index, TextureEntry* entry);
RDV_API int32_t RDV_SetTexture(int32_t index, LPDIRECTDRAWSURFACE surface);
RDV_API int32_t RDV_ReleaseTexture(int32_t index);
RDV_API int32_t RDV_CreateSurface(void);
RDV_API int32_t RDV_GetSurface(void);
RDV_API int32_t RDV_SetSurface(void);
RDV_API int32_t RDV_ReleaseSurface(void);
RDV_API int32_t RDV_CreateViewport(int32_t* index);
RDV_API int32_t RDV_GetViewport(void);
RDV_API int32_t RDV_SetViewport(int32_t index, LPDIRECTDRAWSURFACE surface, const ViewportDesc* desc);
RDV_API int32_t RDV_ReleaseViewport(int32_t index);
RDV_API int32_t RDV_BeginScene(int32_t viewport, int32_t sceneMode);
RDV_API int32_t RDV_GetRenderState(void);
RDV_API int32_t RDV_SetRenderState(uint32_t state, uint32_t value);
RDV_API int32_t RDV_EndScene(void);
RDV_API int32_t RDV_DrawMesh(void);
RDV_API int32_t RDV_StartDrawPoly(uint32_t mode, int32_t value, float nx, float ny, float nz,
                                  const uint8_t* table);
RDV_API int32_t RDV_AddVertex(float x, float y, float z, float u, float v, uint32_t colour,
                              uint32_t specular);
RDV_API int32_t RDV_EndDrawPoly(void);
RDV_API int32_t RDV_SetRenderMask(uint32_t mask);
RDV_API int32_t RDV_GetRenderMask(int16_t* mask);
RDV_API int32_t RDV_AddStaticSpan(int32_t viewport, int32_t row, int32_t x, int32_t length);
RDV_API int32_t RDV_SetTransparentColor(int32_t index);
RDV_API int32_t RDV_UsingHardware(void);
RDV_API int32_t RDV_ClearStaticSpans(int32_t viewport);
RDV_API int32_t RDV_ClearTextures(void);
RDV_API int32_t RDV_DisableBackground(int32_t viewport);
RDV_API int32_t RDV_DrawLine(float x1, float y1, float x2, float y2, int32_t colour);
RDV_API int32_t RDV_FillTranslucencyTable(uint8_t* table, float factor);
RDV_API int32_t RDV_SetBackground(int32_t viewport, int32_t colour);

// Pointer types for clients that bind the exports by name.
typedef int32_t (*RdvVoidFn)(void);
typedef int32_t (*RdvInitializeFn)(LPDIRECTDRAW, LPDIRECTDRAWSURFACE);
typedef int32_t (*RdvSetPaletteFn)(LPDIRECTDRAWPALETTE);
typedef int32_t (*RdvCreateTextureFn)(const TextureDesc*, int32_t*);
typedef int32_t (*RdvGetTextureFn)(int32_t, TextureEntry*);
typedef int32_t (*RdvSetTextureFn)(int32_t, LPDIRECTDRAWSURFACE);
typedef int32_t (*RdvIndexFn)(int32_t);
typedef int32_t (*RdvIndexOutFn)(int32_t*);
typedef int32_t (*RdvSetViewportFn)(int32_t, LPDIRECTDRAWSURFACE, const ViewportDesc*);
typedef int32_t (*RdvBeginSceneFn)(int32_t, int32_t);
typedef int32_t (*RdvSetRenderStateFn)(uint32_t, uint32_t);
typedef int32_t (*RdvStartDrawPolyFn)(uint32_t, int32_t, float, float, float, const uint8_t*);
typedef int32_t (*RdvAddVertexFn)(float, float, float, float, float, uint32_t, uint32_t);
typedef int32_t (*RdvSetRenderMaskFn)(uint32_t);
typedef int32_t (*RdvGetRenderMaskFn)(int16_t*);
typedef int32_t (*RdvAddStaticSpanFn)(int32_t, int32_t, int32_t, int32_t);
typedef int32_t (*RdvDrawLineFn)(float, float, float, float, int32_t);
typedef int32_t (*RdvFillTranslucencyTableFn)(uint8_t*, float);
typedef int32_t (*RdvSetBackgroundFn)(int32_t, int32_t);

// The export names in export order.
inline constexpr int kRdvExportCount = 41;
inline constexpr const char* kRdvExportNames[kRdvExportCount] = {
    "RDV_Initialize",        "RDV_Release",          "RDV_GetCaps",
    "RDV_GetDisplayModeList", "RDV_SetDisplayMode",  "RDV_RestoreDisplayMode",
    "RDV_CreatePalette",     "RDV_GetPalette",       "RDV_SetPalette",
    "RDV_ReleasePalette",    "RDV_CreateTexture",    "RDV_GetTexture",
    "RDV_SetTexture",        "RDV_ReleaseTexture",   "RDV_CreateSurface",
    "RDV_GetSurface",        "RDV_SetSurface",       "RDV_ReleaseSurface",
    "RDV_CreateViewport",    "RDV_GetViewport",      "RDV_SetViewport",
    "RDV_ReleaseViewport",   "RDV_BeginScene",       "RDV_GetRenderState",
    "RDV_SetRenderState",    "RDV_EndScene",         "RDV_DrawMesh",
    "RDV_StartDrawPoly",     "RDV_AddVertex",        "RDV_EndDrawPoly",
    "RDV_SetRenderMask",     "RDV_GetRenderMask",    "RDV_AddStaticSpan",
    "RDV_SetTransparentColor", "RDV_UsingHardware",  "RDV_ClearStaticSpans",
    "RDV_ClearTextures",     "RDV_DisableBackground", "RDV_DrawLine",
    "RDV_FillTranslucencyTable", "RDV_SetBackground",
};
