// The software driver's internal contract: the state shared by its units, the
// records that carry a polygon from its vertices to its pixels, and the
// routines one unit calls in another. Coverage (edges -> span records) lives
// in soft_poly*.cpp, pixel writing (span records -> frame) in soft_span*.cpp,
// scene-mode-1 coverage and static spans in soft_static*.cpp; this header is
// the only thing they share.
//
// Coordinate frame. Everything inside the driver is in surface pixels: vertex
// and line coordinates as the client passes them, span rows and columns, run
// nodes of the coverage lists and the background polygon. The scene's `frame`
// points at surface pixel (0, 0) of the locked memory, so a pixel (x, row) is
// frame + row * pitch + x; the viewport rectangle only clips. Static spans are
// given by the client relative to the viewport and are moved into the surface
// frame (row + top, x + left) when they are added. For a viewport at (0, 0)
// the two frames coincide.
//
// Floating point. RDV_EndDrawPoly sets round-to-nearest before it clips and
// gives the caller's mode back afterwards; the edge walker rounds its row
// numbers up and everything else toward minus infinity, and puts back the mode
// it found. Span routines and the fix-up therefore run under round-to-nearest,
// at RDV_EndDrawPoly and at RDV_EndScene alike. Every switch goes through the
// one guard of soft_rounding.h. Where results depend on the width of intermediate values the
// edge walker computes in long double (x87 extended on x86); everything else is
// single or double precision as noted at the field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddraw.h"
#include "rdv.h"
#include "soft_assert.h"

namespace soft {

// Capacities -----------------------------------------------------------------------------
inline constexpr int kViewportSlots = 5;
inline constexpr int kTextureSlots = kRdvTextureSlots;  // 200
inline constexpr int kMaxRows = 768;                     // edge buffers and coverage heads
inline constexpr int kVertexStore = 100;
inline constexpr int kMaxPolygonVertices = 18;           // 18 + 19 + 20 + 21 + 22 = 100
inline constexpr int kSpanPoolSize = 15000;
// Deferred polygons keep their span records until the end of the scene; they
// may use all but kMaxRows records of the pool, so that an opaque polygon (at
// most one record per row) always finds room.
inline constexpr int kSpanPoolDeferredLimit = kSpanPoolSize - kMaxRows;
inline constexpr int kDeferredPolygons = 500;
inline constexpr int kTexturedRoutines = 48;
// The mode bits that pick a textured span routine: lighting, precise,
// span_steps and transparency (indices 48..63, transparency 3, have none).
inline constexpr unsigned kTexturedRoutineBits =
    RDV_MODE_LIGHTING | RDV_MODE_PRECISE | RDV_MODE_SPAN_STEPS | RDV_MODE_TRANSPARENCY;

// Viewports and scene --------------------------------------------------------------------
struct ViewportSlot {
  IDirectDrawSurface* surface;  // null when not bound
  uint8_t* memory;              // surface memory as the description reported it (passed to Unlock)
  uint8_t* origin;              // memory + top * pitch + left
  int32_t left, top, right, bottom;  // surface pixels, right and bottom inclusive
  float minDepth, maxDepth;          // kept, not used
  int32_t width, height;             // right - left + 1, bottom - top + 1
  int32_t pitch;                     // bytes per surface row
  int32_t inUse;                     // 1 after RDV_CreateViewport
};

struct SceneState {
  int32_t viewport;      // index of the current viewport (last RDV_BeginScene)
  ViewportSlot* slot;    // its slot
  int32_t mode;          // scene mode: 0 = draw at once, 1 = front to back with coverage
  int32_t open;          // 1 from a successful RDV_BeginScene to RDV_EndScene
  uint8_t* frame;        // surface pixel (0, 0) in the locked memory (see the frame note above)
  int32_t pitch;         // bytes per row of the locked memory
  // Clip rectangle: x in [xMin, xMax], y in [yMin, yMax], boundary inside;
  // xMax = right + 1, yMax = bottom + 1, so spans end before xMax.
  float xMin, yMin, xMax, yMax;
  IDirectDrawSurface* lockedSurface;  // what RDV_EndScene unlocks
  void* lockedMemory;                 // passed to Unlock (the slot's surface memory)
  // The viewport rectangle (inclusive) and the size the lock reported:
  // every pixel the scene writes lies in the rectangle, which lies in the lock.
  int32_t clipLeft, clipTop, clipRight, clipBottom;
  int32_t lockWidth, lockHeight;
};

RENDER_GUARDED_EXTERN(ViewportSlot, g_viewports, [kViewportSlots]);
extern SceneState g_scene;
extern uint8_t g_transparentColour;  // the keyed routines compare texels against it when they draw

// Vertex record ---------------------------------------------------------------------------
struct Vertex {
  Vertex* next;          // ring link
  float x, y, z;
  float u, v;            // classes 1 and 2 only
  float iz, uz, vz;      // 1/z, u/z, v/z (perspective only)
  float p1, p2, p3;      // edge parameters, set by the vertex hook and interpolated by clipping
  uint8_t outcode;       // 1 left, 2 right, 4 above, 8 below
};

// Span record -----------------------------------------------------------------------------
// One row of one polygon. The edge walker writes a polygon's records one after
// another into the pool, so a polygon's span list is the contiguous array
// spans[0 .. spanCount - 1], in walk order. Start values belong to the left
// edge crossing (pixel x), end values to the right edge crossing (pixel
// x + count); P1..P3 mean:
//   textured without perspective: P1 = u, P2 = v (P3 meaningless)
//   textured with perspective:    P1 = 1/z, P2 = u/z, P3 = v/z (the fix-up
//                                 rewrites P1 = u, P2 = v when it runs)
//   flat: not written.
// All values are single-precision floats rounded (downward) by the walker.
struct RunNode;
struct alignas(32) SpanRecord {
  int32_t count;         // pixels; >= 1 when written, 0 when the coverage hides the span
  int32_t row;           // surface row
  int32_t x;             // first column
  uint8_t* first;        // frame + row * pitch + x
  float p1Start, p1End;
  float p2Start, p2End;
  float p3Start, p3End;
  RunNode* pieces;       // visible pieces in scene mode 1; null = the whole span is visible
};
static_assert(sizeof(SpanRecord) == 64, "span records are 64 bytes");
static_assert(alignof(SpanRecord) == 32, "span records are 32-byte aligned");

// Run node of the coverage lists and of the visible-piece lists: columns
// [start, end) in surface pixels. A list is ascending; coverage runs neither
// overlap nor touch. A piece list ends with next == null.
struct RunNode {
  int32_t start;
  int32_t end;           // exclusive
  RunNode* next;
};

// The span record pool: 15000 records from a 32-byte boundary, handed out
// from `cursor`. RDV_BeginScene resets the cursor to the start (adding static
// spans does not, so the deferred polygons of an open scene keep their
// records); a polygon drawn at once gives its records back after drawing.
struct SpanPool {
  SpanRecord* start;
  SpanRecord* cursor;
  SpanRecord* end;       // start + kSpanPoolSize
};
extern SpanPool g_spanPool;
void SpanPoolReset();    // cursor = start

// Polygon context -------------------------------------------------------------------------
struct PolyContext;
using VertexHook = void (*)(Vertex* vertex);
using EdgeWalker = void (*)(PolyContext* ctx, Vertex* head);
using SpanRoutine = void (*)(PolyContext* ctx);
using SpanFixup = void (*)(PolyContext* ctx);

// Plane gradients of the polygon, per pixel along x and along y. The affine
// group (du.., dv..) is written for textured polygons without perspective, the
// perspective group (d(1/z).., d(u/z).., d(v/z)..) with perspective; the other
// group keeps what it held. Not finite when the first three vertices of the
// ring are collinear: routines that use them must stay memory-safe for any
// value (they only produce texel addresses, which are masked).
struct Gradients {
  float duDx, duDy, dvDx, dvDy;
  float dizDx, dizDy;    // d(1/z)/dx, d(1/z)/dy
  float duzDx, duzDy;    // d(u/z)/dx, d(u/z)/dy
  float dvzDx, dvzDy;    // d(v/z)/dx, d(v/z)/dy
};

struct PolyContext {
  uint16_t mode;           // the effective RenderMode (after the RenderMask)
  uint8_t colour;          // low byte of RDV_StartDrawPoly's value (flat fills)
  int32_t deferred;        // 1 for contexts of the deferred pool
  VertexHook vertexHook;   // may be null
  EdgeWalker edgeWalker;
  SpanFixup spanFixup;     // may be null
  SpanRoutine spanRoutine; // may be null: nothing is drawn
  SpanRecord* spans;       // first record of this polygon
  int32_t spanCount;
  const uint8_t* table;    // translucency table, [source * 256 + destination]; may be null unless translucent
  TextureEntry texture;    // copy of the slot's entry; map == null when the index was -1
  Gradients gradients;
};

// Texture addressing for the span routines (from the context's texture copy):
// LW = texture.priv0, LH = texture.priv1, LW + LH <= 16 (the registry refuses
// larger textures); texel (ui, vi) = map[((vi & (2^LH - 1)) << LW) + (ui & (2^LW - 1))].
//
// 16.16 fixed point: texture coordinates step as signed 32-bit values with 16
// fraction bits, wrapping modulo 2^32; ui = U >> 16 (arithmetic). A float f
// becomes 16.16 as round-to-nearest-even(f * 65536) in double precision,
// keeping the low 32 bits (ToFixed16 below).
inline int32_t ToFixed16(double f) {
  const double scaled = f * 65536.0;  // exact for a float f
  if (scaled > -9.0e15 && scaled < 9.0e15)
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(__builtin_nearbyint(scaled))));
  if (!__builtin_isfinite(scaled)) return 0;
  // Beyond 2^53 the value is an integer; its low 32 bits are the remainder.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(__builtin_fmod(scaled, 4294967296.0))));
}

// Routines defined by the span unit (soft_span*.cpp) -------------------------------------
// Every span routine visits spans[0 .. spanCount - 1] in order, skips records
// with count <= 0, draws count pixels from `first` when pieces is null, and
// otherwise each piece [start, end) at first + (start - x) with the texture
// parameters advanced to the piece start in floating point. They write only
// inside [x, x + count) of each record's row.

// Indexed by the low six bits of the effective mode (lighting, precise,
// span_steps, transparency); entries 48..63 do not exist (transparency 3).
extern const SpanRoutine kTexturedSpanRoutines[kTexturedRoutines];
// The override for textured polygons with precise and without perspective.
void SpanPlaneAffineOpaque(PolyContext* ctx);
void SpanPlaneAffineKeyed(PolyContext* ctx);
void SpanPlaneAffineTranslucent(PolyContext* ctx);
// Perspective without precise: rewrites each positive span's ends from
// (1/z, u/z, v/z) to (u, v) in P1, P2 before a span-affine routine draws it.
void SpanFixupPerspective(PolyContext* ctx);

// Routines defined by the polygon unit (soft_poly*.cpp) ----------------------------------
void SpanFillSolid(PolyContext* ctx);        // flat: every pixel = colour
void SpanFillTranslucent(PolyContext* ctx);  // flat: pixel d = table[colour * 256 + d]

// Scene mode 1 (defined by soft_static*.cpp) ----------------------------------------------
enum class CutResult : int32_t {
  Visible = 0,     // the whole span is uncovered; pieces stays null
  Hidden = 1,      // nothing of the span is uncovered
  Partial = 2,     // *pieces receives the visible-piece list
  Exhausted = 3,   // a node pool ran out: draw the span whole, allocate nothing more
};
// Cut the columns [a, b) of a surface row against the working coverage; unless
// keep, also cover them. Rows outside 0 .. kMaxRows - 1 are visible and not covered.
CutResult CoverageCut(int32_t row, int32_t a, int32_t b, bool keep, RunNode** pieces);
// Cut every span of a polygon (keep = ctx->deferred): hidden spans get count 0,
// partly visible ones their piece list. Called by RDV_EndDrawPoly in scene mode 1
// after the edge walk, only when spanCount > 0.
void CoverageApply(PolyContext* ctx);
// RDV_BeginScene with mode 1, after the scene state is set: reset the node
// pools and load the viewport's static spans as the initial coverage.
void CoverageBeginScene(int32_t viewport);
// RDV_EndScene in scene mode 1, before the deferred polygons: draw the
// background of the current viewport if it has one (through the exports).
void BackgroundDraw(int32_t viewport);
// RDV_Initialize: forget every viewport's static spans and background and the
// working coverage, as for a driver loaded afresh.
void StaticSpansReset();
// RDV_ClearStaticSpans (an export of that unit) is called by RDV_SetViewport;
// RDV_EndScene draws the deferred pool itself, last submitted first.

// Shared by the core, polygon, palette, line and texture units ----------------------------
RENDER_GUARDED_EXTERN(TextureEntry, g_textures, [kTextureSlots]);  // the registry; slot free when inUse == 0
RENDER_GUARDED_EXTERN(PALETTEENTRY, g_palette, [256]);             // copy of the last palette read
extern IDirectDrawPalette* g_paletteObject;        // last palette given to RDV_SetPalette
extern uint16_t g_renderMask;                      // RDV_SetRenderMask, low 16 bits
void PolygonsBeginScene();                         // empties the deferred pool
void PolygonsReset();                              // also discards an open polygon (RDV_Initialize, RDV_Release)
void DrawDeferredPolygons();                       // RDV_EndScene, mode 1: last submitted first
void DrawLineClipped(float x1, float y1, float x2, float y2, uint8_t colour);

}  // namespace soft
