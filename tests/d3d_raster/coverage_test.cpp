// Which pixels a triangle covers: the top-left fill rule against an
// independent edge-function reference, meshes and fans that must cover every
// pixel exactly once, the clip rectangle, far and broken vertices, culling
// and the point and wireframe fill modes.
#include <cmath>
#include <random>

#include "raster_fixture.h"
#include "velmor_int128.h"

namespace raster_test {
namespace {

// Draws with additive blending of a colour worth 1 in the 5-bit red channel,
// so that each pixel's red value counts how often it was written.
RasterState Counting() {
  RasterState s = NoCull();
  s.blend = true;
  s.srcBlend = BlendFactor::kOne;
  s.destBlend = BlendFactor::kOne;
  return s;
}
constexpr uint32_t kOneRed = 0xFF080000u;
int Count(const Target& t, int x, int y) { return t.At(x, y) >> 11; }

// The reference: snapped positions (1/65536 pixel), a pixel in when its
// sample is strictly inside every edge, or on an edge that is a left edge or
// a horizontal top edge.
bool Covers(const TLVertex& a0, const TLVertex& b0, const TLVertex& c0, int px, int py) {
  auto snap = [](float v) { return int64_t(std::floor(double(v) * 65536.0 + 0.5)); };
  int64_t x[3] = {snap(a0.sx), snap(b0.sx), snap(c0.sx)}, y[3] = {snap(a0.sy), snap(b0.sy), snap(c0.sy)};
  const velmor::Int128 area = velmor::Int128(x[1] - x[0]) * (y[2] - y[0]) - velmor::Int128(x[2] - x[0]) * (y[1] - y[0]);
  if (area == 0) return false;
  if (area < 0) {  // make the vertices run clockwise on the screen
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
  }
  const int64_t sx = int64_t(px) * 65536, sy = int64_t(py) * 65536;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const int64_t dx = x[j] - x[i], dy = y[j] - y[i];
    const velmor::Int128 e = velmor::Int128(dx) * (sy - y[i]) - velmor::Int128(dy) * (sx - x[i]);
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    if (e < 0 || (e == 0 && !topLeft)) return false;
  }
  return true;
}

TEST(Coverage, RandomTrianglesMatchTheEdgeFunctionReference) {
  std::mt19937 rng(12345);
  // Coordinates on coarse grids hit edges and samples exactly; free floats do not.
  const float grids[] = {1.0f, 0.5f, 1.0f / 256, 0.0f};
  int drawn = 0;
  for (int n = 0; n < 3000; ++n) {
    const float grid = grids[n % 4];
    std::uniform_real_distribution<float> pos(-3.0f, 19.0f);
    auto coord = [&] {
      const float v = pos(rng);
      return grid == 0 ? v : std::round(v / grid) * grid;
    };
    const TLVertex a = V(coord(), coord(), kOneRed), b = V(coord(), coord(), kOneRed), c = V(coord(), coord(), kOneRed);
    Target t;
    t.r.SetState(Counting());
    t.Tri(a, b, c);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int expected = Covers(a, b, c, x, y) ? 1 : 0;
        ASSERT_EQ(Count(t, x, y), expected) << "triangle " << n << " (" << a.sx << "," << a.sy << ") (" << b.sx
                                            << "," << b.sy << ") (" << c.sx << "," << c.sy << ") pixel " << x
                                            << "," << y;
        drawn += expected;
      }
  }
  EXPECT_GT(drawn, 10000);  // the cases did cover pixels
}

TEST(Coverage, SquareCoversItsColumnsAndRowsButNotItsRightAndBottomEdges) {
  Target t;
  t.r.SetState(NoCull());
  t.Tri(V(2, 3), V(7, 3), V(7, 9));
  t.Tri(V(2, 3), V(7, 9), V(2, 9));
  std::string expected;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) expected += (x >= 2 && x < 7 && y >= 3 && y < 9) ? '#' : '.';
    expected += '\n';
  }
  EXPECT_EQ(t.Mask(), expected);
}

// A jittered grid cut into triangles (random diagonals) whose outline is the
// target's rectangle: every pixel exactly once, none twice.
TEST(Coverage, MeshCoversEveryPixelExactlyOnce) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    constexpr int kCells = 4;
    float px[kCells + 1][kCells + 1], py[kCells + 1][kCells + 1];
    std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
    for (int j = 0; j <= kCells; ++j)
      for (int i = 0; i <= kCells; ++i) {
        px[j][i] = float(i * 4) + (i > 0 && i < kCells ? (round % 2 ? std::round(jitter(rng)) : jitter(rng)) : 0);
        py[j][i] = float(j * 4) + (j > 0 && j < kCells ? (round % 2 ? std::round(jitter(rng)) : jitter(rng)) : 0);
      }
    Target t;
    t.r.SetState(Counting());
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i) {
        const TLVertex a = V(px[j][i], py[j][i], kOneRed), b = V(px[j][i + 1], py[j][i + 1], kOneRed);
        const TLVertex c = V(px[j + 1][i + 1], py[j + 1][i + 1], kOneRed), d = V(px[j + 1][i], py[j + 1][i], kOneRed);
        if (rng() & 1) {
          t.Tri(a, b, c);
          t.Tri(a, c, d);
        } else {
          t.Tri(a, b, d);
          t.Tri(b, c, d);
        }
      }
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(Count(t, x, y), 1) << "round " << round << " pixel " << x << "," << y;
  }
}

// A convex polygon drawn as a fan, as the drivers submit their polygons,
// covers the pixels of the whole polygon once each.
TEST(Coverage, FanCoversThePolygonOnce) {
  constexpr int kSides = 9;
  TLVertex ring[kSides];
  for (int k = 0; k < kSides; ++k) {
    const double a = k * 2 * 3.14159265358979 / kSides + 0.3;
    ring[k] = V(float(8 + 7.3 * std::cos(a)), float(8 + 7.3 * std::sin(a)), kOneRed);
  }
  Target t;
  t.r.SetState(Counting());
  for (int k = 1; k + 1 < kSides; ++k) t.Tri(ring[0], ring[k], ring[k + 1]);
  int covered = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int inside = 0;
      for (int k = 1; k + 1 < kSides; ++k) inside += Covers(ring[0], ring[k], ring[k + 1], x, y) ? 1 : 0;
      ASSERT_LE(inside, 1);
      ASSERT_EQ(Count(t, x, y), inside) << x << "," << y;
      covered += inside;
    }
  EXPECT_GT(covered, 120);
}

TEST(Coverage, ClipRectangleLimitsEveryPrimitive) {
  Target t;
  t.r.SetState(NoCull());
  t.r.SetClip(ClipRect{3, 4, 10, 12});
  t.Tri(V(-5, -5), V(30, -5), V(-5, 30));
  t.Tri(V(30, -5), V(30, 30), V(-5, 30));
  t.r.DrawLine(V(0, 6), V(15, 6));
  t.r.DrawLine(V(5, 0), V(5, 15));
  t.r.DrawPoint(V(1, 1));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(t.At(x, y) != 0, x >= 3 && x < 10 && y >= 4 && y < 12) << x << "," << y;

  // A clip rectangle reaching beyond the target is held to the target.
  Target big;
  big.r.SetState(NoCull());
  big.r.SetClip(ClipRect{-100, -100, 100, 100});
  big.Tri(V(-50, -50), V(100, -50), V(-50, 100));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_NE(big.At(x, y), 0);
}

TEST(Coverage, FarVerticesAreClippedAndBrokenOnesDrawNothing) {
  // Vertices far beyond the guard band: the part over the target is drawn
  // exactly once.
  Target t;
  t.r.SetState(Counting());
  t.Tri(V(-1e9f, -1e9f, kOneRed), V(1e9f, -1e9f, kOneRed), V(0.0f, 3e30f, kOneRed));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Count(t, x, y), 1) << x << "," << y;

  // A triangle whose far vertex lies outside the band covers what the
  // reference says near the target.
  Target u;
  u.r.SetState(Counting());
  const TLVertex a = V(2.25f, 1.5f, kOneRed), b = V(13.5f, 3.0f, kOneRed), c = V(5.0e7f, 4.0e7f, kOneRed);
  u.Tri(a, b, c);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Count(u, x, y), Covers(a, b, c, x, y) ? 1 : 0) << x << "," << y;

  const float nan = std::nanf(""), inf = INFINITY;
  Target w;
  w.r.SetState(NoCull());
  w.Tri(V(nan, 0), V(10, 0), V(0, 10));
  w.Tri(V(0, 0), V(inf, 0), V(0, 10));
  w.r.DrawLine(V(0, nan), V(10, 10));
  w.r.DrawPoint(V(inf, 3));
  EXPECT_EQ(w.Mask(), Target().Mask());
}

TEST(Coverage, CullModes) {
  // (2,2) (12,2) (2,12) runs clockwise on the screen (y grows downwards).
  struct Case {
    Cull cull;
    bool clockwise;
    bool drawn;
  } cases[] = {
      {Cull::kNone, true, true},           {Cull::kNone, false, true},
      {Cull::kClockwise, true, false},     {Cull::kClockwise, false, true},
      {Cull::kCounterClockwise, true, true}, {Cull::kCounterClockwise, false, false},
  };
  for (const Case& c : cases) {
    Target t;
    RasterState s;
    s.cull = c.cull;
    t.r.SetState(s);
    if (c.clockwise) t.Tri(V(2, 2), V(12, 2), V(2, 12));
    else t.Tri(V(2, 2), V(2, 12), V(12, 2));
    EXPECT_EQ(t.At(4, 4) != 0, c.drawn) << int(c.cull) << " " << c.clockwise;
  }
  // Culling applies to the point and wireframe fill modes as well.
  Target t;
  RasterState s;
  s.cull = Cull::kClockwise;
  s.fill = FillMode::kPoint;
  t.r.SetState(s);
  t.Tri(V(2, 2), V(12, 2), V(2, 12));
  EXPECT_EQ(t.Mask(), Target().Mask());
}

TEST(Coverage, PointAndWireframeFillModes) {
  Target t;
  RasterState s = NoCull();
  s.fill = FillMode::kPoint;
  t.r.SetState(s);
  t.Tri(V(2, 2), V(12, 2), V(2, 12));
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) lit += t.At(x, y) != 0;
  EXPECT_EQ(lit, 3);
  EXPECT_NE(t.At(2, 2), 0);
  EXPECT_NE(t.At(12, 2), 0);
  EXPECT_NE(t.At(2, 12), 0);

  // The outline of a right triangle: each vertex once, the inside untouched;
  // the edge mask leaves the hypotenuse out.
  Target w;
  s.fill = FillMode::kWireframe;
  s.blend = true;
  s.srcBlend = s.destBlend = BlendFactor::kOne;
  w.r.SetState(s);
  w.r.DrawTriangle(V(2, 2, kOneRed), V(12, 2, kOneRed), V(2, 12, kOneRed), 1 | 4);
  for (int x = 2; x < 12; ++x) EXPECT_EQ(Count(w, x, 2), 1) << x;
  for (int y = 3; y <= 12; ++y) EXPECT_EQ(Count(w, 2, y), 1) << y;
  EXPECT_EQ(Count(w, 12, 2), 0);  // the end of a-b; only the skipped edge b-c starts there
  EXPECT_EQ(Count(w, 7, 7), 0);
}

}  // namespace
}  // namespace raster_test
