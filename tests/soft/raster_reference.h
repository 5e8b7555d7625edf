// An independent model of the pixels a convex, counter-clockwise polygon
// covers, for checking the edge walk: the sample point of pixel (c, y) is the
// point (c, y); points on left and top edges are inside, points on right and
// bottom edges outside; only the viewport's pixels can be covered.
#pragma once

#include <algorithm>
#include <cmath>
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

}  // namespace softtest
