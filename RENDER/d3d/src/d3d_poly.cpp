// Polygon recording of the execute-buffer driver: a clipped ring becomes its
// vertices in the vertex area and, in the instruction area, a vertex-copy
// instruction followed by an open line strip (outlines) or a triangle fan
// around the first vertex (flat and textured polygons), with the
// texture-handle state only when the texture changes between polygons.
#define RENDER_UNIT "RENDER\\d3d\\src\\d3d_poly"

#include <cstring>

#include "d3d_exec.h"
#include "dx_err.h"
#include "render_assert.h"

namespace d3d {

int32_t g_LastTextureIndex = -1;

namespace {

uint8_t* Put(uint8_t* at, const void* record, size_t size) {
  std::memcpy(at, record, size);
  return at + size;
}

uint8_t* PutHeader(uint8_t* at, uint8_t opcode, uint8_t size, uint16_t count) {
  const D3DINSTRUCTION header{opcode, size, count};
  return Put(at, &header, sizeof header);
}

}  // namespace

int32_t SubmitPolygon(PolyVertex* first) {
  RENDER_ASSERT(g_lpCurrentExBuf != NULL);
  RENDER_ASSERT(g_lpDevice != NULL);
  RENDER_ASSERT(g_lpD3D != NULL);
  if (g_lpCurrentExBuf == nullptr || g_lpDevice == nullptr || g_lpD3D == nullptr) return RDV_ERR_FAILED;
  if ((g_Polygon.mode & RDV_MODE_LIGHTING) != 0) return RDV_ERR_LIGHTING;
  PolyVertex* ring = first;
  if (!ClipPolygon(&ring)) return RDV_OK;

  const uint32_t n = static_cast<uint32_t>(RingLength(ring));
  const bool outline = PolygonIsOutline();
  if (!outline && n < 3) return RDV_OK;  // nothing of it is left to fill
  const bool textureChange = !outline && g_Polygon.textureIndex != g_LastTextureIndex;
  // The vertex copy (20 bytes) and the drawing instruction's header (4), then its records.
  const uint32_t need = sizeof(D3DINSTRUCTION) + sizeof(D3DPROCESSVERTICES) + sizeof(D3DINSTRUCTION) +
                        (outline ? sizeof(D3DLINE) * (n - 1)
                                 : sizeof(D3DTRIANGLE) * (n - 2) +
                                       (textureChange ? sizeof(D3DINSTRUCTION) + sizeof(D3DSTATE) : 0));
  uint8_t* at = nullptr;
  uint32_t v = 0;
  if (ReserveRoom(need, n, &at, &v) != RDV_OK) return RDV_ERR_FAILED;
  uint8_t* const vertices = g_ExBuf.vertexBase + size_t(v) * sizeof(D3DTLVERTEX);
  RENDER_ASSERT(InsideInstructionArea(at, need));
  RENDER_ASSERT(InsideVertexArea(vertices, size_t(n) * sizeof(D3DTLVERTEX)));

  D3DTEXTUREHANDLE handle = 0;  // flat polygons select no texture
  if (PolygonIsTextured()) {
    const HRESULT hr = TextureHandle(g_Polygon.textureIndex, g_lpDevice, &handle);
    if (FAILED(hr)) DX_FATAL(hr);
  }
  ConvertRing(ring, reinterpret_cast<D3DTLVERTEX*>(vertices));

  at = PutHeader(at, D3DOP_PROCESSVERTICES, sizeof(D3DPROCESSVERTICES), 1);
  const D3DPROCESSVERTICES copy{D3DPROCESSVERTICES_COPY, static_cast<WORD>(v), static_cast<WORD>(v), n, 0};
  at = Put(at, &copy, sizeof copy);
  if (outline) {
    // An open strip: the last vertex is not joined to the first. The texture
    // handle in force stays as it is.
    at = PutHeader(at, D3DOP_LINE, sizeof(D3DLINE), static_cast<uint16_t>(n - 1));
    for (uint32_t i = 0; i + 1 < n; ++i) {
      D3DLINE line;
      line.v1 = static_cast<WORD>(v + i);
      line.v2 = static_cast<WORD>(v + i + 1);
      at = Put(at, &line, sizeof line);
    }
    return RDV_OK;
  }
  if (textureChange) {
    at = PutHeader(at, D3DOP_STATERENDER, sizeof(D3DSTATE), 1);
    D3DSTATE state;
    state.drstRenderStateType = D3DRENDERSTATE_TEXTUREHANDLE;
    state.dwArg[0] = handle;
    at = Put(at, &state, sizeof state);
    g_LastTextureIndex = g_Polygon.textureIndex;
  }
  // A fan around the ring's first vertex: (V, V + k + 1, V + k) for k = n - 2 down to 1.
  at = PutHeader(at, D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), static_cast<uint16_t>(n - 2));
  for (uint32_t k = n - 2; k >= 1; --k) {
    D3DTRIANGLE triangle;
    triangle.v1 = static_cast<WORD>(v);
    triangle.v2 = static_cast<WORD>(v + k + 1);
    triangle.v3 = static_cast<WORD>(v + k);
    triangle.wFlags = static_cast<WORD>(k == n - 2 ? D3DTRIFLAG_START : D3DTRIFLAG_EVEN);
    at = Put(at, &triangle, sizeof triangle);
  }
  return RDV_OK;
}

}  // namespace d3d
