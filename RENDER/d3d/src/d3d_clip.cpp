// Polygon intake, clipping and vertex conversion shared by both Direct3D
// drivers: the RenderMask, the open polygon and its VertexPool ring, the
// Sutherland-Hodgman clipper against the scene's ClipRect, and the conversion
// of a clipped ring to transformed-and-lit vertices. What a driver does with
// the clipped ring is its SubmitPolygon.
#define RENDER_UNIT "RENDER\\d3d\\src\\d3d_clip"

#include <cstring>

#include "d3d_internal.h"
#include "render_mask.h"

namespace d3d {

PolygonState g_Polygon = {0, -1, 0, PolygonPhase::kClosed, false};
uint16_t g_RenderMask = RDV_MASK_DEFAULT;

namespace {

// A polygon's input vertices take records 0, 1, 2, ...; each clipping pass
// appends its output ring after everything written before. The pool starts
// again at record 0 with the next polygon.
RENDER_GUARDED(PolyVertex, g_VertexPool, [kVertexPoolSize]);
int g_PoolUsed;

// The Direct3D drivers always ask for precise, perspective-correct filling;
// the mask may still take each away.
constexpr uint16_t kForcedModeBits = RDV_MODE_PRECISE | RDV_MODE_FILL | RDV_MODE_PERSPECTIVE;

PolyVertex* TakeRecord() {
  if (g_PoolUsed >= kVertexPoolSize) return nullptr;
  return &g_VertexPool[g_PoolUsed++];
}

// The texture entry whose scales and size a textured polygon uses; null for
// untextured polygons.
const TextureEntry* PolygonTexture() {
  return PolygonIsTextured() ? &g_TextureTable[g_Polygon.textureIndex] : nullptr;
}

// Appends the intersection of p -> q with the edge `flag` at boundary c.
bool AppendIntersection(const PolyVertex& p, const PolyVertex& q, uint8_t flag, float c, PolyVertex** tail,
                        PolyVertex** head) {
  PolyVertex* out = TakeRecord();
  if (out == nullptr) return false;
  float t;
  if (flag == 1 || flag == 2) {
    t = (c - p.x) / (q.x - p.x);
    out->x = c;
    out->y = p.y + (q.y - p.y) * t;
  } else {
    t = (c - p.y) / (q.y - p.y);
    out->y = c;
    out->x = p.x + (q.x - p.x) * t;
  }
  out->w = p.w + (q.w - p.w) * t;
  out->z = 1.0f / out->w;
  if (PolygonIsTextured()) {
    out->uw = p.uw + (q.uw - p.uw) * t;
    out->vw = p.vw + (q.vw - p.vw) * t;
  } else {
    out->uw = out->vw = 0.0f;
  }
  out->su = out->sv = 0.0f;  // only uw and vw travel through clipping
  out->colour = p.colour;     // colours are taken from the edge's start, not interpolated
  out->specular = p.specular;
  out->outcode = ComputeOutcode(out->x, out->y);
  out->next = nullptr;
  if (*tail != nullptr) (*tail)->next = out;
  if (*head == nullptr) *head = out;
  *tail = out;
  return true;
}

bool AppendCopy(const PolyVertex& q, PolyVertex** tail, PolyVertex** head) {
  PolyVertex* out = TakeRecord();
  if (out == nullptr) return false;
  *out = q;
  out->next = nullptr;
  if (*tail != nullptr) (*tail)->next = out;
  if (*head == nullptr) *head = out;
  *tail = out;
  return true;
}

// One pass against the edge `flag` (boundary c): walks (first -> second) to
// (last -> first). Null when the pass leaves nothing or the pool is full.
PolyVertex* ClipPass(PolyVertex* ring, uint8_t flag, float c) {
  PolyVertex* head = nullptr;
  PolyVertex* tail = nullptr;
  PolyVertex* p = ring;
  do {
    const PolyVertex* q = p->next;
    const bool pIn = (p->outcode & flag) == 0, qIn = (q->outcode & flag) == 0;
    bool ok = true;
    if (pIn && qIn) {
      ok = AppendCopy(*q, &tail, &head);
    } else if (pIn) {
      ok = AppendIntersection(*p, *q, flag, c, &tail, &head);
    } else if (qIn) {
      ok = AppendIntersection(*p, *q, flag, c, &tail, &head) && AppendCopy(*q, &tail, &head);
    }
    if (!ok) return nullptr;
    p = p->next;
  } while (p != ring);
  if (tail != nullptr) tail->next = head;  // close the new ring
  return head;
}

void Outcodes(const PolyVertex* ring, uint8_t* all, uint8_t* any) {
  uint8_t a = 0xFF, o = 0;
  const PolyVertex* v = ring;
  do {
    a &= v->outcode;
    o |= v->outcode;
    v = v->next;
  } while (v != ring);
  *all = a;
  *any = o;
}

}  // namespace

uint8_t ComputeOutcode(float x, float y) {
  const ClipRect& r = g_Scene.clip;
  uint8_t code = 0;
  if (x < r.left) code |= 1;
  if (x > r.right) code |= 2;
  if (y < r.top) code |= 4;
  if (y > r.bottom) code |= 8;
  return code;
}

bool ClipPolygon(PolyVertex** ring) {
  PolyVertex* v = *ring;
  do {
    v->outcode = ComputeOutcode(v->x, v->y);
    v = v->next;
  } while (v != *ring);
  uint8_t all, any;
  Outcodes(*ring, &all, &any);
  if (all != 0) return false;
  if (any == 0) return true;
  const ClipRect& r = g_Scene.clip;
  const struct {
    uint8_t flag;
    float boundary;
  } edges[] = {{1, r.left}, {2, r.right}, {4, r.top}, {8, r.bottom}};
  for (const auto& edge : edges) {
    if ((any & edge.flag) == 0) continue;
    // A pass that leaves nothing, or a ring that outgrows the pool (only a
    // polygon that is not convex can), rejects the polygon.
    PolyVertex* next = ClipPass(*ring, edge.flag, edge.boundary);
    if (next == nullptr) return false;
    *ring = next;
    Outcodes(*ring, &all, &any);
    if (all != 0) return false;
    if (any == 0) return true;
  }
  return false;  // inexact arithmetic left a vertex outside
}

int RingLength(const PolyVertex* first) {
  int n = 0;
  const PolyVertex* v = first;
  do {
    ++n;
    v = v->next;
  } while (v != first);
  return n;
}

const PolyVertex* ConvertVertices(const PolyVertex* from, int count, D3DTLVERTEX* out) {
  const TextureEntry* texture = PolygonTexture();
  const float width = texture != nullptr ? static_cast<float>(texture->width) : 1.0f;
  const float height = texture != nullptr ? static_cast<float>(texture->height) : 1.0f;
  const PolyVertex* v = from;
  for (int n = 0; n < count; ++n) {
    D3DTLVERTEX& t = out[n];
    t.sx = v->x;
    t.sy = v->y;
    t.sz = v->z / g_Scene.depthDivisor;
    t.color = v->colour;
    t.specular = v->specular;
    if (texture != nullptr) {
      t.rhw = v->w;
      t.tu = v->uw * v->z / width;
      t.tv = v->vw * v->z / height;
    } else {
      // No texture coordinates; still written, so that a polygon drawn with
      // a texture handle in force (an outline) samples the same texel on
      // every device instead of whatever the memory held.
      t.rhw = 1.0f / v->z;
      t.tu = 0.0f;
      t.tv = 0.0f;
    }
    v = v->next;
  }
  return v;
}

int ConvertRing(const PolyVertex* first, D3DTLVERTEX* out) {
  const int n = RingLength(first);
  ConvertVertices(first, n, out);
  return n;
}

}  // namespace d3d

using namespace d3d;

RDV_API int32_t RDV_SetRenderMask(uint32_t mask) {
  g_RenderMask = static_cast<uint16_t>(mask & 0xFFFFu);
  return RDV_OK;
}

RDV_API int32_t RDV_GetRenderMask(int16_t* mask) {
  if (mask != nullptr) *mask = static_cast<int16_t>(g_RenderMask);
  return RDV_OK;
}

// Only the mode and the value are read. A textured polygon must name a slot
// that holds a texture (18 or 1 otherwise, and the polygon is dropped: its
// texture scales and handle do not exist).
RDV_API int32_t RDV_StartDrawPoly(uint32_t mode, int32_t value, float, float, float, const uint8_t*) {
  g_Polygon.vertexCount = 0;
  g_Polygon.textureIndex = -1;
  g_Polygon.tooManyVertices = false;
  g_Polygon.phase = PolygonPhase::kRefused;
  g_PoolUsed = 0;
  g_Polygon.mode = render::CapRenderMode(mode, kForcedModeBits, g_RenderMask);
  const uint16_t kind = g_Polygon.mode & RDV_MODE_KIND;
  if (kind == RDV_KIND_TEXTURED || kind == RDV_KIND_UNUSED) {  // kind 3 is drawn textured too
    const int32_t check = CheckTextureSlot(value);
    if (check != RDV_OK) return check;
    g_Polygon.textureIndex = value;
  }
  g_Polygon.phase = PolygonPhase::kOpen;
  return RDV_OK;
}

RDV_API int32_t RDV_AddVertex(float x, float y, float z, float u, float v, uint32_t colour, uint32_t specular) {
  if (g_Polygon.phase != PolygonPhase::kOpen) return RDV_OK;
  if (g_Polygon.vertexCount >= kMaxPolygonVertices) {
    g_Polygon.tooManyVertices = true;
    return RDV_OK;
  }
  PolyVertex* rec = &g_VertexPool[g_Polygon.vertexCount];
  if (g_Polygon.vertexCount > 0) g_VertexPool[g_Polygon.vertexCount - 1].next = rec;
  const TextureEntry* texture = PolygonTexture();
  rec->x = x;
  rec->y = y;
  rec->z = z;
  rec->su = texture != nullptr ? u * texture->uScale : u;
  rec->sv = texture != nullptr ? v * texture->vScale : v;
  rec->w = 1.0f / z;
  rec->uw = rec->su * rec->w;
  rec->vw = rec->sv * rec->w;
  rec->colour = colour;
  rec->specular = specular;
  rec->outcode = 0;
  rec->next = nullptr;
  ++g_Polygon.vertexCount;
  g_PoolUsed = g_Polygon.vertexCount;
  return RDV_OK;
}

// 5 with too few vertices (or no open polygon), 19 for lighting, 1 for more
// vertices than a polygon may have; a polygon refused at RDV_StartDrawPoly
// gives 0 here, its start said why.
RDV_API int32_t RDV_EndDrawPoly(void) {
  const PolygonPhase phase = g_Polygon.phase;
  g_Polygon.phase = PolygonPhase::kClosed;
  const int32_t count = g_Polygon.vertexCount;
  g_Polygon.vertexCount = 0;
  if (phase == PolygonPhase::kRefused) return RDV_OK;
  if (phase == PolygonPhase::kClosed) return RDV_ERR_TOO_FEW_VERTICES;
  if (PolygonIsOutline() ? count < 1 : count <= 2) return RDV_ERR_TOO_FEW_VERTICES;
  if (g_Polygon.tooManyVertices) return RDV_ERR_FAILED;
  g_VertexPool[count - 1].next = &g_VertexPool[0];  // close the ring
  return SubmitPolygon(&g_VertexPool[0]);
}
