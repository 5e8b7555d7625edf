// What the two Direct3D drivers share: the execute-buffer driver (exec3d,
// built from this folder) and the DrawPrimitive driver (prim3d, which builds
// the shared units of this folder beside its own). The shared units are
// d3d_texture (texture slots, format choice, texel conversion), d3d_palette
// (palette, transparent colour, translucency table), d3d_viewport (viewport
// slots and the scene's clip rectangle), d3d_clip (polygon intake, clipping,
// vertex conversion) and dx_err (the fatal report). Each driver adds its own
// device set-up, scene and polygon output, and defines the few routines that
// this header lists as "defined by each driver".
//
// State is process-wide and unlocked: the client calls every export from one
// thread. In the checked build the tables sit between guard bytes, checked at
// the end of every scene and at RDV_Release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d.h"
#include "ddraw.h"
#include "rdv.h"
#include "render_assert.h"
#include "windows.h"

namespace d3d {

// Releases a Direct3D object the driver holds, if it holds one, and forgets it.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

// Capacities ---------------------------------------------------------------------------------
inline constexpr int kViewportSlots = 3;
inline constexpr int kTextureSlots = kRdvTextureSlots;  // 200
inline constexpr int kVertexPoolSize = 100;
// A client polygon has at most 18 vertices, like the software driver's; the
// four clipping passes of a convex polygon add at most one vertex each, so a
// clipped polygon has at most 22 and all passes fit the pool (18 + 19 + 20 +
// 21 + 22 = 100).
inline constexpr int kMaxPolygonVertices = 18;
inline constexpr int kMaxClippedVertices = kMaxPolygonVertices + 4;
inline constexpr int kMaxTextureSize = 256;

// Device (set by each driver's initialization) ----------------------------------------------
extern IDirectDraw* g_lpDD;             // the client's DirectDraw object; texture surfaces come from it
extern GUID g_DeviceGuid;                               // the device the search found
RENDER_GUARDED_EXTERN(D3DDEVICEDESC, g_DeviceDesc, );   // its hardware description
RENDER_GUARDED_EXTERN(DDSURFACEDESC, g_TextureFormat, ); // the chosen texture format; dwSize 0 until one is found

// Textures (d3d_texture) -----------------------------------------------------------------------
RENDER_GUARDED_EXTERN(TextureEntry, g_TextureTable, [kTextureSlots]);
RENDER_GUARDED_EXTERN(IDirectDrawSurface*, g_lpTextureSurfs, [kTextureSlots]);  // video-memory texture surfaces
RENDER_GUARDED_EXTERN(IDirect3DTexture*, g_lpD3DTextures, [kTextureSlots]);     // their texture interfaces

// Frees all slots (without releasing objects), checks the render surface and
// picks the texture format: 0, 1, 6, 24 or 27. exec3d passes no device: the
// routine then asks the surface for one and gives it back, and a failing
// GetSurfaceDesc returns 1. prim3d passes its texture device: formats are
// enumerated on it, and a failing GetSurfaceDesc is fatal.
int32_t InitializeTextureModel(IDirectDrawSurface* lpSurface, IDirect3DDevice* textureDevice = nullptr);
HRESULT CALLBACK TextureFormatCallback(LPDDSURFACEDESC desc, LPVOID context);
// The slot's texture handle on `device` (GetHandle), or handle 0 when the
// index names no Direct3D texture. The caller reports a failure (fatal).
HRESULT TextureHandle(int32_t index, IDirect3DDevice* device, D3DTEXTUREHANDLE* handle);
// 0 when the slot can texture a polygon; otherwise the contract's code:
// 18 for an index outside 0..199, 1 for a free slot or one whose creation failed.
int32_t CheckTextureSlot(int32_t index);

// Palette (d3d_palette) ------------------------------------------------------------------------
extern IDirectDrawPalette* g_lpPalette;  // the client's palette (not owned)
RENDER_GUARDED_EXTERN(PALETTEENTRY, g_ColorTable, [256]);
extern uint8_t g_TransparentIndex;
// RDV_Initialize: no palette yet, all colours black, transparent colour 0.
void ResetPalette();
// Nearest palette entry to a colour, ties to the lowest index.
uint8_t NearestPaletteIndex(int32_t red, int32_t green, int32_t blue);

// Viewports and scene (d3d_viewport) -----------------------------------------------------------
struct ViewportSlot {
  int32_t inUse;                  // 1 after a successful RDV_CreateViewport
  IDirect3DViewport* viewport;    // prim3d keeps its IDirect3DViewport2 objects here by their base
  float minZ, maxZ;               // from the last RDV_SetViewport; maxZ divides vertex depths
  IDirectDrawSurface* surface;    // from the last RDV_SetViewport (not owned); null: no scene can open
};
RENDER_GUARDED_EXTERN(ViewportSlot, g_Viewports, [kViewportSlots]);

// Where polygons are clipped, in surface pixels: the viewport's boundary,
// right = x + width and bottom = y + height. Points on it are inside.
struct ClipRect {
  float left, top, right, bottom;
};
struct SceneState {
  int32_t viewport;        // slot of the last successful RDV_BeginScene, -1 before
  ClipRect clip;
  float depthDivisor;      // the slot's maximum depth
};
extern SceneState g_Scene;

// All slots free and empty (RDV_Initialize, after the earlier objects went).
void ResetViewportSlots();
// The lowest free slot, or -1.
int32_t FreeViewportSlot();
// RDV_CreateViewport on either interface family: the lowest free slot (its
// number written to *index, also when a later step fails) gets a viewport
// from `d3d` that is added to `device`. 0, or 1 with the debug message.
template <typename Viewport, typename Direct3D, typename Device>
int32_t CreateViewportSlot(Direct3D* d3d, Device* device, int32_t* index) {
  const int32_t slot = FreeViewportSlot();
  if (slot < 0) return RDV_ERR_FAILED;
  if (index != nullptr) *index = slot;
  if (d3d == nullptr || device == nullptr) return RDV_ERR_FAILED;
  ViewportSlot& s = g_Viewports[slot];
  ReleaseAndClear(s.viewport);  // left by an earlier attempt whose AddViewport failed
  Viewport* made = nullptr;
  if (FAILED(d3d->CreateViewport(&made, nullptr)) || made == nullptr) {
    OutputDebugStringA("RDV_CreateViewport: CreateViewport error.\n");
    return RDV_ERR_FAILED;
  }
  s.viewport = made;
  if (FAILED(device->AddViewport(made))) {
    OutputDebugStringA("RDV_CreateViewport: AddViewport error.\n");
    return RDV_ERR_FAILED;
  }
  s.inUse = 1;
  return RDV_OK;
}
// Checks of RDV_SetViewport before any call: 6, 16 or 0.
int32_t CheckViewportArguments(int32_t index, IDirectDrawSurface* surface, const ViewportDesc* desc);
// The viewport rectangle of RDV_SetViewport: the desc's rectangle, or the
// whole surface (read with GetSurfaceDesc; 1 with its debug message when
// that fails). Also stores the surface and depths in the slot.
int32_t ViewportRectangle(int32_t index, IDirectDrawSurface* surface, const ViewportDesc* desc, DWORD* x,
                          DWORD* y, DWORD* width, DWORD* height);
// RDV_BeginScene's checks and set-up before the device's BeginScene: 13, 16
// or 0 with g_Scene filled from the slot's viewport (read back with
// GetViewport).
int32_t OpenSceneViewport(int32_t index, int32_t mode);

// Render states (d3d_states) --------------------------------------------------------------------
struct RenderStateValue {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// The states every device starts with, in this order: no culling, no
// specular highlights, sub-pixel accuracy, perspective-correct nearest texels.
inline constexpr RenderStateValue kOpeningStates[] = {
    {D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},         {D3DRENDERSTATE_SPECULARENABLE, FALSE},
    {D3DRENDERSTATE_SUBPIXEL, TRUE},                 {D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE},
    {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST},  {D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_NEAREST},
};
inline constexpr int kMaxStatesPerCall = 3;
// Whether RDV_SetRenderState(state, value) selects the last polygon's
// texture, whose handle the caller then passes to ExpandRenderState.
bool RenderStateTakesTexture(uint32_t state, uint32_t value);
// The device render states that RDV_SetRenderState(state, value) sets, in
// order: 0 to 3 of them (0 for a state the table does not know).
// `linearFiltering`: state 9 may choose linear filtering at all.
int ExpandRenderState(uint32_t state, uint32_t value, bool linearFiltering, D3DTEXTUREHANDLE handle,
                      RenderStateValue out[kMaxStatesPerCall]);

// Polygons (d3d_clip) ----------------------------------------------------------------------------
// One vertex record of VertexPool.
struct PolyVertex {
  float x, y, z;
  float su, sv;     // u and v times the texture's scales
  float w;          // 1 / z
  float uw, vw;     // su * w, sv * w
  uint32_t colour;
  uint32_t specular;
  uint8_t outcode;  // 1 left, 2 right, 4 above, 8 below ClipRect
  PolyVertex* next; // ring link
};

enum class PolygonPhase {
  kClosed,   // no polygon: RDV_EndDrawPoly answers 5
  kOpen,     // from RDV_StartDrawPoly to RDV_EndDrawPoly
  kRefused,  // RDV_StartDrawPoly refused it: vertices are ignored, the end answers 0
};
struct PolygonState {
  uint16_t mode;          // effective RenderMode
  int32_t textureIndex;   // -1 unless the polygon is textured
  int32_t vertexCount;
  PolygonPhase phase;
  bool tooManyVertices;   // more vertices came than a polygon may have
};
extern PolygonState g_Polygon;
extern uint16_t g_RenderMask;

inline bool PolygonIsOutline() { return (g_Polygon.mode & RDV_MODE_KIND) == RDV_KIND_OUTLINE; }
inline bool PolygonIsTextured() { return g_Polygon.textureIndex >= 0; }

uint8_t ComputeOutcode(float x, float y);
// Clips the ring against g_Scene.clip. False: rejected, nothing to draw.
// True: *ring is the (possibly new) ring to draw.
bool ClipPolygon(PolyVertex** ring);
// Writes `count` vertices of a ring, from `from` along its links, as
// transformed-and-lit vertices; returns the record after the last one
// written. Textured polygons get rhw = w and texture coordinates over the
// texture entry's size; untextured ones rhw = 1 / z and tu = tv = 0.
const PolyVertex* ConvertVertices(const PolyVertex* from, int count, D3DTLVERTEX* out);
// The whole ring from `first`; returns the count.
int ConvertRing(const PolyVertex* first, D3DTLVERTEX* out);
int RingLength(const PolyVertex* first);

// Defined by each driver: records or draws a closed polygon ring (behind
// RDV_EndDrawPoly): 0, 1 or 19.
int32_t SubmitPolygon(PolyVertex* first);

}  // namespace d3d
