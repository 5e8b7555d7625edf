// Polygon assembly and edge setup: the effective mode under the RenderMask,
// the routine choice, the vertex store, outcodes and Sutherland-Hodgman
// clipping, the plane gradients, and the edge walk that turns the clipped
// ring into span records with an exact fixed-point DDA. Also the two flat
// fills and the drawing of deferred polygons.
//
// Precision: clipping, gradients and the edge walk compute in long double
// (x87 extended precision on x86), the precision their results were defined
// in; every value stored into a vertex, span record or edge buffer is rounded
// to single precision in the rounding mode in force at that step.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_poly"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "soft_assert.h"
#include "render_mask.h"
#include "soft_internal.h"
#include "soft_rounding.h"
#include "soft_static.h"

namespace soft {

uint16_t g_renderMask = RDV_MASK_DEFAULT;

namespace {

enum class PolyState { Closed, Refused, Open };

RENDER_GUARDED(Vertex, g_vertices, [kVertexStore]);
int32_t g_storeUsed;          // records of the store in use (submitted + clipped rings)
Vertex* g_cursor;             // last record written
int32_t g_vertexCount;        // submitted vertices
bool g_tooMany;               // more vertices submitted than a polygon may have
bool g_badCoordinate;         // a vertex with a non-finite x or y
PolyState g_state = PolyState::Closed;
int32_t g_class;              // 0 outline, 1 flat, 2 textured (also kind 3)
uint8_t g_outlineColour;
PolyContext* g_ctx;           // context of the open flat or textured polygon
bool g_perspective;           // effective mode of the open polygon has perspective

RENDER_GUARDED(PolyContext, g_immediate, );
RENDER_GUARDED(PolyContext, g_deferredPool, [kDeferredPolygons]);
int32_t g_deferredCount;

// Edge buffers: the right edge's first column beyond the span and its parameters, per surface row.
RENDER_GUARDED(int32_t, g_rightX, [kMaxRows]);
RENDER_GUARDED(float, g_rightP, [3][kMaxRows]);

// The software driver forces fill on before the mask caps the fields.
uint16_t EffectiveMode(uint32_t requested, uint16_t mask) {
  return render::CapRenderMode(requested, RDV_MODE_FILL, mask);
}

// Vertex hooks -----------------------------------------------------------------------------
void HookAffine(Vertex* v) {
  v->p1 = v->u;
  v->p2 = v->v;
  v->p3 = 0.0f;
}
void HookPerspective(Vertex* v) {
  v->p1 = v->iz;
  v->p2 = v->uz;
  v->p3 = v->vz;
}

// Outcodes and clipping --------------------------------------------------------------------
uint8_t Outcode(float x, float y) {
  uint8_t code = 0;
  if (x < g_scene.xMin) code |= 1;
  if (x > g_scene.xMax) code |= 2;
  if (y < g_scene.yMin) code |= 4;
  if (y > g_scene.yMax) code |= 8;
  return code;
}

// OR and AND of the outcodes of a ring (computed afresh).
void RingCodes(Vertex* head, uint8_t* any, uint8_t* all) {
  uint8_t o = 0, a = 15;
  Vertex* v = head;
  do {
    v->outcode = Outcode(v->x, v->y);
    o |= v->outcode;
    a &= v->outcode;
    v = v->next;
  } while (v != head);
  *any = o;
  *all = a;
}

Vertex* NewRecord() {
  if (g_storeUsed >= kVertexStore) return nullptr;
  Vertex* v = &g_vertices[g_storeUsed++];
  g_cursor = v;
  return v;
}

bool EmitIntersection(const Vertex* r, const Vertex* s, uint8_t plane, Vertex** head, Vertex** tail) {
  Vertex* n = NewRecord();
  if (n == nullptr) return false;
  std::memset(n, 0, sizeof *n);
  long double t;
  if (plane == 1 || plane == 2) {
    const long double X = plane == 1 ? g_scene.xMin : g_scene.xMax;
    t = (X - r->x) / (static_cast<long double>(s->x) - r->x);
    n->x = static_cast<float>(X);
    n->y = static_cast<float>(r->y + (static_cast<long double>(s->y) - r->y) * t);
  } else {
    const long double Y = plane == 4 ? g_scene.yMin : g_scene.yMax;
    t = (Y - r->y) / (static_cast<long double>(s->y) - r->y);
    n->y = static_cast<float>(Y);
    n->x = static_cast<float>(r->x + (static_cast<long double>(s->x) - r->x) * t);
  }
  n->p1 = static_cast<float>(r->p1 + (static_cast<long double>(s->p1) - r->p1) * t);
  n->p2 = static_cast<float>(r->p2 + (static_cast<long double>(s->p2) - r->p2) * t);
  n->p3 = static_cast<float>(r->p3 + (static_cast<long double>(s->p3) - r->p3) * t);
  n->outcode = Outcode(n->x, n->y);
  if (*head == nullptr) *head = n; else (*tail)->next = n;
  *tail = n;
  return true;
}

bool EmitCopy(const Vertex* s, Vertex** head, Vertex** tail) {
  Vertex* n = NewRecord();
  if (n == nullptr) return false;
  *n = *s;
  if (*head == nullptr) *head = n; else (*tail)->next = n;
  *tail = n;
  return true;
}

// One plane: edges (R, S) from (first, second) around to (last, first).
// Returns the new ring's head, or null when nothing is left or the store is full.
Vertex* ClipPlane(Vertex* ring, uint8_t plane) {
  Vertex* head = nullptr;
  Vertex* tail = nullptr;
  Vertex* r = ring;
  do {
    Vertex* s = r->next;
    const bool rIn = (r->outcode & plane) == 0, sIn = (s->outcode & plane) == 0;
    bool ok = true;
    if (!sIn && rIn) ok = EmitIntersection(r, s, plane, &head, &tail);
    else if (sIn && !rIn) ok = EmitIntersection(r, s, plane, &head, &tail) && EmitCopy(s, &head, &tail);
    else if (sIn && rIn) ok = EmitCopy(s, &head, &tail);
    if (!ok) return nullptr;
    r = s;
  } while (r != ring);
  if (head != nullptr) tail->next = head;
  return head;
}

// Gradients of the polygon's plane from the ring's first three vertices.
void ComputeGradients(const Vertex* v0, PolyContext* ctx) {
  const Vertex* v1 = v0->next;
  const Vertex* v2 = v1->next;
  const long double x0 = v0->x, y0 = v0->y, x1 = v1->x, y1 = v1->y, x2 = v2->x, y2 = v2->y;
  const long double det = (x1 - x2) * (y0 - y2) - (x0 - x2) * (y1 - y2);
  const long double h = 1.0L / det;
  auto gradient = [&](long double q0, long double q1, long double q2, float* ddx, float* ddy) {
    *ddx = static_cast<float>(h * ((y0 - y2) * (q1 - q2) - (y1 - y2) * (q0 - q2)));
    *ddy = static_cast<float>(-h * ((x0 - x2) * (q1 - q2) - (x1 - x2) * (q0 - q2)));
  };
  Gradients& g = ctx->gradients;
  if (g_perspective) {
    gradient(v0->iz, v1->iz, v2->iz, &g.dizDx, &g.dizDy);
    gradient(v0->uz, v1->uz, v2->uz, &g.duzDx, &g.duzDy);
    gradient(v0->vz, v1->vz, v2->vz, &g.dvzDx, &g.dvzDy);
  } else {
    gradient(v0->u, v1->u, v2->u, &g.duDx, &g.duDy);
    gradient(v0->v, v1->v, v2->v, &g.dvDx, &g.dvDy);
  }
}

// Clips the ring against the scene's clip rectangle; null when rejected.
Vertex* ClipRing(Vertex* ring, bool textured) {
  uint8_t any, all;
  RingCodes(ring, &any, &all);
  if (all != 0) return nullptr;
  if (textured) ComputeGradients(ring, g_ctx);
  if (any == 0) return ring;
  for (uint8_t plane : {uint8_t{1}, uint8_t{2}, uint8_t{4}}) {
    if ((any & plane) == 0) continue;
    ring = ClipPlane(ring, plane);
    if (ring == nullptr) return nullptr;
    RingCodes(ring, &any, &all);
    if (all != 0) return nullptr;
    if (any == 0) return ring;
  }
  if ((any & 8) == 0) return nullptr;  // left over only through rounding
  ring = ClipPlane(ring, 8);
  if (ring == nullptr) return nullptr;
  RingCodes(ring, &any, &all);
  if (all != 0 || any != 0) return nullptr;
  return ring;
}

// Edge walk --------------------------------------------------------------------------------
// floor(v) as an integer, for the walk only: it runs under FE_DOWNWARD, where
// converting in the mode in force is flooring, without a switch of its own.
// Values here are bounded by the clipped ring; the clamp only keeps a
// degenerate edge from turning into undefined conversions.
int64_t FloorInWalk(long double v) {
  if (!(v > -4.0e18L)) return INT64_MIN / 2;
  if (!(v < 4.0e18L)) return INT64_MAX / 2;
  return RoundInMode(v);
}
// ceil(v) under the same mode: negation is exact.
int64_t CeilInWalk(long double v) { return -FloorInWalk(-v); }
// *whole = FloorInWalk(v); returns v - *whole. The fraction comes from the
// floored value itself rather than from the integer read back, which keeps
// the integer conversion off the chain of the error term.
long double SplitInWalk(long double v, int64_t* whole) {
  if (v > -4.0e18L && v < 4.0e18L) {
    const long double w = RoundToIntegralInMode(v);
    *whole = RoundInMode(w);
    return v - w;
  }
  *whole = FloorInWalk(v);
  return v - static_cast<long double>(*whole);
}

template <int kParams>
void WalkEdges(PolyContext* ctx, Vertex* head) {
  SpanRecord* const first = g_spanPool.cursor;
  SpanRecord* out = first;
  int32_t count = 0;
  // Start at the lowest vertex on screen (largest y), the first such in ring order.
  Vertex* start = head;
  for (Vertex* v = head->next; v != head; v = v->next)
    if (v->y > start->y) start = v;

  // Columns and rows a span may cover: the clip rectangle, as integers.
  const int64_t colMin = g_scene.clipLeft, colEnd = int64_t{g_scene.clipRight} + 1;
  const int64_t rowMin = g_scene.clipTop, rowEnd = int64_t{g_scene.clipBottom} + 1;

  // Everything of the walk after the row numbers rounds toward minus
  // infinity; one switch for the whole walk gives the same results as one
  // per edge, and the caller's mode is back when the walk returns. Row
  // numbers round up, which CeilInWalk does in this mode.
  RoundingScope down(FE_DOWNWARD);
  Vertex* a = start;
  // Each vertex's row number is taken once, for both of its edges.
  int64_t yA = CeilInWalk(a->y);
  do {
    Vertex* b = a->next;
    const bool right = a->y > b->y;
    const Vertex* T = right ? b : a;
    const Vertex* Bt = right ? a : b;
    const int64_t yB = CeilInWalk(b->y);
    const int64_t y0 = right ? yB : yA;
    const int64_t y1 = right ? yA : yB;
    yA = yB;
    if (y1 - y0 > 0) {
      const long double Tx = T->x, Ty = T->y;
      const long double DX = static_cast<long double>(Bt->x) - Tx;
      const long double DY = static_cast<long double>(Bt->y) - Ty;
      const float invf = static_cast<float>(1.0L / DY);
      const long double INV = invf;
      const long double Y0 = static_cast<long double>(y0);
      int64_t X, E, S, F, D;
      if (DY >= 0x1p-16L) {
        D = FloorInWalk(DY * 65536.0L);
        const long double N = ((Y0 * DX - Ty * DX) + (DY + Tx * DY)) - 0x1p-16L;
        const long double q = N * INV;
        E = FloorInWalk(SplitInWalk(q, &X) * DY * 65536.0L);
        if (DX >= 0) {
          const long double st = DX * INV;
          F = FloorInWalk(SplitInWalk(st, &S) * DY * 65536.0L);
        } else {
          const long double st = -DX * INV;
          int64_t s;
          const int64_t f = FloorInWalk(SplitInWalk(st, &s) * DY * 65536.0L);
          if (f == 0) {
            S = -s;
            F = 0;
          } else {
            S = -s - 1;
            F = D - f;  // floor(65536 * DY) - f
          }
        }
      } else {
        // An edge this short covers one row at most, and the bias of the
        // first-column formula would exceed a pixel: take the first column at
        // or right of the edge where it crosses the row.
        const long double xr = Tx + DX * ((Y0 - Ty) * INV);
        const long double lo = Tx < Bt->x ? Tx : Bt->x, hi = Tx < Bt->x ? Bt->x : Tx;
        const long double xc = xr < lo ? lo : (xr > hi ? hi : xr);
        X = CeilInWalk(xc);
        E = 0;
        S = 0;
        F = 0;
        D = 1;
      }
      // Parameters along the edge.
      float value[3] = {0, 0, 0};
      float step[3] = {0, 0, 0};
      const float* pt[3] = {&T->p1, &T->p2, &T->p3};
      const float* pb[3] = {&Bt->p1, &Bt->p2, &Bt->p3};
      for (int k = 0; k < kParams; ++k) {
        const long double dP = (static_cast<long double>(*pb[k]) - *pt[k]) * INV;
        value[k] = static_cast<float>(*pt[k] + dP * (Y0 - Ty));
        step[k] = static_cast<float>(dP);
      }
      for (int64_t y = y0; y < y1; ++y) {
        if (y >= rowMin && y < rowEnd) {
          const int32_t row = static_cast<int32_t>(y);
          if (right) {
            const int64_t xr = X > colEnd ? colEnd : (X < colMin ? colMin : X);
            g_rightX[row] = static_cast<int32_t>(xr);
            for (int k = 0; k < kParams; ++k) g_rightP[k][row] = value[k];
          } else {
            const int64_t xl = X < colMin ? colMin : (X > colEnd ? colEnd : X);
            const int64_t n = g_rightX[row] - xl;
            if (n > 0 && out < g_spanPool.end) {
              RENDER_ASSERT(xl >= colMin && xl + n <= colEnd);
              out->count = static_cast<int32_t>(n);
              out->row = row;
              out->x = static_cast<int32_t>(xl);
              out->first = g_scene.frame + static_cast<ptrdiff_t>(row) * g_scene.pitch + xl;
              out->p1Start = value[0];
              out->p2Start = value[1];
              out->p3Start = value[2];
              out->p1End = kParams > 0 ? g_rightP[0][row] : 0.0f;
              out->p2End = kParams > 1 ? g_rightP[1][row] : 0.0f;
              out->p3End = kParams > 2 ? g_rightP[2][row] : 0.0f;
              out->pieces = nullptr;
              ++out;
              ++count;
            }
          }
        }
        X += S;
        E += F;
        if (E >= D) {
          X += 1;
          E -= D;
        }
        for (int k = 0; k < kParams; ++k) value[k] = static_cast<float>(value[k] + step[k]);
      }
    }
    a = b;
  } while (a != start);
  ctx->spans = first;
  ctx->spanCount = count;
  g_spanPool.cursor = out;
}

// Rows a ring can cover: an upper bound of the span records its walk writes.
int64_t RingRows(Vertex* head) {
  float lo = head->y, hi = head->y;
  for (Vertex* v = head->next; v != head; v = v->next) {
    if (v->y < lo) lo = v->y;
    if (v->y > hi) hi = v->y;
  }
  const int64_t rows = static_cast<int64_t>(std::ceil(hi)) - static_cast<int64_t>(std::ceil(lo));
  return rows < 0 ? 0 : rows;
}

// True when the working coverage hides every span the walk of this ring could
// write: each of its rows inside the clip rectangle has one covered run
// holding the ring's columns. The columns are widened by two pixels, more
// than the walk's rounding can move an edge, so a true answer never hides a
// pixel the walk would have drawn; a false one only costs the walk.
bool RingHidden(Vertex* head) {
  float xlo = head->x, xhi = head->x, ylo = head->y, yhi = head->y;
  for (Vertex* v = head->next; v != head; v = v->next) {
    if (v->x < xlo) xlo = v->x;
    if (v->x > xhi) xhi = v->x;
    if (v->y < ylo) ylo = v->y;
    if (v->y > yhi) yhi = v->y;
  }
  if (!(xlo >= -1.0e9f && xhi <= 1.0e9f && ylo >= -1.0e9f && yhi <= 1.0e9f)) return false;
  const int64_t colMin = static_cast<int64_t>(std::ceil(g_scene.xMin));
  const int64_t colEnd = static_cast<int64_t>(std::floor(g_scene.xMax));
  const int64_t rowMin = static_cast<int64_t>(std::ceil(g_scene.yMin));
  const int64_t rowEnd = static_cast<int64_t>(std::floor(g_scene.yMax));
  int64_t a = static_cast<int64_t>(std::floor(static_cast<double>(xlo))) - 2;
  int64_t b = static_cast<int64_t>(std::ceil(static_cast<double>(xhi))) + 2;
  if (a < colMin) a = colMin;
  if (b > colEnd) b = colEnd;
  // Rows exactly as the walk numbers them: [ceil(top), ceil(bottom)).
  int64_t y0 = static_cast<int64_t>(std::ceil(static_cast<double>(ylo)));
  int64_t y1 = static_cast<int64_t>(std::ceil(static_cast<double>(yhi)));
  if (y0 < rowMin) y0 = rowMin;
  if (y1 > rowEnd) y1 = rowEnd;
  if (b <= a || y1 <= y0) return false;  // nothing to hide; the walk decides what it writes
  for (int64_t y = y0; y < y1; ++y) {
    if (y < 0 || y >= kMaxRows) return false;
    const RunNode* run = CoverageRow(static_cast<int32_t>(y));
    const RunNode* holder = nullptr;
    for (; run != nullptr && run->start <= a; run = run->next) holder = run;
    if (holder == nullptr || holder->end < b) return false;
  }
  return true;
}

void ResetVertices() {
  g_vertexCount = 0;
  g_storeUsed = 0;
  g_cursor = nullptr;
  g_tooMany = false;
  g_badCoordinate = false;
}

// Gives the context taken by the open polygon back to the deferred pool.
void ReturnDeferredContext() {
  if (g_ctx != nullptr && g_ctx->deferred != 0 && g_deferredCount > 0 &&
      g_ctx == &g_deferredPool[g_deferredCount - 1])
    --g_deferredCount;
}

bool Textured(const PolyContext* ctx) { return (ctx->mode & RDV_MODE_KIND) == RDV_KIND_TEXTURED; }

}  // namespace

// Flat fills ------------------------------------------------------------------------------
namespace {
template <typename Fill>
void ForEachRun(PolyContext* ctx, Fill fill) {
  for (int32_t i = 0; i < ctx->spanCount; ++i) {
    const SpanRecord& s = ctx->spans[i];
    if (s.count <= 0) continue;
    if (s.pieces == nullptr) {
      RENDER_ASSERT(InsideViewport(s.first, s.count));
      fill(s.first, s.count);
      continue;
    }
    for (const RunNode* p = s.pieces; p != nullptr; p = p->next) {
      if (p->end <= p->start) continue;
      RENDER_ASSERT(p->start >= s.x && p->end <= s.x + s.count);
      RENDER_ASSERT(InsideViewport(s.first + (p->start - s.x), p->end - p->start));
      fill(s.first + (p->start - s.x), p->end - p->start);
    }
  }
}
}  // namespace

void SpanFillSolid(PolyContext* ctx) {
  const uint8_t colour = ctx->colour;
  ForEachRun(ctx, [colour](uint8_t* dst, int32_t n) { std::memset(dst, colour, static_cast<size_t>(n)); });
}

void SpanFillTranslucent(PolyContext* ctx) {
  const uint8_t* row = ctx->table + ctx->colour * 256;
  ForEachRun(ctx, [row](uint8_t* dst, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      uint32_t d;
      std::memcpy(&d, dst + i, 4);
      const uint32_t r = static_cast<uint32_t>(row[d & 0xFF]) | static_cast<uint32_t>(row[(d >> 8) & 0xFF]) << 8 |
                         static_cast<uint32_t>(row[(d >> 16) & 0xFF]) << 16 |
                         static_cast<uint32_t>(row[d >> 24]) << 24;
      std::memcpy(dst + i, &r, 4);
    }
    for (; i < n; ++i) dst[i] = row[dst[i]];
  });
}

void PolygonsBeginScene() { g_deferredCount = 0; }

void PolygonsReset() {
  // An open polygon holds a copy of its texture entry: drawn by a later
  // RDV_EndDrawPoly it would read texels the client may have freed since.
  ResetVertices();
  g_state = PolyState::Closed;
  g_ctx = nullptr;
  g_deferredCount = 0;
  std::memset(&g_immediate, 0, sizeof g_immediate);
  std::memset(g_deferredPool, 0, sizeof g_deferredPool);
}

void DrawDeferredPolygons() {
  RoundingScope nearest(FE_TONEAREST);
  for (int32_t i = g_deferredCount - 1; i >= 0; --i) {
    PolyContext* ctx = &g_deferredPool[i];
    if (ctx->spanRoutine == nullptr || ctx->spanCount <= 0 || ctx->spans == nullptr) continue;
    if (Textured(ctx) && ctx->texture.map == nullptr) continue;
    ctx->spanRoutine(ctx);
  }
}

}  // namespace soft

using namespace soft;

RDV_API int32_t RDV_SetRenderMask(uint32_t mask) {
  g_renderMask = static_cast<uint16_t>(mask & RDV_MODE_WORD);
  return RDV_OK;
}

RDV_API int32_t RDV_GetRenderMask(int16_t* mask) {
  if (mask != nullptr) *mask = static_cast<int16_t>(g_renderMask);
  return RDV_OK;
}

RDV_API int32_t RDV_StartDrawPoly(uint32_t mode, int32_t value, float, float, float, const uint8_t* table) {
  ResetVertices();
  g_ctx = nullptr;
  g_state = PolyState::Refused;
  uint16_t m = EffectiveMode(mode, g_renderMask);
  const uint16_t kind = m & RDV_MODE_KIND;
  g_class = kind == RDV_KIND_OUTLINE ? 0 : (kind == RDV_KIND_FLAT ? 1 : 2);
  g_perspective = (m & RDV_MODE_PERSPECTIVE) != 0;
  const bool textured = kind == RDV_KIND_TEXTURED;
  const bool slotValid = value >= 0 && value < kTextureSlots;
  if (textured && slotValid && g_textures[value].transparent == 1 &&
      (m & RDV_MODE_TRANSPARENCY) != RDV_MODE_TRANSLUCENT)
    m = static_cast<uint16_t>((m & ~RDV_MODE_TRANSPARENCY) | (g_renderMask & RDV_MODE_KEYED));

  if (g_class == 0) {
    g_outlineColour = static_cast<uint8_t>(value & 0xFF);
    g_state = PolyState::Open;
    return RDV_OK;
  }
  const uint16_t transparency = m & RDV_MODE_TRANSPARENCY;
  const bool fill = (m & RDV_MODE_FILL) != 0;
  // A translucent fill reads its table at every pixel: refuse a polygon without one.
  if (fill && transparency == RDV_MODE_TRANSLUCENT && table == nullptr && kind != RDV_KIND_UNUSED)
    return RDV_ERR_FAILED;

  PolyContext* ctx;
  if (transparency == RDV_MODE_KEYED || transparency == RDV_MODE_TRANSLUCENT) {
    if (g_deferredCount >= kDeferredPolygons) return RDV_ERR_DEFERRED_FULL;
    ctx = &g_deferredPool[g_deferredCount++];
    ctx->deferred = 1;
  } else {
    ctx = &g_immediate;
    ctx->deferred = 0;
  }
  g_ctx = ctx;
  ctx->spans = nullptr;
  ctx->spanCount = 0;
  ctx->colour = static_cast<uint8_t>(value & 0xFF);
  ctx->vertexHook = nullptr;
  ctx->edgeWalker = nullptr;
  ctx->spanFixup = nullptr;
  ctx->spanRoutine = nullptr;
  if (textured) {
    if (value == -1) {
      std::memset(&ctx->texture, 0, sizeof ctx->texture);
    } else if (!slotValid || g_textures[value].inUse == 0 || g_textures[value].map == nullptr) {
      ReturnDeferredContext();
      g_ctx = nullptr;
      return RDV_ERR_FAILED;
    } else {
      ctx->texture = g_textures[value];
    }
  }
  ctx->mode = m;
  ctx->table = table;

  if (g_class == 1) {
    ctx->edgeWalker = WalkEdges<0>;
    if (fill) ctx->spanRoutine = transparency == RDV_MODE_TRANSLUCENT ? SpanFillTranslucent : SpanFillSolid;
  } else if (textured) {
    const bool precise = (m & RDV_MODE_PRECISE) != 0;
    ctx->vertexHook = g_perspective ? HookPerspective : HookAffine;
    ctx->edgeWalker = (g_perspective || precise) ? WalkEdges<3> : WalkEdges<2>;
    if (fill) {
      const unsigned index = m & kTexturedRoutineBits;
      if (index < static_cast<unsigned>(kTexturedRoutines)) ctx->spanRoutine = kTexturedSpanRoutines[index];
      // Plane-affine stepping replaces the table's choice; clearing fill in
      // the mask silences these polygons like every other filled polygon.
      if (!g_perspective && precise)
        ctx->spanRoutine = transparency == RDV_MODE_KEYED         ? SpanPlaneAffineKeyed
                           : transparency == RDV_MODE_TRANSLUCENT ? SpanPlaneAffineTranslucent
                                                  : SpanPlaneAffineOpaque;
    }
    if (g_perspective && !precise) ctx->spanFixup = SpanFixupPerspective;
  }
  // kind 3: no routine at all, accepted and drawn as nothing.
  g_state = PolyState::Open;
  return RDV_OK;
}

RDV_API int32_t RDV_AddVertex(float x, float y, float z, float u, float v, uint32_t, uint32_t) {
  if (g_state != PolyState::Open) return RDV_OK;
  if (g_vertexCount >= kMaxPolygonVertices) {
    g_tooMany = true;
    return RDV_OK;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) g_badCoordinate = true;
  Vertex* rec = &g_vertices[g_storeUsed];
  if (g_cursor != nullptr) g_cursor->next = rec;
  ++g_storeUsed;
  g_cursor = rec;
  std::memset(rec, 0, sizeof *rec);
  rec->x = x;
  rec->y = y;
  rec->z = z;
  if (g_class != 0) {
    rec->u = u;
    rec->v = v;
    if (g_perspective) {
      rec->iz = static_cast<float>(1.0L / z);
      rec->uz = static_cast<float>(static_cast<long double>(u) * rec->iz);
      rec->vz = static_cast<float>(static_cast<long double>(v) * rec->iz);
    }
    if (g_ctx != nullptr && g_ctx->vertexHook != nullptr) g_ctx->vertexHook(rec);
  }
  ++g_vertexCount;
  return RDV_OK;
}

RDV_API int32_t RDV_EndDrawPoly(void) {
  RoundingScope nearest(FE_TONEAREST);
  const PolyState state = g_state;
  g_state = PolyState::Closed;
  const int32_t vertices = g_vertexCount;
  g_vertexCount = 0;
  if (state == PolyState::Refused) return RDV_OK;  // its RDV_StartDrawPoly already said why
  if (state == PolyState::Closed) return RDV_ERR_TOO_FEW_VERTICES;
  if (vertices < (g_class == 0 ? 2 : 3)) {
    ReturnDeferredContext();
    return RDV_ERR_TOO_FEW_VERTICES;
  }
  if (g_tooMany || g_badCoordinate) {
    ReturnDeferredContext();
    return RDV_ERR_FAILED;
  }
  Vertex* head = &g_vertices[0];
  g_cursor->next = head;  // close the ring
  if (g_scene.open == 0) return RDV_OK;  // no locked frame to draw into

  if (g_class == 0) {
    Vertex* v = head;
    do {
      DrawLineClipped(v->x, v->y, v->next->x, v->next->y, g_outlineColour);
      v = v->next;
    } while (v != head);
    return RDV_OK;
  }

  PolyContext* ctx = g_ctx;
  if (ctx->edgeWalker == nullptr) return RDV_OK;  // kind 3
  Vertex* ring = ClipRing(head, Textured(ctx));
  if (ring == nullptr) return RDV_OK;

  SpanRecord* const mark = g_spanPool.cursor;
  // Deferred polygons keep their records until the end of the scene and may
  // use the pool only up to their share; one that does not fit is not drawn.
  const bool keeps = ctx->deferred != 0 && g_scene.mode == 1;
  const SpanRecord* limit = keeps ? g_spanPool.start + kSpanPoolDeferredLimit : g_spanPool.end;
  if (RingRows(ring) > limit - g_spanPool.cursor) {
    ReturnDeferredContext();
    return keeps ? RDV_ERR_DEFERRED_FULL : RDV_OK;
  }
  // An opaque polygon wholly behind the coverage draws nothing and changes
  // nothing: skip its walk. Deferred polygons still walk, since their records
  // take their share of the pool whether seen or not; so does a textured one
  // without a map, whose result depends on whether the walk wrote any span.
  if (g_scene.mode == 1 && ctx->deferred == 0 && !(Textured(ctx) && ctx->texture.map == nullptr) &&
      RingHidden(ring))
    return RDV_OK;
  ctx->edgeWalker(ctx, ring);
  if (ctx->spanCount > 0 && g_scene.mode == 1) CoverageApply(ctx);
  if (ctx->spanCount > 0) {
    if (ctx->spanFixup != nullptr) ctx->spanFixup(ctx);
    if (g_scene.mode == 0 || ctx->deferred == 0) {
      if (Textured(ctx) && ctx->texture.map == nullptr) {
        g_spanPool.cursor = mark;
        return RDV_ERR_FAILED;
      }
      if (ctx->spanRoutine != nullptr) ctx->spanRoutine(ctx);
      g_spanPool.cursor = mark;
    }
  }
  return RDV_OK;
}
