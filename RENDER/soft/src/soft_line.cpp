// Line drawing: one-pixel lines in a palette colour, clipped against the
// scene's clip rectangle in floating point and rasterized with Bresenham.
// Lines ignore the coverage of scene mode 1 and are drawn at once.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_line"

#include <cmath>

#include "soft_assert.h"
#include "soft_internal.h"

namespace soft {

namespace {

uint8_t LineOutcode(float x, float y) {
  uint8_t code = 0;
  if (x < g_scene.xMin) code |= 1;
  if (x > g_scene.xMax) code |= 2;
  if (y < g_scene.yMin) code |= 4;
  if (y > g_scene.yMax) code |= 8;
  return code;
}

// Moves point (px, py) onto the vertical line x = X along the line to (qx, qy).
void ToVertical(float& px, float& py, float qx, float qy, float X) {
  py = static_cast<float>(py + (static_cast<long double>(qy) - py) * (static_cast<long double>(X) - px) /
                                   (static_cast<long double>(qx) - px));
  px = X;
}
// Moves point (px, py) onto the horizontal line y = Y along the line to (qx, qy).
void ToHorizontal(float& px, float& py, float qx, float qy, float Y) {
  px = static_cast<float>(px + (static_cast<long double>(qx) - px) * (static_cast<long double>(Y) - py) /
                                   (static_cast<long double>(qy) - py));
  py = Y;
}

}  // namespace

void DrawLineClipped(float x1, float y1, float x2, float y2, uint8_t colour) {
  if (g_scene.open == 0) return;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  uint8_t c1 = LineOutcode(x1, y1), c2 = LineOutcode(x2, y2);
  if ((c1 & c2) != 0) return;
  // The eight steps in their fixed order, each only while its condition holds.
  for (int step = 0; step < 8; ++step) {
    const bool first = (step & 1) == 0;
    const uint8_t side = static_cast<uint8_t>(1u << (step >> 1));  // 1 left, 2 right, 4 above, 8 below
    if (((first ? c1 : c2) & side) == 0) continue;
    float& px = first ? x1 : x2;
    float& py = first ? y1 : y2;
    const float qx = first ? x2 : x1, qy = first ? y2 : y1;
    switch (side) {
      case 1: ToVertical(px, py, qx, qy, g_scene.xMin); break;
      case 2: ToVertical(px, py, qx, qy, g_scene.xMax); break;
      case 4: ToHorizontal(px, py, qx, qy, g_scene.yMin); break;
      default: ToHorizontal(px, py, qx, qy, g_scene.yMax); break;
    }
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    (first ? c1 : c2) = LineOutcode(px, py);
    if ((c1 & c2) != 0) return;
  }

  // End points on x = right + 1 or y = bottom + 1 truncate to a column or row
  // just outside the viewport: such pixels are dropped, the rest of the line
  // keeps the pixels it would have had.
  const int32_t left = static_cast<int32_t>(g_scene.xMin), right = static_cast<int32_t>(g_scene.xMax) - 1;
  const int32_t top = static_cast<int32_t>(g_scene.yMin), bottom = static_cast<int32_t>(g_scene.yMax) - 1;
  const long double tx1 = std::trunc(static_cast<long double>(x1)), ty1 = std::trunc(static_cast<long double>(y1));
  const long double tx2 = std::trunc(static_cast<long double>(x2)), ty2 = std::trunc(static_cast<long double>(y2));
  auto near = [](long double v, int32_t lo, int32_t hi) { return v >= lo && v <= hi + 1; };
  if (!near(tx1, left, right) || !near(tx2, left, right) || !near(ty1, top, bottom) || !near(ty2, top, bottom))
    return;  // clipping left a point far outside: only rounding can do that
  const int32_t X1 = static_cast<int32_t>(tx1), Y1 = static_cast<int32_t>(ty1);
  const int32_t X2 = static_cast<int32_t>(tx2), Y2 = static_cast<int32_t>(ty2);
  const bool checked = X1 > right || X2 > right || Y1 > bottom || Y2 > bottom;
  int32_t sx = X1, sy = Y1;
  int32_t dx = X2 - X1, dy = Y2 - Y1;
  if ((dx < 0 && dy < 0) || (dx < 0 && dy >= 0 && -dx >= dy) || (dx >= 0 && dy < 0 && -dy > dx)) {
    sx = X2;
    sy = Y2;
    dx = -dx;
    dy = -dy;
  }
  const ptrdiff_t pitch = g_scene.pitch;
  uint8_t* p = g_scene.frame + static_cast<ptrdiff_t>(sy) * pitch + sx;
  int32_t cx = sx, cy = sy;  // tracked only for the bounds check
  auto plot = [&](uint8_t* q) {
    if (!checked || (cx <= right && cy <= bottom && cx >= left && cy >= top)) {
      RENDER_ASSERT(InsideViewport(q, 1));
      *q = colour;
    }
  };
  if (dx > dy) {
    ptrdiff_t rowStep = pitch;
    if (dy < 0) {
      rowStep = -pitch;
      dy = -dy;
    }
    const int32_t cyStep = rowStep > 0 ? 1 : -1;
    int32_t e = 2 * dy - dx;
    for (int32_t i = 0; i <= dx; ++i) {
      plot(p);
      if (e <= 0) {
        e += 2 * dy;
        p += 1;
      } else {
        e += 2 * dy - 2 * dx;
        p += 1 + rowStep;
        cy += cyStep;
      }
      ++cx;
    }
  } else {
    ptrdiff_t colStep = 1;
    if (dx < 0) {
      colStep = -1;
      dx = -dx;
    }
    int32_t e = 2 * dx - dy;
    for (int32_t i = 0; i <= dy; ++i) {
      plot(p);
      if (e <= 0) {
        e += 2 * dx;
        p += pitch;
      } else {
        e += 2 * dx - 2 * dy;
        p += pitch + colStep;
        cx += static_cast<int32_t>(colStep);
      }
      ++cy;
    }
  }
}

}  // namespace soft

RDV_API int32_t RDV_DrawLine(float x1, float y1, float x2, float y2, int32_t colour) {
  soft::DrawLineClipped(x1, y1, x2, y2, static_cast<uint8_t>(colour & 0xFF));
  return RDV_OK;
}
