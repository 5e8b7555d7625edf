// Lines and outline polygons: clipping steps, Bresenham pixels, end points on
// the far boundaries.
#include <cmath>
#include <set>
#include <utility>

#include "soft_fixture.h"

namespace softtest {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Tests open the surface through Open2 and compare pixel sets from Written. Both depend on width
// and height, which a test that builds its own scene must set itself.
class SoftLines : public SoftDriver {
 protected:
  // Scans the whole surface, not just the viewport, so a pixel outside the clip rectangle shows up
  // as an unexpected member. A set makes drawing order irrelevant.
  Pixels Written(uint8_t colour) {
    Pixels p;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (surface->At(x, y) == colour) p.insert({x, y});
    return p;
  }
  void Open2(int w, int h, const RECT* rect = nullptr) {
    width = w;
    height = h;
    Open(w, h, rect);
  }
  int width = 0, height = 0;
};

// End points are truncated to whole pixels first: 10.9 and 10.2 both become column 10, which
// leaves a single pixel. Each sloped or vertical line includes both of its ends.
TEST_F(SoftLines, PixelsOfShortLines) {
  Open2(16, 16);
  struct Case {
    float x1, y1, x2, y2;
    Pixels expected;
  } cases[] = {
      {10.9f, 5.0f, 10.2f, 5.0f, {{10, 5}}},
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
      {5, 5, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
      {2, 7, 2, 3, {{2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}}},
      {1, 6, 7, 4, {{1, 6}, {2, 6}, {3, 5}, {4, 5}, {5, 5}, {6, 4}, {7, 4}}},
      {4, 1, 2, 7, {{4, 1}, {4, 2}, {3, 3}, {3, 4}, {3, 5}, {2, 6}, {2, 7}}},
      {6.5f, 6.5f, 6.7f, 6.2f, {{6, 6}}},
  };
  for (const Case& c : cases) {
    surface->Fill(0);
    // The colour 0x109 is cut to its low byte, hence the search for 9.
    EXPECT_EQ(RDV_DrawLine(c.x1, c.y1, c.x2, c.y2, 0x109), RDV_OK);
    EXPECT_EQ(Written(9), c.expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

// The order of the end points must not decide which pixel is taken when the line passes midway
// between two. Otherwise an edge shared by two outlines could appear twice as thick.
TEST_F(SoftLines, ReversedLinesWriteTheSamePixels) {
  Open2(40, 30);
  const float pts[][4] = {{1, 2, 37, 9}, {3, 28, 30, 1}, {5.5f, 1.25f, 9.75f, 27.5f}, {38, 4, 2, 20}, {7, 7, 19, 19}};
  for (const auto& p : pts) {
    surface->Fill(0);
    RDV_DrawLine(p[0], p[1], p[2], p[3], 1);
    const Pixels forward = Written(1);
    surface->Fill(0);
    RDV_DrawLine(p[2], p[3], p[0], p[1], 1);
    EXPECT_EQ(Written(1), forward);
    // The coordinates are positive, so the int casts truncate to the same pixels as the driver.
    EXPECT_TRUE(forward.count({int(p[0]), int(p[1])}) && forward.count({int(p[2]), int(p[3])})) << "end points";
  }
}

// The inclusive view spans columns 4 to 13 and rows 3 to 10. In "corner to corner" y = x - 1, so
// the line enters at (4,3) and leaves after (11,10). In "misses the corner" x + y = 6, while the
// nearest corner has 4 + 3 = 7, so no pixel remains.
TEST_F(SoftLines, ClippingAgainstEachSide) {
  const RECT view{4, 3, 13, 10};
  Open2(20, 16, &view);
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
    Pixels expected;
  } cases[] = {
      {"both left", 0, 4, 3, 9, {}},
      {"both below", 5, 12, 12, 15, {}},
      {"across left", 0, 5, 6, 5, {{4, 5}, {5, 5}, {6, 5}}},
      {"across right", 11, 6, 19, 6, {{11, 6}, {12, 6}, {13, 6}}},
      {"across top", 8, 0, 8, 4, {{8, 3}, {8, 4}}},
      {"across bottom", 9, 9, 9, 15, {{9, 9}, {9, 10}}},
      {"corner to corner", 0, -1, 18, 17, {{4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}, {11, 10}}},
      {"misses the corner", 0, 6, 6, 0, {}},
  };
  for (const Case& c : cases) {
    surface->Fill(0);
    // A line that is clipped away completely still counts as success.
    EXPECT_EQ(RDV_DrawLine(c.x1, c.y1, c.x2, c.y2, 1), RDV_OK) << c.name;
    EXPECT_EQ(Written(1), c.expected) << c.name;
  }
}

TEST_F(SoftLines, PixelsOnRightAndBottomPlusOneAreDropped) {
  // The viewport is the whole surface and the pitch its width: column 10 of
  // a row would land in the next row, row 8 in the guard bytes.
  Open2(10, 8);
  // These end points lie exactly on right + 1 and bottom + 1, which clipping still accepts. The
  // pixels there have to be dropped when they are written.
  RDV_DrawLine(10, 8, 10, 8, 1);
  RDV_DrawLine(0, 8, 10, 8, 1);
  RDV_DrawLine(10, 0, 10, 8, 1);
  EXPECT_TRUE(Written(1).empty());
  RDV_DrawLine(-5, -5, 30, 30, 1);  // clipped to (0, 0) - (8, 8)
  Pixels diagonal;
  for (int k = 0; k < 8; ++k) diagonal.insert({k, k});
  EXPECT_EQ(Written(1), diagonal);
}

TEST_F(SoftLines, HugeAndNonFiniteEndPoints) {
  Open2(16, 16);
  // The end points are far beyond the range of an int, so clipping has to happen before
  // conversion. What remains is row 8 across 16 columns.
  EXPECT_EQ(RDV_DrawLine(-1e30f, 8, 1e30f, 8, 1), RDV_OK);
  EXPECT_EQ(Written(1).size(), 16u);
  surface->Fill(0);
  // A line with a NaN or infinite end point is ignored and reports success, whereas a polygon with
  // such a vertex is refused.
  EXPECT_EQ(RDV_DrawLine(NAN, 1, 5, 5, 1), RDV_OK);
  EXPECT_EQ(RDV_DrawLine(1, 1, 5, INFINITY, 1), RDV_OK);
  EXPECT_TRUE(Written(1).empty());
}

TEST_F(SoftLines, OutlineTriangleIsClosedFromTheLastVertexToTheFirst) {
  Open2(16, 16);
  // Three lines are drawn, the last from (7,4) back to (1,1). The colour 0x305 is written as 5.
  EXPECT_EQ(Poly(RDV_KIND_OUTLINE, 0x305, {{1, 1}, {1, 7}, {7, 4}}), RDV_OK);
  Pixels expected;
  for (int y = 1; y <= 7; ++y) expected.insert({1, y});
  for (auto p : {std::pair{2, 7}, {3, 6}, {4, 6}, {5, 5}, {6, 5}, {7, 4}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}})
    expected.insert(p);
  EXPECT_EQ(Written(5), expected);
  // A two-vertex outline is the line drawn there and back.
  surface->Fill(0);
  EXPECT_EQ(Poly(RDV_KIND_OUTLINE, 2, {{0, 15}, {15, 0}}), RDV_OK);
  // One pixel in each of 16 columns shows that the way back hits the same pixels as the way there.
  EXPECT_EQ(Written(2).size(), 16u);
}

// The scene is built by hand because Open would begin it at once, and the static span is added
// before that.
TEST_F(SoftLines, LinesIgnoreTheCoverageOfSceneModeOne) {
  width = height = 16;
  surface = std::make_unique<FakeSurface>(16, 16);
  ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
  int32_t index;
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  ViewportDesc desc{nullptr, 0, 1};
  ASSERT_EQ(RDV_SetViewport(0, surface.get(), &desc), RDV_OK);
  ASSERT_EQ(RDV_AddStaticSpan(0, 3, 0, 16), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 1), RDV_OK);
  EXPECT_EQ(Poly(kFlat, 2, {{0, 0}, {0, 16}, {16, 16}, {16, 0}}), RDV_OK);
  EXPECT_EQ(surface->At(5, 3), 0) << "polygons respect the static span";
  // The line is drawn along the row that the polygon had to leave alone, and it must fill all 16
  // columns of it.
  RDV_DrawLine(0, 3, 15, 3, 1);
  EXPECT_EQ(Written(1).size(), 16u);
}

}  // namespace
}  // namespace softtest
