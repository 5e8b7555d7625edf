// Polygon assembly and edge setup through the exports: exact pixels of small
// polygons, the edge walk against an independent coverage model, clipping,
// the RenderMask, result codes and the limits of the fixed stores.
#include <cfenv>
#include <cmath>
#include <random>

#include "raster_reference.h"
#include "soft_fixture.h"
#include "velmor_int128.h"

namespace softtest {
namespace {

using Picture = std::vector<std::string>;

// Builds the vertex list for failure messages, so that a failing random polygon can be reproduced.
std::string Describe(const std::vector<Vtx>& p) {
  std::string s;
  for (const Vtx& v : p) s += "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")";
  return s;
}

// Counter-clockwise on a screen whose y grows downwards. The right and bottom sides are exclusive,
// so it fills columns and rows 0 to 9.
const std::vector<Vtx> kSquare = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};

class SoftPolygons : public SoftDriver {};

TEST_F(SoftPolygons, SquareFillsColumnsAndRowsZeroToNineAndReversedDrawsNothing) {
  Open(12, 12);
  EXPECT_EQ(Poly(kFlat, 7, kSquare), RDV_OK);
  const Picture square = {
      "7777777777..", "7777777777..", "7777777777..", "7777777777..", "7777777777..", "7777777777..",
      "7777777777..", "7777777777..", "7777777777..", "7777777777..", "............", "............"};
  EXPECT_EQ(surface->Picture(), square);
  surface->Fill(0);
  EXPECT_EQ(Poly(kFlat, 7, {{10, 0}, {10, 10}, {0, 10}, {0, 0}}), RDV_OK);  // clockwise: culled
  EXPECT_EQ(surface->Picture(), Picture(12, "............"));
}

TEST_F(SoftPolygons, FractionalTriangleTakesLeftAndTopInclusivePixels) {
  Open(8, 6);
  EXPECT_EQ(Poly(kFlat, 1, {{0.5f, 0.5f}, {0.5f, 4.5f}, {6.5f, 4.5f}}), RDV_OK);
  // Rows 1..4 (0.5 <= y < 4.5); columns from ceil(0.5) = 1 to before the hypotenuse x = 0.5 + 1.5 * (y - 0.5).
  const Picture expected = {"........", ".1......", ".11.....", ".1111...", ".11111..", "........"};
  EXPECT_EQ(surface->Picture(), expected);
  // Mirrored: the slanted edge is now a left edge stepping to the left.
  surface->Fill(0);
  // In row 3 the slanted edge lies at 6.5 - 1.5 * 2.5 = 2.75, so the row starts at column 3 and
  // ends at column 6, before the right side at 6.5.
  EXPECT_EQ(Poly(kFlat, 1, {{6.5f, 0.5f}, {0.5f, 4.5f}, {6.5f, 4.5f}}), RDV_OK);
  const Picture mirrored = {"........", "......1.", ".....11.", "...1111.", "..11111.", "........"};
  EXPECT_EQ(surface->Picture(), mirrored);
}

// Vertices on a 1/16-pixel grid put every pixel either exactly on an edge
// line or at least 6e-5 pixel away from it. The walk's fixed-point error term
// moves an edge by less than 2^-16 pixel over its height, so every pixel off
// the edge lines must be decided exactly as the model decides it.
TEST_F(SoftPolygons, MatchesCoverageModelOnGridVertices) {
  Open(64, 64);
  const RECT view{0, 0, 63, 63};
  std::mt19937 rng(1234);
  for (int round = 0; round < 60; ++round) {
    // The vertex count cycles from 3 to 9.
    const std::vector<Vtx> poly = RandomConvex(rng, 0.0f, 63.0f, 3 + round % 7);
    surface->Fill(0);
    ASSERT_EQ(Poly(kFlat, 1, poly), RDV_OK);
    for (int y = 0; y < 64; ++y)
      for (int c = 0; c < 64; ++c) {
        // The tolerance of 3e-5 is half the smallest distance of an off-edge pixel. It sets aside
        // pixels on an edge line and leaves each other pixel to be compared.
        const Cover cover = Classify(poly, view, c, y, 3e-5L);
        if (cover == Cover::Edge) continue;
        ASSERT_EQ(surface->At(c, y) == 1, cover == Cover::In)
            << "round " << round << " pixel " << c << "," << y << " polygon " << Describe(poly);
      }
  }
}

TEST_F(SoftPolygons, LongEdgesDoNotDriftAcrossAFullFrame) {
  Open(640, 480);
  const RECT view{0, 0, 639, 479};
  std::mt19937 rng(99);
  for (int round = 0; round < 8; ++round) {
    const std::vector<Vtx> poly = RandomConvex(rng, 0.0f, 479.0f, 3 + round % 4);
    surface->Fill(0);
    ASSERT_EQ(Poly(kFlat, 1, poly), RDV_OK);
    int decided = 0;
    for (int y = 0; y < 480; ++y)
      for (int c = 0; c < 640; ++c) {
        // Edges can now be hundreds of rows long, so small errors have room to add up and the
        // tolerance is wider than on the small surface.
        const Cover cover = Classify(poly, view, c, y, 1e-4L);
        if (cover == Cover::Edge) continue;
        ++decided;
        ASSERT_EQ(surface->At(c, y) == 1, cover == Cover::In) << "round " << round << " pixel " << c << "," << y;
      }
    // Of 307200 pixels more than 300800 must have been compared. A tolerance that swallowed most
    // of the frame would otherwise let the test pass unnoticed.
    EXPECT_GT(decided, 640 * 470);
  }
}

// The edge walk's arithmetic in exact integers, for vertices on the integer
// grid below 128: there every step of the walk is exact in extended
// precision except 1/DY, which is rounded down to single precision, so this
// model gives the very pixels the walk must give, including those that lie
// exactly on an edge (where the stepping's rounding decides).
struct ExactEdge {
  int top, bottom;       // rows top .. bottom - 1
  std::vector<int> x;    // first column at or right of the edge, per row
};

// Takes the upper end point first and needs by > ty, since it divides by the height. X is the
// column and E the fraction still owed, in units of which D make one column. Each row adds the
// step S and F, and a full E carries into X.
ExactEdge ExactEdgeWalk(int tx, int ty, int bx, int by) {
  using I = velmor::Int128;
  const int64_t dx = bx - tx, dy = by - ty;
  // 1/DY rounded down to a float: m / 2^k with 2^23 <= m < 2^24.
  int k = 0;
  while ((I(1) << k) / dy < (I(1) << 23)) ++k;
  // The loop stops at the first k whose quotient has 24 bits. For dy = 3 that is k = 25 and m =
  // 11184810, slightly less than a third; for dy = 4 it is k = 25 and m = 2^23, which is exact.
  const I m = (I(1) << k) / dy;
  const I one = I(1) << (16 + k);  // the unit of N * INV, with N in 2^-16 steps
  const I n16 = I(dy) * (1 + tx) * 65536 - 1;  // N = DY * (1 + T.x) - 2^-16 at the first row
  const I q = n16 * m;
  // For tx = 5 and dy = 4 this gives X = 5 and E = 262143, one below D = 262144. Starting just
  // short of a carry means that nearly any fraction moves on to the next column, which rounds up
  // as the pixel rule asks.
  int64_t X = int64_t(q / one);
  int64_t E = int64_t((q - I(X) * one) * dy / (I(1) << k));
  const I D = I(dy) * 65536;
  auto split = [&](int64_t num, int64_t* whole, int64_t* frac) {  // num * INV
    // The whole part of num * INV is taken first, and the remainder is scaled to the units of E.
    // Both are truncated, so a fraction may come out one unit short.
    const I st = I(num) * m;
    *whole = int64_t(st >> k);
    *frac = int64_t(((st - (I(*whole) << k)) * dy * 65536) >> k);
  };
  int64_t S, F;
  if (dx >= 0) {
    split(dx, &S, &F);
  } else {
    // A step to the left is split as a positive number and then turned into a lower whole step
    // plus a positive fraction, so that E never has to borrow. For dx = -5 and dy = 4, s = 1 and f
    // = 65536 become S = -2 and F = 196608, which is -2 + 0.75.
    int64_t s, f;
    split(-dx, &s, &f);
    S = f == 0 ? -s : -s - 1;
    F = f == 0 ? 0 : int64_t(D) - f;
  }
  ExactEdge e{ty, by, {}};
  for (int y = ty; y < by; ++y) {
    // The column is stored before stepping, so row ty gets the starting value and row by gets
    // none.
    e.x.push_back(int(X));
    X += S;
    E += F;
    // One carry is enough, because E and F are both below D and their sum stays below 2 * D.
    if (E >= D) {
      X += 1;
      E -= int64_t(D);
    }
  }
  return e;
}

// Builds a left and a right column for each row from ExactEdgeWalk and expects precisely the
// pixels between them. Unlike the coverage tests it skips no pixel on an edge line.
TEST_F(SoftPolygons, GridPolygonsGiveTheExactEdgeWalkPixels) {
  Open(128, 128);
  std::mt19937 rng(321);
  int onEdgeDiffers = 0;
  for (int round = 0; round < 80; ++round) {
    std::vector<Vtx> poly = RandomConvex(rng, 0.0f, 127.0f, 3 + round % 6);
    for (Vtx& v : poly) v = {std::round(v.x), std::round(v.y)};
    // A negative Shoelace value stands for counter-clockwise order on the screen, the order that
    // is drawn.
    if (Shoelace(poly) >= 0) continue;  // rounding made it degenerate
    // Left edges run down the screen in ring order, right edges up.
    std::vector<int> left(128, 0), right(128, 0);
    for (size_t i = 0; i < poly.size(); ++i) {
      const Vtx& a = poly[i];
      const Vtx& b = poly[(i + 1) % poly.size()];
      // A horizontal edge bounds no row, and its height of zero would be a divisor in the walk.
      if (a.y == b.y) continue;
      const bool isRight = a.y > b.y;
      const Vtx& t = isRight ? b : a;
      const Vtx& bt = isRight ? a : b;
      // The end points are passed from top to bottom on both sides. An edge shared by two polygons
      // therefore gets the same columns whichever way each of them runs along it.
      const ExactEdge e = ExactEdgeWalk(int(t.x), int(t.y), int(bt.x), int(bt.y));
      for (int y = e.top; y < e.bottom; ++y) (isRight ? right : left)[y] = e.x[y - e.top];
    }
    surface->Fill(0);
    ASSERT_EQ(Poly(kFlat, 1, poly), RDV_OK);
    const RECT view{0, 0, 127, 127};
    for (int y = 0; y < 128; ++y)
      for (int c = 0; c < 128; ++c) {
        // Rows that no edge touches keep left = right = 0, so nothing is expected there.
        const bool expected = c >= left[y] && c < right[y];
        ASSERT_EQ(surface->At(c, y) == 1, expected) << "round " << round << " pixel " << c << "," << y
                                                     << " polygon " << Describe(poly);
        // With tolerance 0 the model applies the ideal rule. An edge from (3,0) to (0,3) shows the
        // difference: the ideal columns are 3, 2, 1, but the shortened inverse leaves one unit per
        // row, which carries in row 2 and gives 3, 2, 2.
        onEdgeDiffers += expected != (Classify(poly, view, c, y, 0) == Cover::In);
      }
  }
  // Pixels exactly on an edge that steps left are decided by the rounded-down
  // steps, not by the ideal tie rule; the case must occur for the test to mean anything.
  EXPECT_GT(onEdgeDiffers, 0);
}

// Arbitrary float vertices (not on a grid), from slivers and sub-pixel
// triangles to polygons across the frame, against the step-by-step walk: the
// driver's conversions in the walk's own rounding mode must floor and round
// up exactly as std::floor and std::ceil do, whatever mode the caller is in.
TEST_F(SoftPolygons, ArbitraryFloatPolygonsGiveTheStepByStepWalkPixels) {
  constexpr int kW = 48, kH = 40;
  Open(kW, kH);
  std::mt19937 rng(77);
  struct Size {
    float radius;
    int sides;
  };
  // A radius of 0.4 makes triangles that often contain no pixel centre, while 30 reaches across
  // the frame and is cut by the clamping below.
  const Size sizes[] = {{0.4f, 3}, {1.5f, 3}, {6.0f, 3}, {6.0f, 5}, {18.0f, 4}, {30.0f, 8}};
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  int drawn = 0;
  for (int round = 0; round < 600; ++round) {
    const Size& size = sizes[round % 6];
    const float cx = unit(rng) * kW, cy = unit(rng) * kH, phase = unit(rng), squash = 0.05f + unit(rng);
    std::vector<Vtx> poly;
    for (int k = 0; k < size.sides; ++k) {
      const double a = -2.0 * M_PI * (k + phase) / size.sides;  // counter-clockwise on screen
      // Vertices are held within 0 to kW and 0 to kH. These limits equal right + 1 and bottom + 1,
      // so no edge has to be clipped and the plain walk remains a valid reference.
      const float x = std::clamp(float(cx + size.radius * std::cos(a)), 0.0f, float(kW));
      const float y = std::clamp(float(cy + size.radius * squash * std::sin(a)), 0.0f, float(kH));
      poly.push_back({x, y});
    }
    bool tinyEdge = false;
    for (size_t i = 0; i < poly.size(); ++i) {
      const float dy = std::fabs(poly[i].y - poly[(i + 1) % poly.size()].y);
      // Edges that rise by less than 2^-16 pixel are left to
      // TinyEdgeHeightStaysWithinTheEdgeAndTheSurface.
      tinyEdge = tinyEdge || (dy > 0 && dy < 0x1p-16f);
    }
    if (tinyEdge || Shoelace(poly) >= 0) continue;  // outside what the model covers
    const std::vector<uint8_t> expected = EdgeWalkPixels(poly, kW, kH);
    surface->Fill(0);
    // The unusual mode surrounds just the drawing call. The reference is computed before it, and
    // the mode is reset before the comparison and the next round's random geometry.
    std::fesetround(modes[round % 4]);
    const int32_t result = Poly(kFlat, 1, poly);
    std::fesetround(FE_TONEAREST);
    ASSERT_EQ(result, RDV_OK);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(surface->At(x, y), expected[size_t(y) * kW + x])
            << "round " << round << " pixel " << x << "," << y << " polygon " << Describe(poly);
    drawn += std::count(expected.begin(), expected.end(), 1) > 0;
  }
  // Many small triangles cover no pixel at all, so the test insists that over 400 of the rounds
  // really drew something.
  EXPECT_GT(drawn, 400);
}

TEST_F(SoftPolygons, SharedEdgesWriteEveryPixelOnce) {
  Open(40, 40);
  const std::vector<uint8_t> counting = CountingTable();
  // A fan of triangles around an off-grid centre covering a convex octagon.
  const std::vector<Vtx> ring = {{10.3f, 2.7f}, {3.1f, 9.9f}, {2.6f, 25.2f}, {11.9f, 36.4f},
                                 {27.5f, 35.8f}, {36.2f, 24.1f}, {35.7f, 10.6f}, {24.4f, 3.3f}};
  ASSERT_LT(Shoelace(ring), 0);
  const Vtx centre{19.37f, 18.61f};
  const uint32_t translucentFlat = kFlat | RDV_MODE_TRANSLUCENT;
  // Each triangle adds one to what it covers. A gap between neighbours would stay 0 and an overlap
  // would become 2, while the octagon drawn in one piece is 1 throughout.
  for (size_t i = 0; i < ring.size(); ++i)
    ASSERT_EQ(Poly(translucentFlat, 0, {centre, ring[i], ring[(i + 1) % ring.size()]}, counting.data()), RDV_OK);
  const Picture fan = surface->Picture();
  surface->Fill(0);
  ASSERT_EQ(Poly(kFlat, 1, ring), RDV_OK);
  EXPECT_EQ(fan, surface->Picture()) << "every pixel of the octagon exactly once, nothing else";
}

// Fans whose vertices lie on the integer grid put pixels exactly on the shared
// edges, and rings that cross the viewport make clipping cut each shared edge
// from both of its sides: still every pixel once.
TEST_F(SoftPolygons, SharedGridEdgesCutByClippingWriteEveryPixelOnce) {
  const RECT view{10, 10, 117, 117};
  Open(128, 128, &view);
  const std::vector<uint8_t> counting = CountingTable();
  std::mt19937 rng(3);
  int fans = 0;
  for (int round = 0; round < 60; ++round) {
    // The ring may reach from -30 to 157 while the view runs from 10 to 117, so many of the fans
    // are cut on several sides.
    std::vector<Vtx> ring = RandomConvex(rng, -30.0f, 157.0f, 6 + round % 6);
    Vtx centre{0, 0};
    for (Vtx& v : ring) {
      v = {std::round(v.x), std::round(v.y)};
      centre.x += v.x / ring.size();
      centre.y += v.y / ring.size();
    }
    centre = {std::round(centre.x), std::round(centre.y)};
    // Rounding can dent the ring or push the centre outside. Every triangle must still run
    // counter-clockwise, or it would be culled and leave a hole that has nothing to do with shared
    // edges.
    bool convexFan = Shoelace(ring) < 0;
    for (size_t i = 0; i < ring.size() && convexFan; ++i)
      convexFan = Shoelace({centre, ring[i], ring[(i + 1) % ring.size()]}) < 0;
    if (!convexFan) continue;
    ++fans;
    // The 60 rounds can add up to 510 triangles, more than the 500 see-through polygons a scene
    // accepts.
    ASSERT_EQ(RDV_EndScene(), RDV_OK);  // a fresh deferred pool for each fan
    ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
    surface->Fill(0);
    for (size_t i = 0; i < ring.size(); ++i)
      ASSERT_EQ(Poly(kFlat | RDV_MODE_TRANSLUCENT, 0, {centre, ring[i], ring[(i + 1) % ring.size()]}, counting.data()),
                RDV_OK);
    const Picture fan = surface->Picture();
    surface->Fill(0);
    ASSERT_EQ(Poly(kFlat, 1, ring), RDV_OK);
    ASSERT_EQ(fan, surface->Picture()) << "round " << round << " ring " << Describe(ring);
  }
  // Guards against rounding having rejected so many rings that little was tested.
  EXPECT_GT(fans, 30);
}

// Flat fills over a patterned frame, on spans of 1 to 12 pixels (whole groups
// of four and the remainders): solid writes the colour, translucent looks up
// table[colour * 256 + destination].
TEST_F(SoftPolygons, FlatFillsWriteTheColourOrTheTableEntryOfColourAndDestination) {
  Open(20, 14);
  std::vector<uint8_t> table(65536);
  // Source and destination have different weights, so an index with the two exchanged would
  // generally give another value.
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) table[s * 256 + d] = uint8_t(s * 7 + d * 3 + 1);
  const std::vector<Vtx> wedge = {{1, 0}, {1, 13}, {14, 13}};  // rows 1 .. 12, row y covers columns 1 .. y
  auto pattern = [](int x, int y) { return uint8_t(x * 31 + y * 17); };
  // The table is passed in both modes. The solid fill has to ignore it.
  for (uint32_t mode : {kFlat, kFlat | RDV_MODE_TRANSLUCENT}) {
    // The pattern is painted again for each mode, since the translucent fill reads what is already
    // there.
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 20; ++x) surface->Pixels()[y * surface->Pitch() + x] = pattern(x, y);
    // The colour is cut to its low byte: 0x1A5 is drawn as 0xA5.
    ASSERT_EQ(Poly(mode, 0x1A5, wedge, table.data()), RDV_OK);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool inside = y >= 1 && y <= 12 && x >= 1 && x <= y;
        const uint8_t expected = !inside ? pattern(x, y) : mode == kFlat ? 0xA5 : table[0xA5 * 256 + pattern(x, y)];
        ASSERT_EQ(surface->At(x, y), expected) << (mode == kFlat ? "solid" : "translucent") << " pixel " << x << "," << y;
      }
  }
}

TEST_F(SoftPolygons, StartVertexAndRotationDoNotChangeThePixels) {
  Open(32, 32);
  const std::vector<Vtx> poly = {{4.25f, 3.5f}, {2.0f, 20.75f}, {15.5f, 28.0f}, {29.0f, 12.25f}, {20.0f, 2.0f}};
  ASSERT_EQ(Poly(kFlat, 1, poly), RDV_OK);
  const Picture first = surface->Picture();
  // Rotation keeps the ring order and therefore the winding. What changes is the vertex at which
  // edge building starts, and that must not show in the pixels.
  for (size_t r = 1; r < poly.size(); ++r) {
    std::vector<Vtx> rotated(poly.begin() + r, poly.end());
    rotated.insert(rotated.end(), poly.begin(), poly.begin() + r);
    surface->Fill(0);
    ASSERT_EQ(Poly(kFlat, 1, rotated), RDV_OK);
    EXPECT_EQ(surface->Picture(), first) << "rotation " << r;
  }
}

// Clipping ----------------------------------------------------------------------------------
struct ClipCase {
  const char* name;
  std::vector<Vtx> poly;
};

class SoftClipping : public SoftDriver, public ::testing::WithParamInterface<RECT> {};

TEST_P(SoftClipping, EachSideAndCornerMatchesTheModel) {
  const RECT view = GetParam();
  Open(48, 40, &view);
  // Right and bottom are inclusive in RECT, so the clip boundary is one further on. For {5, 7, 40,
  // 31} that gives r = 41, b = 32 and a middle of 23 and 19.5.
  const float l = float(view.left), t = float(view.top), r = float(view.right + 1), b = float(view.bottom + 1);
  const float mx = (l + r) / 2, my = (t + b) / 2;
  const std::vector<ClipCase> cases = {
      {"left", {{l - 7.3f, my - 3.1f}, {mx, b - 2.2f}, {mx + 2.4f, t + 1.7f}}},
      {"right", {{mx - 2.6f, t + 1.2f}, {mx - 1.1f, b - 1.3f}, {r + 6.7f, my + 0.4f}}},
      {"top", {{mx - 5.2f, t - 9.4f}, {mx - 6.3f, b - 2.1f}, {mx + 5.9f, b - 3.3f}}},
      {"bottom", {{mx - 5.3f, t + 2.2f}, {mx + 0.7f, b + 8.8f}, {mx + 6.1f, t + 1.9f}}},
      {"top-left", {{l - 4.1f, t - 5.6f}, {l - 1.2f, my}, {mx, my + 1.3f}, {mx + 0.5f, t + 0.5f}}},
      {"bottom-right", {{mx, my}, {mx - 1.0f, b + 3.5f}, {r + 9.1f, b + 2.2f}, {r + 2.0f, my - 1.5f}}},
      {"all sides", {{l - 10.5f, t - 12.25f}, {l - 11.75f, b + 9.5f}, {r + 13.0f, b + 10.25f}, {r + 8.5f, t - 9.0f}}},
      {"corner cut only", {{l - 6.0f, t + 3.0f}, {l + 3.0f, t + 12.0f}, {l + 12.0f, t + 3.0f}, {l + 3.0f, t - 6.0f}}},
  };
  for (const ClipCase& c : cases) {
    // A case listed in the wrong order would be culled, so the winding is checked before drawing.
    ASSERT_LT(Shoelace(c.poly), 0) << c.name;
    surface->Fill(0);
    ASSERT_EQ(Poly(kFlat, 1, c.poly), RDV_OK) << c.name;
    int inside = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) {
        // The tolerance is wider than for unclipped grid polygons, since cutting an edge rounds
        // the new end points.
        const Cover cover = Classify(c.poly, view, x, y, 1e-3L);
        if (cover == Cover::Edge) continue;
        inside += cover == Cover::In;
        ASSERT_EQ(surface->At(x, y) == 1, cover == Cover::In) << c.name << " pixel " << x << "," << y;
      }
    // A case without a single covered pixel would pass without having tested its clipping.
    EXPECT_GT(inside, 0) << c.name;
  }
}

// Viewports at the surface origin and elsewhere: coordinates stay in surface pixels.
INSTANTIATE_TEST_SUITE_P(Viewports, SoftClipping,
                         ::testing::Values(RECT{0, 0, 47, 39}, RECT{5, 7, 40, 31}, RECT{13, 2, 46, 38}),
                         [](const ::testing::TestParamInfo<RECT>& info) {
                           // GoogleTest allows letters, digits and underscores in these names, and
                           // each name must be unique. The four coordinates meet both conditions
                           // as long as none is negative.
                           const RECT& r = info.param;
                           return "at_" + std::to_string(r.left) + "_" + std::to_string(r.top) + "_to_" +
                                  std::to_string(r.right) + "_" + std::to_string(r.bottom);
                         });

TEST_F(SoftPolygons, RandomPolygonsAcrossTheViewportBoundaryStayInside) {
  const RECT view{6, 4, 37, 27};
  Open(44, 32, &view);
  std::mt19937 rng(7);
  // The ranges reach past the view on all four sides, and the surface is larger than the view as
  // well, so pixels written outside the view are seen.
  for (int round = 0; round < 80; ++round) {
    const std::vector<Vtx> poly = RandomConvex(rng, -20.0f, 60.0f, 3 + round % 8);
    surface->Fill(0);
    ASSERT_EQ(Poly(kFlat, 1, poly), RDV_OK);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 44; ++x) {
        const Cover cover = Classify(poly, view, x, y, 1e-3L);
        if (cover != Cover::Edge) {
          ASSERT_EQ(surface->At(x, y) == 1, cover == Cover::In) << "round " << round << " pixel " << x << "," << y;
        }
      }
  }
}

TEST_F(SoftPolygons, VertexOnRightPlusOneIsInsideAndThatColumnIsNeverWritten) {
  const RECT view{0, 0, 9, 9};
  Open(16, 12, &view);
  EXPECT_EQ(Poly(kFlat, 3, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}), RDV_OK);
  // This polygon reaches column 15 and row 12 on a surface that has room for them up to row 11.
  // The clip boundary at 10 has to stop it, not the end of the memory.
  EXPECT_EQ(Poly(kFlat, 3, {{2, 0}, {2, 12}, {15, 12}, {15, 0}}), RDV_OK);  // clipped at right + 1 and bottom + 1
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(surface->At(x, y), (x <= 9 && y <= 9) ? 3 : 0) << x << "," << y;
}

TEST_F(SoftPolygons, WhollyOutsideIsDroppedWithSuccess) {
  Open(16, 16);
  // One triangle lies to the left of the viewport and the other below it. Having nothing to draw
  // is not an error.
  EXPECT_EQ(Poly(kFlat, 1, {{-9, 2}, {-8, 9}, {-1, 5}}), RDV_OK);
  EXPECT_EQ(Poly(kFlat, 1, {{2, 17}, {5, 30}, {9, 17}}), RDV_OK);
  EXPECT_EQ(surface->Picture(), Picture(16, std::string(16, '.')));
}

TEST_F(SoftPolygons, TinyEdgeHeightStaysWithinTheEdgeAndTheSurface) {
  Open(40, 16);
  // The edge from A to B is shorter than 2^-16 pixel in y and crosses row 5.
  const Vtx a{2.0f, std::nextafter(5.0f, 0.0f)}, b{30.0f, std::nextafter(5.0f, 10.0f)}, c{16.0f, 12.0f};
  std::vector<Vtx> poly = {a, c, b};
  // The vertices are reordered if needed, since a clockwise triangle would be culled and check
  // nothing.
  if (Shoelace(poly) > 0) poly = {a, b, c};
  ASSERT_EQ(Poly(kFlat, 1, poly), RDV_OK);
  const RECT view{0, 0, 39, 15};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) {
      const Cover cover = Classify(poly, view, x, y, 1e-3L);
      if (cover != Cover::Edge) {
        EXPECT_EQ(surface->At(x, y) == 1, cover == Cover::In) << x << "," << y;
      }
    }
  // Where the near-horizontal edge crosses row 5 depends on rounding, so either result is accepted
  // there. A written pixel must still lie between the edge's two ends.
  for (int x = 0; x < 40; ++x) EXPECT_TRUE(surface->At(x, 5) == 0 || (x >= 2 && x < 30)) << x;
}

TEST_F(SoftPolygons, RoundingModeOfTheCallerIsRestored) {
  Open(16, 16);
  for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    std::fesetround(mode);
    surface->Fill(0);
    EXPECT_EQ(Poly(kFlat, 1, {{0.5f, 0.5f}, {0.5f, 9.5f}, {9.5f, 9.5f}}), RDV_OK);
    // The mode is read before the test resets it, so this sees what the driver left behind.
    EXPECT_EQ(std::fegetround(), mode);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(surface->At(1, 9), 1);
    // The hypotenuse is x = y, so (9,9) lies exactly on a right edge and is left out, whatever the
    // rounding mode.
    EXPECT_EQ(surface->At(9, 9), 0);
  }
}

// The RenderMask ----------------------------------------------------------------------------
class SoftMask : public SoftDriver {
 protected:
  void SetUp() override {
    Open(16, 16);
    for (int i = 0; i < 64; ++i) texels[i] = uint8_t(100 + i % 7);
    TextureDesc desc{8, 8, 0, texels};
    int32_t index = -1;
    ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
    ASSERT_EQ(index, 0);
  }
  uint8_t texels[64];
};

TEST_F(SoftMask, KindOneTurnsTexturedIntoFlatInTheIndexColour) {
  // No texture 0x29 exists. The mask has to take effect before the value is interpreted, which
  // then serves as a colour and not as an index.
  RDV_SetRenderMask(0x71FF);  // kind field 1
  EXPECT_EQ(Poly(kTextured, 0x29, kSquare), RDV_OK);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(surface->At(x, y), (x < 10 && y < 10) ? 0x29 : 0) << x << "," << y;
}

TEST_F(SoftMask, KindZeroTurnsEveryPolygonIntoAnOutline) {
  RDV_SetRenderMask(0x31FF);
  // An outline includes its far corners, so it reaches column 6 and row 6, where a filled square
  // would stop at 5.
  EXPECT_EQ(Poly(kTextured, 0x29, {{1, 1}, {1, 6}, {6, 6}, {6, 1}}), RDV_OK);
  Picture got = surface->Picture(16, 8);
  const Picture expected = {"................", ".######.........", ".#....#.........", ".#....#.........",
                            ".#....#.........", ".#....#.........", ".######.........", "................"};
  EXPECT_EQ(got, expected);
  // The picture shows this colour as '#', which does not tell its value, so one pixel is read
  // directly.
  EXPECT_EQ(surface->At(1, 1), 0x29);
}

TEST_F(SoftMask, ClearedFillSilencesFlatAndTexturedPolygonsButNotOutlines) {
  RDV_SetRenderMask(RDV_MASK_DEFAULT & ~RDV_MODE_FILL);
  // A silenced polygon still reports success, so a caller cannot tell it from one that was drawn.
  EXPECT_EQ(Poly(kFlat, 5, kSquare), RDV_OK);
  EXPECT_EQ(Poly(kTextured, 0, kSquare), RDV_OK);
  EXPECT_EQ(Poly(kTextured | RDV_MODE_PRECISE, 0, kSquare), RDV_OK);  // plane-affine: silenced as well
  EXPECT_EQ(surface->Picture(), Picture(16, std::string(16, '.')));
  EXPECT_EQ(Poly(RDV_KIND_OUTLINE, 5, {{1, 1}, {4, 1}}), RDV_OK);
  EXPECT_EQ(surface->At(1, 1), 5);
}

TEST_F(SoftMask, FillIsForcedOnAndBitsNineToElevenAreIgnored) {
  EXPECT_EQ(Poly(RDV_KIND_FLAT, 4, kSquare), RDV_OK);  // no fill bit requested
  EXPECT_EQ(surface->At(0, 0), 4);
  surface->Fill(0);
  EXPECT_EQ(Poly(kFlat | 0x0E00, 4, kSquare), RDV_OK);
  EXPECT_EQ(surface->At(9, 9), 4);
  int16_t mask = 0;
  // The mask keeps the low 16 bits: 0x12345678 reads back as 0x5678.
  RDV_SetRenderMask(0x12345678u);
  EXPECT_EQ(RDV_GetRenderMask(&mask), RDV_OK);
  EXPECT_EQ(uint16_t(mask), 0x5678);
}

TEST_F(SoftMask, KindThreeIsAcceptedAndDrawsNothing) {
  EXPECT_EQ(Poly(RDV_KIND_UNUSED | RDV_MODE_FILL, 0, kSquare), RDV_OK);
  // No texture 250 exists, and the call still succeeds: for this kind the value is not checked as
  // an index.
  EXPECT_EQ(Poly(RDV_KIND_UNUSED | RDV_MODE_FILL, 250, kSquare), RDV_OK);
  EXPECT_EQ(surface->Picture(), Picture(16, std::string(16, '.')));
}

// Result codes and limits -------------------------------------------------------------------
TEST_F(SoftPolygons, ResultCodesOfThePolygonBracket) {
  Open(16, 16);
  uint8_t texels[16] = {};
  TextureDesc desc{4, 4, 0, texels};
  int32_t index = -1;
  ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  const std::vector<uint8_t> table(65536, 0);
  struct Case {
    const char* name;
    uint32_t mode;
    int32_t value;
    size_t vertices;
    const uint8_t* table;
    int32_t expected;
  } cases[] = {
      {"flat with two vertices", kFlat, 1, 2, nullptr, RDV_ERR_TOO_FEW_VERTICES},
      {"outline with one vertex", RDV_KIND_OUTLINE, 1, 1, nullptr, RDV_ERR_TOO_FEW_VERTICES},
      {"outline with two vertices", RDV_KIND_OUTLINE, 1, 2, nullptr, RDV_OK},
      {"texture 200", kTextured, 200, 4, nullptr, RDV_ERR_FAILED},
      {"texture -2", kTextured, -2, 4, nullptr, RDV_ERR_FAILED},
      {"free slot", kTextured, 5, 4, nullptr, RDV_ERR_FAILED},
      {"no texels drawn at once", kTextured, -1, 4, nullptr, RDV_ERR_FAILED},
      {"textured", kTextured, 0, 4, nullptr, RDV_OK},
      {"translucent flat without table", kFlat | RDV_MODE_TRANSLUCENT, 1, 4, nullptr, RDV_ERR_FAILED},
      {"translucent flat with table", kFlat | RDV_MODE_TRANSLUCENT, 1, 4, table.data(), RDV_OK},
  };
  for (const Case& c : cases) {
    // The vertices are the first ones of kSquare. The limit of 4 keeps the range within it.
    std::vector<Vtx> vs(kSquare.begin(), kSquare.begin() + std::min<size_t>(c.vertices, 4));
    EXPECT_EQ(Poly(c.mode, c.value, vs, c.table), c.expected) << c.name;
  }
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_ERR_TOO_FEW_VERTICES) << "no polygon open";
}

TEST_F(SoftPolygons, RefusedPolygonIsNotDrawnByItsEndDrawPoly) {
  Open(16, 16);
  // The three calls are made separately because Poly would return the start error and hide what
  // RDV_EndDrawPoly says. The end call reports success here although nothing is drawn.
  EXPECT_EQ(RDV_StartDrawPoly(kTextured, 7, 0, 0, 1, nullptr), RDV_ERR_FAILED);
  for (const Vtx& v : kSquare) RDV_AddVertex(v.x, v.y, 1, 0, 0, 0, 0);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_OK);
  EXPECT_EQ(surface->Picture(), Picture(16, std::string(16, '.')));
}

TEST_F(SoftPolygons, ColourAndSpecularArgumentsDoNotMatter) {
  Open(16, 16);
  RDV_StartDrawPoly(kFlat, 9, 0, 0, 1, nullptr);
  // Poly passes 0xFFFFFFFF and 0 for these two arguments, so the second drawing below differs from
  // this one in nothing else.
  for (const Vtx& v : kSquare) RDV_AddVertex(v.x, v.y, 1, 0, 0, 0x12345678u, 0x9ABCDEF0u);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_OK);
  const Picture a = surface->Picture();
  surface->Fill(0);
  EXPECT_EQ(Poly(kFlat, 9, kSquare), RDV_OK);
  EXPECT_EQ(surface->Picture(), a);
}

// The negative angle goes up the screen first, which is counter-clockwise with y pointing down.
// The reversal keeps that order certain.
std::vector<Vtx> RegularPolygon(int n, float cx, float cy, float radius) {
  std::vector<Vtx> p;
  for (int i = 0; i < n; ++i) {
    const double a = -2.0 * M_PI * i / n;  // counter-clockwise on screen
    p.push_back({float(cx + radius * std::cos(a)), float(cy + radius * std::sin(a))});
  }
  if (Shoelace(p) > 0) std::reverse(p.begin(), p.end());
  return p;
}

TEST_F(SoftPolygons, EighteenVerticesClipOnAllSidesAndNineteenAreRefused) {
  const RECT view{4, 4, 27, 27};
  Open(32, 32, &view);
  // A radius of 14.5 around 16 spans 1.5 to 30.5, while the clip boundaries are 4 and 28. Each
  // side can add one vertex to a convex polygon, so 18 vertices may grow to 22 during clipping.
  const std::vector<Vtx> p18 = RegularPolygon(18, 16.0f, 16.0f, 14.5f);
  EXPECT_EQ(Poly(kFlat, 1, p18), RDV_OK);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Cover cover = Classify(p18, view, x, y, 1e-3L);
      if (cover != Cover::Edge) {
        ASSERT_EQ(surface->At(x, y) == 1, cover == Cover::In) << x << "," << y;
      }
    }
  surface->Fill(0);
  const std::vector<Vtx> p19 = RegularPolygon(19, 16.0f, 16.0f, 14.5f);
  EXPECT_EQ(Poly(kFlat, 1, p19), RDV_ERR_FAILED);
  // The vertex limit holds for outlines as well as for filled polygons.
  EXPECT_EQ(Poly(RDV_KIND_OUTLINE, 1, p19), RDV_ERR_FAILED);
  EXPECT_EQ(surface->Picture(), Picture(32, std::string(32, '.')));
}

TEST_F(SoftPolygons, NonFiniteCoordinatesRefuseThePolygon) {
  Open(16, 16);
  const float inf = INFINITY, nan = NAN;
  // One bad coordinate refuses the whole polygon with an error, unlike a line, which is dropped
  // with success.
  EXPECT_EQ(Poly(kFlat, 1, {{0, 0}, {0, nan}, {10, 10}}), RDV_ERR_FAILED);
  EXPECT_EQ(Poly(kFlat, 1, {{inf, 0}, {0, 10}, {10, 10}}), RDV_ERR_FAILED);
  EXPECT_EQ(surface->Picture(), Picture(16, std::string(16, '.')));
  // Huge but finite coordinates are clipped like any others.
  EXPECT_EQ(Poly(kFlat, 1, {{-3e38f, -3e38f}, {-3e38f, 3e38f}, {3e38f, 3e38f}, {3e38f, -3e38f}}), RDV_OK);
  EXPECT_EQ(surface->At(15, 15), 1);
}

TEST_F(SoftPolygons, FiveHundredSeeThroughPolygonsPerSceneThenTen) {
  Open(16, 16);
  const std::vector<uint8_t> table = CountingTable();
  // Each of these triangles covers no pixel, since its right edge starts at column 0 in row 0. It
  // still takes one of the 500 places, so the limit counts polygons and not their pixels.
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(Poly(kFlat | RDV_MODE_KEYED, 1, {{0, 0}, {0, 1}, {1, 1}}), RDV_OK) << i;
  EXPECT_EQ(Poly(kFlat | RDV_MODE_KEYED, 1, kSquare), RDV_ERR_DEFERRED_FULL);
  // Keyed and translucent polygons share one limit, so the translucent one is refused after 500
  // keyed ones.
  EXPECT_EQ(Poly(kFlat | RDV_MODE_TRANSLUCENT, 1, kSquare, table.data()), RDV_ERR_DEFERRED_FULL);
  EXPECT_EQ(Poly(kFlat, 2, {{5, 5}, {5, 7}, {7, 7}, {7, 5}}), RDV_OK) << "opaque polygons are not limited";
  EXPECT_EQ(surface->At(9, 9), 0) << "the refused polygons were not drawn";
  EXPECT_EQ(surface->At(5, 5), 2);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  EXPECT_EQ(Poly(kFlat | RDV_MODE_KEYED, 1, kSquare), RDV_OK) << "the count starts again with each scene";
}

TEST_F(SoftPolygons, DeferredPolygonsBeyondTheirSpanShareAreRefusedAndOpaqueOnesStillDraw) {
  Open(64, 200, nullptr, 1);
  // Each tall sliver needs 190 span records; deferred polygons may hold 15000 - 768.
  const int fit = (15000 - 768) / 190;
  int accepted = 0, refused = 0;
  // All five extra attempts must fail in the same way, so a refusal neither frees nor loses
  // records that would change the next answer.
  for (int i = 0; i < fit + 5; ++i) {
    const int32_t r = Poly(kFlat | RDV_MODE_KEYED, 1, {{0, 5}, {0, 195}, {2, 195}, {2, 5}});
    accepted += r == RDV_OK;
    refused += r == RDV_ERR_DEFERRED_FULL;
  }
  EXPECT_EQ(accepted, fit);
  EXPECT_EQ(refused, 5);
  // This polygon is 200 rows tall and needs more than the 172 records left to the deferred ones.
  // It can be drawn because the last 768 are kept from them.
  EXPECT_EQ(Poly(kFlat, 2, {{10, 0}, {10, 200}, {60, 200}, {60, 0}}), RDV_OK);
  EXPECT_EQ(surface->At(30, 199), 2);
  EXPECT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(surface->At(1, 100), 1) << "accepted deferred polygons are drawn at the end of the scene";
}

TEST_F(SoftPolygons, SeeThroughPolygonWithoutTexelsIsKeptButNeverDrawn) {
  Open(16, 16, nullptr, 1);
  const std::vector<uint8_t> table = CountingTable();
  EXPECT_EQ(Poly(kTextured | RDV_MODE_TRANSLUCENT, -1, kSquare, table.data()), RDV_OK) << "deferred: nothing to refuse yet";
  EXPECT_EQ(Poly(kTextured, -1, {{12, 12}, {12, 14}, {14, 14}, {14, 12}}), RDV_ERR_FAILED) << "opaque: drawn at once";
  // Drawing the kept polygon finds no texels. The scene still ends with success.
  EXPECT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(surface->Picture(), Picture(16, std::string(16, '.')));
}

TEST_F(SoftPolygons, NothingIsDrawnOutsideAScene) {
  Open(16, 16);
  // The viewport and its surface remain set up, so the missing scene is the one thing that keeps
  // the calls below from drawing.
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(Poly(kFlat, 1, kSquare), RDV_OK);
  EXPECT_EQ(RDV_DrawLine(0, 0, 10, 10, 1), RDV_OK);
  EXPECT_EQ(surface->Picture(), Picture(16, std::string(16, '.')));
}

}  // namespace
}  // namespace softtest

namespace softtest {
namespace {

// Texture coordinates that follow the screen (u = x, v = y at every vertex):
// every stepping method must then put texel (x, y) at pixel (x, y), also after
// clipping has interpolated the parameters.
class SoftTexturedSetup : public SoftDriver {
 protected:
  void SetUp() override {
    Open(16, 16);
    // Texel (x, y) holds y * 16 + x, so every texel has its own value and a pixel reveals which
    // one it came from.
    for (int i = 0; i < 256; ++i) texels[i] = uint8_t(i);
    TextureDesc desc{16, 16, 0, texels};
    ASSERT_EQ(RDV_CreateTexture(&desc, &texture), RDV_OK);
    // 0xEE is 14 * 16 + 14, so the transparent colour occurs once, in texel (14,14).
    RDV_SetTransparentColor(0xEE);
  }
  // The second pair of each vertex repeats its position, which ties u to x and v to y. The order
  // is counter-clockwise.
  std::vector<Vtx> Square(float lo, float hi) {
    return {{lo, lo, lo, lo}, {lo, hi, lo, hi}, {hi, hi, hi, hi}, {hi, lo, hi, lo}};
  }
  uint8_t texels[256];
  int32_t texture = -1;
};

TEST_F(SoftTexturedSetup, EveryRoutineChoiceMapsTexelsOntoPixels) {
  // Returning the source for any destination makes a translucent polygon look like an opaque one,
  // so all modes can share one expectation.
  const std::vector<uint8_t> identity = [] {
    std::vector<uint8_t> t(65536);
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d) t[s * 256 + d] = uint8_t(s);
    return t;
  }();
  const struct {
    const char* name;
    uint32_t mode;
  } modes[] = {
      {"span-affine", 0},
      {"plane-affine", RDV_MODE_PRECISE},
      {"fix-up then span-affine", RDV_MODE_PERSPECTIVE},
      {"plane-perspective", RDV_MODE_PERSPECTIVE | RDV_MODE_PRECISE},
      {"span-perspective", RDV_MODE_PERSPECTIVE | RDV_MODE_PRECISE | RDV_MODE_SPAN_STEPS},
      {"span_steps alone", RDV_MODE_SPAN_STEPS},
      {"keyed plane-affine", RDV_MODE_PRECISE | RDV_MODE_KEYED},
      {"translucent plane-perspective", RDV_MODE_PERSPECTIVE | RDV_MODE_PRECISE | RDV_MODE_TRANSLUCENT},
      {"lighting bits", RDV_MODE_LIGHTING | RDV_MODE_PERSPECTIVE},
  };
  for (const auto& m : modes) {
    for (float lo : {0.0f, -8.0f}) {  // the second square is clipped on all four sides
      // The background equals the transparent colour. In keyed modes the skipped texel (14,14)
      // leaves 0xEE behind, the same value an opaque mode would write.
      surface->Fill(0xEE);
      // For lo = -8 the upper corner is 16 + 16 = 32. The coordinates then run far outside the 16
      // by 16 texture, and clipping has to bring them back to 0..16.
      ASSERT_EQ(Poly(kTextured | m.mode, texture, Square(lo, 16.0f - 2 * lo), identity.data()), RDV_OK) << m.name;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(surface->At(x, y), y * 16 + x) << m.name << " from " << lo << " pixel " << x << "," << y;
    }
  }
}

TEST_F(SoftTexturedSetup, TransparencyThreeDrawsOnlyWithPlaneAffineStepping) {
  surface->Fill(0xEE);
  // The call succeeds in both cases, so the pixel is what tells whether anything was drawn.
  EXPECT_EQ(Poly(kTextured | RDV_MODE_TRANSPARENCY, texture, Square(0, 16)), RDV_OK);
  EXPECT_EQ(surface->At(5, 5), 0xEE);
  EXPECT_EQ(Poly(kTextured | RDV_MODE_TRANSPARENCY | RDV_MODE_PRECISE, texture, Square(0, 16)), RDV_OK);
  EXPECT_EQ(surface->At(5, 5), 5 * 16 + 5) << "plane-affine opaque";
}

TEST_F(SoftTexturedSetup, TransparentTextureIsKeyedUnlessTheMaskForbidsIt) {
  // Texel (3,3) is given the transparent colour. Its neighbour (4,3) keeps 52 and serves as the
  // visible counterpart.
  texels[3 * 16 + 3] = 0xEE;
  TextureDesc keyed{16, 16, 1, texels};
  int32_t index;
  ASSERT_EQ(RDV_CreateTexture(&keyed, &index), RDV_OK);
  surface->Fill(0x77);
  EXPECT_EQ(Poly(kTextured, index, Square(0, 16)), RDV_OK) << "keyed: deferred, drawn at once in scene mode 0";
  EXPECT_EQ(surface->At(3, 3), 0x77);
  EXPECT_EQ(surface->At(4, 3), 3 * 16 + 4);
  // Removing the keyed bit from the mask overrides the texture's own transparency, so the 0xEE
  // texel is written like any other.
  RDV_SetRenderMask(RDV_MASK_DEFAULT & ~RDV_MODE_KEYED);
  surface->Fill(0x77);
  EXPECT_EQ(Poly(kTextured, index, Square(0, 16)), RDV_OK);
  EXPECT_EQ(surface->At(3, 3), 0xEE) << "opaque: the mask allows no keying";
}

}  // namespace
}  // namespace softtest
