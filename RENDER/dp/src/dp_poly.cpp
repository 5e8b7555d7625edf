// Polygon output of the DrawPrimitive driver: a clipped ring goes to the
// device at once, one DrawPrimitive call per polygon from a local array of
// transformed-and-lit vertices: an open line strip for outlines, a triangle
// fan around the ring's first vertex for flat and textured polygons, after
// the texture-handle state (handle 0 for flat polygons) set for every one.
//
// A clipped ring can have more vertices than the array holds (clipping adds
// up to four to the client's 18). It is then drawn in pieces that keep every
// triangle and line of the one call: fans around the same first vertex, each
// starting at the rim vertex where the previous one ended, and strips that
// share their joining vertex. Nothing is written past the array.
#define RENDER_UNIT "RENDER\\dp\\src\\dp_poly"

#include <algorithm>

#include "dp_internal.h"
#include "dx_err.h"
#include "render_assert.h"

namespace d3d {

namespace {

void Draw(D3DPRIMITIVETYPE type, D3DTLVERTEX* vertices, int count) {
  // The results are not examined: a polygon the device refuses is not drawn.
  g_lpDevice->DrawPrimitive(type, D3DVT_TLVERTEX, vertices, static_cast<DWORD>(count), kDrawFlags);
}

const PolyVertex* Advance(const PolyVertex* v, int steps) {
  while (steps-- > 0) v = v->next;
  return v;
}

// Lines (0, 1), (1, 2), ... (n - 2, n - 1) as strips of at most the array's size.
void DrawLineStrips(const PolyVertex* ring, int n) {
  D3DTLVERTEX local[kMaxPrimitiveVertices];
  const PolyVertex* from = ring;
  int first = 0;
  do {
    const int last = std::min(first + kMaxPrimitiveVertices - 1, n - 1);
    const int count = last - first + 1;
    RENDER_ASSERT(count >= 1 && count <= kMaxPrimitiveVertices);
    ConvertVertices(from, count, local);
    Draw(D3DPT_LINESTRIP, local, count);
    from = Advance(from, last - first);
    first = last;
  } while (first < n - 1);
}

// Triangles (0, 1, 2), (0, 2, 3), ... (0, n - 2, n - 1) as fans of at most
// the array's size around vertex 0.
void DrawFans(const PolyVertex* ring, int n) {
  D3DTLVERTEX local[kMaxPrimitiveVertices];
  ConvertVertices(ring, 1, local);  // the centre of every fan
  const PolyVertex* rim = ring->next;
  int first = 1;
  do {
    const int last = std::min(first + kMaxPrimitiveVertices - 2, n - 1);
    const int count = last - first + 1;
    RENDER_ASSERT(count >= 2 && count + 1 <= kMaxPrimitiveVertices);
    ConvertVertices(rim, count, local + 1);
    Draw(D3DPT_TRIANGLEFAN, local, count + 1);
    rim = Advance(rim, last - first);
    first = last;
  } while (first < n - 1);
}

}  // namespace

D3DTEXTUREHANDLE TextureHandleOrFatal(int32_t index, const char* unit, int line) {
  D3DTEXTUREHANDLE handle = 0;
  const HRESULT hr = TextureHandle(index, g_lpTextureDevice, &handle);
  if (FAILED(hr)) FatalDirectXError(hr, unit, line);
  return handle;
}

int32_t SubmitPolygon(PolyVertex* first) {
  RENDER_ASSERT(g_lpDevice != NULL);
  if (g_lpDevice == nullptr) return RDV_ERR_FAILED;
  if ((g_Polygon.mode & RDV_MODE_LIGHTING) != 0) return RDV_ERR_LIGHTING;
  PolyVertex* ring = first;
  if (!ClipPolygon(&ring)) return RDV_OK;

  const int n = RingLength(ring);
  if (PolygonIsOutline()) {
    // An open strip with the texture handle in force.
    DrawLineStrips(ring, n);
    return RDV_OK;
  }
  if (n < 3) return RDV_OK;  // nothing of it is left to fill
  const D3DTEXTUREHANDLE handle = PolygonIsTextured() ? DP_TEXTURE_HANDLE(g_Polygon.textureIndex) : 0;
  g_lpDevice->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, handle);
  DrawFans(ring, n);
  return RDV_OK;
}

}  // namespace d3d
