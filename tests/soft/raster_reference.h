// An independent model of the pixels a convex, counter-clockwise polygon
// covers, for checking the edge walk: the sample point of pixel (c, y) is the
// point (c, y); points on left and top edges are inside, points on right and
// bottom edges outside; only the viewport's pixels can be covered.
#pragma once

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "soft_fixture.h"

namespace softtest {

enum class Cover { Out, In, Edge };

// eps > 0: pixels within eps (along x, or along y for horizontal edges) of an
// edge line are reported as Edge instead of being decided by the tie rules.
inline Cover Classify(const std::vector<Vtx>& poly, const RECT& view, int c, int y, long double eps) {
  if (c < view.left || c > view.right || y < view.top || y > view.bottom) return Cover::Out;
  bool onEdge = false;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const Vtx& a = poly[i];
    const Vtx& b = poly[(i + 1) % n];
    const long double ex = (long double)b.x - a.x, ey = (long double)b.y - a.y;
    const long double e = ex * ((long double)y - a.y) - ey * ((long double)c - a.x);
    const long double scale = ey != 0 ? std::fabs(ey) : std::fabs(ex);
    const long double dist = e / scale;  // < 0 inside
    if (dist < -eps) continue;
    if (dist > eps) return Cover::Out;
    if (eps > 0) {
      onEdge = true;
      continue;
    }
    const bool inclusive = ey > 0 || (ey == 0 && ex < 0);  // left edges, top edges
    if (!inclusive) return Cover::Out;
  }
  return onEdge ? Cover::Edge : Cover::In;
}

inline long double Shoelace(const std::vector<Vtx>& p) {
  long double s = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Vtx& a = p[i];
    const Vtx& b = p[(i + 1) % p.size()];
    s += (long double)a.x * b.y - (long double)b.x * a.y;
  }
  return s;
}

// Convex hull of random points on a 1/16-pixel grid, counter-clockwise on
// screen (negative shoelace sum), without collinear vertices.
inline std::vector<Vtx> RandomConvex(std::mt19937& rng, float lo, float hi, int points) {
  std::uniform_int_distribution<int> d(int(lo * 16), int(hi * 16));
  for (;;) {
    std::vector<Vtx> pts;
    for (int i = 0; i < points; ++i) pts.push_back({d(rng) / 16.0f, d(rng) / 16.0f});
    std::sort(pts.begin(), pts.end(), [](const Vtx& a, const Vtx& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const Vtx& o, const Vtx& a, const Vtx& b) {
      return ((long double)a.x - o.x) * ((long double)b.y - o.y) - ((long double)a.y - o.y) * ((long double)b.x - o.x);
    };
    std::vector<Vtx> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
      hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
      while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
      hull[k++] = pts[i];
    }
    hull.resize(k > 0 ? k - 1 : 0);
    if (hull.size() < 3) continue;
    if (Shoelace(hull) > 0) std::reverse(hull.begin(), hull.end());
    if (Shoelace(hull) == 0) continue;
    return hull;
  }
}

// The edge walk as the driver defines it, step by step in the plainest form:
// extended precision, the rounding mode set for each step, std::floor and
// std::ceil for every conversion. Pixels set to 1 in a width x height frame
// whose clip rectangle is the whole frame; the polygon must lie inside it
// (no clipping) and have no edge shorter than 2^-16 pixel in y. The caller's
// rounding mode is back on return. Built with -frounding-math.
inline std::vector<uint8_t> EdgeWalkPixels(const std::vector<Vtx>& poly, int width, int height) {
  using L = long double;
  std::vector<uint8_t> pixels(size_t(width) * height, 0);
  std::vector<int64_t> rightX(size_t(height), 0);
  const size_t n = poly.size();
  size_t start = 0;
  for (size_t i = 1; i < n; ++i)
    if (poly[i].y > poly[start].y) start = i;
  const int saved = std::fegetround();
  for (size_t k = 0; k < n; ++k) {
    const Vtx& a = poly[(start + k) % n];
    const Vtx& b = poly[(start + k + 1) % n];
    const bool right = a.y > b.y;
    const Vtx& t = right ? b : a;
    const Vtx& bt = right ? a : b;
    std::fesetround(FE_UPWARD);
    const int64_t y0 = int64_t(std::ceil(L(t.y))), y1 = int64_t(std::ceil(L(bt.y)));
    if (y1 - y0 <= 0) continue;
    std::fesetround(FE_DOWNWARD);
    const L dx = L(bt.x) - L(t.x), dy = L(bt.y) - L(t.y);
    const L inv = float(L(1) / dy);
    const L Y0 = L(y0);
    const L nn = ((Y0 * dx - L(t.y) * dx) + (dy + L(t.x) * dy)) - 0x1p-16L;
    const L q = nn * inv;
    int64_t X = int64_t(std::floor(q));
    int64_t E = int64_t(std::floor((q - L(X)) * dy * 65536.0L));
    int64_t S, F;
    const int64_t D = int64_t(std::floor(dy * 65536.0L));
    const L st = (dx >= 0 ? dx : -dx) * inv;
    const int64_t whole = int64_t(std::floor(st));
    const int64_t frac = int64_t(std::floor((st - L(whole)) * dy * 65536.0L));
    if (dx >= 0) {
      S = whole;
      F = frac;
    } else if (frac == 0) {
      S = -whole;
      F = 0;
    } else {
      S = -whole - 1;
      F = int64_t(std::floor(65536.0L * dy)) - frac;
    }
    for (int64_t y = y0; y < y1; ++y) {
      if (y >= 0 && y < height) {
        const int64_t xc = std::clamp<int64_t>(X, 0, width);
        if (right) {
          rightX[size_t(y)] = xc;
        } else {
          for (int64_t c = xc; c < rightX[size_t(y)]; ++c) pixels[size_t(y) * width + size_t(c)] = 1;
        }
      }
      X += S;
      E += F;
      if (E >= D) {
        X += 1;
        E -= D;
      }
    }
  }
  std::fesetround(saved);
  return pixels;
}

}  // namespace softtest
