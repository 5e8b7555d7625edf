// Scene mode 1: the working coverage of the scene, static spans per
// viewport, and the background; with the exports RDV_AddStaticSpan,
// RDV_ClearStaticSpans, RDV_SetBackground and RDV_DisableBackground.
//
// Rows and columns are surface pixels throughout (static spans arrive
// relative to their viewport and are moved by its left and top).
#include "soft_static.h"

#include "soft_cover.h"

namespace soft {

namespace {

// Working coverage of the current mode-1 scene.
RENDER_GUARDED(RunNode, g_coverNodes, [kCoverPoolNodes]);
RENDER_GUARDED(RunNode, g_pieceNodes, [kPiecePoolNodes]);
RENDER_GUARDED(RunNode*, g_coverHeads, [kMaxRows]);
CoverPool g_coverPool{g_coverNodes, kCoverPoolNodes, 0};
CoverPool g_piecePool{g_pieceNodes, kPiecePoolNodes, 0};

// Static spans of one viewport: its row lists and the store they live in.
struct StaticSpans {
  RunNode* heads[kMaxRows];
  RunNode nodes[kStaticNodes];
  CoverPool pool;
};
RENDER_GUARDED(StaticSpans, g_static, [kViewportSlots]);

struct Background {
  int32_t enabled;
  uint8_t colour;
};
RENDER_GUARDED(Background, g_background, [kViewportSlots]);

bool ValidViewport(int32_t index) { return index >= 0 && index < kViewportSlots; }

StaticSpans& Static(int32_t index) {
  StaticSpans& s = g_static[index];
  if (s.pool.nodes == nullptr) s.pool = CoverPool{s.nodes, kStaticNodes, 0};
  return s;
}

// The viewport's rows that have list heads, in surface rows [first, last).
void ViewportRows(const ViewportSlot& vp, int32_t* first, int32_t* last) {
  int32_t a = vp.top < 0 ? 0 : vp.top;
  int64_t b = static_cast<int64_t>(vp.top) + (vp.height > 0 ? vp.height : 0);
  if (b > kMaxRows) b = kMaxRows;
  *first = a;
  *last = static_cast<int32_t>(b < a ? a : b);
}

// Copies the list at src into fresh nodes of pool; false when the pool runs out
// (the copy made so far stays linked and terminated).
bool CopyList(const RunNode* src, RunNode** dst, CoverPool& pool) {
  *dst = nullptr;
  for (; src != nullptr; src = src->next) {
    RunNode* n = pool.Take();
    if (n == nullptr) return false;
    n->start = src->start;
    n->end = src->end;
    n->next = nullptr;
    *dst = n;
    dst = &n->next;
  }
  return true;
}

// Resets the working coverage and loads the viewport's static spans into it.
void LoadStaticCoverage(int32_t viewport) {
  g_coverPool.Reset();
  g_piecePool.Reset();
  for (RunNode*& h : g_coverHeads) h = nullptr;
  StaticSpans& st = Static(viewport);
  int32_t first, last;
  ViewportRows(g_viewports[viewport], &first, &last);
  for (int32_t row = first; row < last; ++row) {
    // The static store holds fewer nodes than the working pool, so this cannot run out.
    CopyList(st.heads[row], &g_coverHeads[row], g_coverPool);
  }
}

}  // namespace

CutResult CoverageCut(int32_t row, int32_t a, int32_t b, bool keep, RunNode** pieces) {
  *pieces = nullptr;
  if (row < 0 || row >= kMaxRows) return CutResult::Visible;
  return CutAndCover(&g_coverHeads[row], a, b, keep, g_coverPool, g_piecePool, pieces);
}

void CoverageApply(PolyContext* ctx) {
  const bool keep = ctx->deferred != 0;
  for (int32_t i = 0; i < ctx->spanCount; ++i) {
    SpanRecord& s = ctx->spans[i];
    if (s.count <= 0) continue;
    // Behind the first run of its row: hidden, without a walk (the common
    // case of layered opaque geometry).
    if (s.row >= 0 && s.row < kMaxRows) {
      const RunNode* h = g_coverHeads[s.row];
      if (h != nullptr && h->start <= s.x && h->end >= s.x + s.count) {
        s.count = 0;
        s.pieces = nullptr;
        continue;
      }
    }
    RunNode* pieces = nullptr;
    switch (CoverageCut(s.row, s.x, s.x + s.count, keep, &pieces)) {
      case CutResult::Hidden:
        s.count = 0;
        s.pieces = nullptr;
        break;
      case CutResult::Partial:
        s.pieces = pieces;
        break;
      case CutResult::Visible:
      case CutResult::Exhausted:  // drawn whole
        s.pieces = nullptr;
        break;
    }
  }
}

void CoverageBeginScene(int32_t viewport) {
  if (!ValidViewport(viewport)) return;
  LoadStaticCoverage(viewport);
}

void BackgroundDraw(int32_t viewport) {
  if (!ValidViewport(viewport) || !g_background[viewport].enabled) return;
  const ViewportSlot& vp = g_viewports[viewport];
  const float l = static_cast<float>(vp.left), t = static_cast<float>(vp.top);
  const float r = static_cast<float>(vp.right) + 1.0f, b = static_cast<float>(vp.bottom) + 1.0f;
  // An ordinary flat polygon: the coverage leaves it only the uncovered pixels.
  if (RDV_StartDrawPoly(RDV_KIND_FLAT, g_background[viewport].colour, 0.0f, 1.0f, 0.0f, nullptr) != RDV_OK) return;
  RDV_AddVertex(l, t, 1.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu);
  RDV_AddVertex(l, b, 1.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu);
  RDV_AddVertex(r, b, 1.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu);
  RDV_AddVertex(r, t, 1.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu);
  RDV_EndDrawPoly();
}

void StaticSpansReset() {
  for (int32_t v = 0; v < kViewportSlots; ++v) {
    StaticSpans& st = Static(v);
    for (RunNode*& h : st.heads) h = nullptr;
    st.pool.Reset();
    g_background[v] = Background{0, 0};
  }
  g_coverPool.Reset();
  g_piecePool.Reset();
  for (RunNode*& h : g_coverHeads) h = nullptr;
}

const RunNode* StaticSpanRow(int32_t viewport, int32_t surfaceRow) {
  if (!ValidViewport(viewport) || surfaceRow < 0 || surfaceRow >= kMaxRows) return nullptr;
  return Static(viewport).heads[surfaceRow];
}

const RunNode* CoverageRow(int32_t surfaceRow) {
  if (surfaceRow < 0 || surfaceRow >= kMaxRows) return nullptr;
  return g_coverHeads[surfaceRow];
}

}  // namespace soft

using namespace soft;

RDV_API int32_t RDV_ClearStaticSpans(int32_t viewport) {
  if (!ValidViewport(viewport)) return RDV_ERR_VIEWPORT;
  // Every row, not only the current height: a later viewport rectangle must
  // never find heads pointing into the reset store.
  StaticSpans& st = Static(viewport);
  for (RunNode*& h : st.heads) h = nullptr;
  st.pool.Reset();
  return RDV_OK;
}

RDV_API int32_t RDV_AddStaticSpan(int32_t viewport, int32_t row, int32_t x, int32_t length) {
  if (!ValidViewport(viewport)) return RDV_ERR_VIEWPORT;
  const ViewportSlot& vp = g_viewports[viewport];
  // An empty or negative run covers nothing and is refused like one outside.
  if (row < 0 || row >= vp.height || x < 0 || length <= 0 || static_cast<int64_t>(x) + length > vp.width)
    return RDV_ERR_STATIC_OUTSIDE;
  const int64_t surfaceRow = static_cast<int64_t>(vp.top) + row;
  if (surfaceRow < 0 || surfaceRow >= kMaxRows) return RDV_ERR_STATIC_OUTSIDE;

  LoadStaticCoverage(viewport);
  RDV_ClearStaticSpans(viewport);
  const int32_t a = vp.left + x;
  RunNode* pieces = nullptr;
  if (CoverageCut(static_cast<int32_t>(surfaceRow), a, a + length, false, &pieces) == CutResult::Exhausted)
    return RDV_ERR_FAILED;

  StaticSpans& st = Static(viewport);
  int32_t first, last;
  ViewportRows(vp, &first, &last);
  for (int32_t r = first; r < last; ++r) {
    if (!CopyList(g_coverHeads[r], &st.heads[r], st.pool)) return RDV_ERR_STATIC_FULL;
  }
  return RDV_OK;
}

RDV_API int32_t RDV_SetBackground(int32_t viewport, int32_t colour) {
  if (!ValidViewport(viewport)) return RDV_ERR_VIEWPORT;
  g_background[viewport].enabled = 1;
  g_background[viewport].colour = static_cast<uint8_t>(colour);
  return RDV_OK;
}

RDV_API int32_t RDV_DisableBackground(int32_t viewport) {
  if (!ValidViewport(viewport)) return RDV_ERR_VIEWPORT;
  g_background[viewport].enabled = 0;
  return RDV_OK;
}
