// Lines and points of the rasterizer core: which pixels a line lights along
// its major axis, its end point, clipping, and its colours and texels.
#include <set>

#include "raster_fixture.h"

namespace raster_test {
namespace {

// Gathers every non-zero pixel. It relies on the target starting at 0, so a line drawn in black
// would go unseen. Being a set, it shows neither drawing order nor a pixel drawn twice.
std::set<std::pair<int, int>> Lit(const Target& t) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (t.At(x, y) != 0) s.insert({x, y});
  return s;
}

using Pixels = std::set<std::pair<int, int>>;

// In the case (1,1) to (6,4), y grows 0.6 per column: 1, 1.6, 2.2, 2.8, 3.4 round to 1, 2, 2, 3,
// 3, and column 6 is left out because the last pixel is off.
TEST(Lines, PixelsAlongTheMajorAxis) {
  struct Case {
    float x0, y0, x1, y1;
    bool last;
    Pixels pixels;
  } cases[] = {
      {2, 5, 8, 5, false, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
      {2, 5, 8, 5, true, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}},
      {8, 5, 2, 5, false, {{8, 5}, {7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}}},  // drawn from its start
      {3, 1, 3, 4, false, {{3, 1}, {3, 2}, {3, 3}}},
      {1, 1, 6, 4, false, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}}},  // x-major: y rounded per column
      {1, 1, 3, 6, true, {{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}}},  // y-major: x rounded per row
      {2.4f, 3.6f, 5.4f, 3.6f, false, {{2, 4}, {3, 4}, {4, 4}}},  // ends rounded to the nearest pixel
      {4, 4, 4, 4, false, {}},
      {4, 4, 4, 4, true, {{4, 4}}},
  };
  for (const Case& c : cases) {
    // A fresh target for each case, so pixels of an earlier line cannot count for this one.
    Target t;
    RasterState s;
    s.drawLastPixel = c.last;
    t.r.SetState(s);
    t.r.DrawLine(V(c.x0, c.y0), V(c.x1, c.y1));
    EXPECT_EQ(Lit(t), c.pixels) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " last " << c.last;
  }
}

TEST(Lines, ClippedToTheClipRectangle) {
  Target t;
  // Right and bottom are exclusive: columns 4 to 8 and rows 2 to 11 may be lit.
  t.r.SetClip(ClipRect{4, 2, 9, 12});
  t.r.DrawLine(V(-1000, 5), V(1000, 5));
  // These ends exceed a 32-bit int, so converting them before clipping would overflow.
  t.r.DrawLine(V(6, -3e9f), V(6, 3e9f));
  Pixels expected;
  for (int x = 4; x < 9; ++x) expected.insert({x, 5});
  for (int y = 2; y < 12; ++y) expected.insert({6, y});
  EXPECT_EQ(Lit(t), expected);
}

TEST(Lines, ColoursAndTexelsAlongTheLine) {
  for (bool general : {false, true}) {
    Target t;
    t.r.ForceGeneralPipeline(general);
    RasterState s;
    // Needed for the checks at x = 15, the end pixel of both 16-pixel lines.
    s.drawLastPixel = true;
    t.r.SetState(s);
    t.r.DrawLine(V(0, 0, 0xFFFF0000u), V(15, 0, 0xFF0000FFu));
    EXPECT_EQ(t.At(0, 0), Rgb565(255, 0, 0));
    // A third of the way, 5 of 15 steps: red 255 - 85 = 170, blue 85.
    EXPECT_EQ(t.At(5, 0), Rgb565(170, 0, 85));
    EXPECT_EQ(t.At(15, 0), Rgb565(0, 0, 255));
    s.shade = Shade::kFlat;
    t.r.SetState(s);
    t.r.DrawLine(V(0, 1, 0xFF00FF00u), V(15, 1, 0xFF0000FFu));
    EXPECT_EQ(t.At(15, 1), Rgb565(0, 255, 0));

    // A textured diagonal: a 4-texel row over 16 pixels, with perspective.
    std::vector<uint8_t> texels = {0, 1, 2, 3};
    uint8_t pal[256][4] = {};
    // Gives reds 63, 127, 191 and 255, which stay distinct in 5 bits (7, 15, 23, 31).
    for (int i = 0; i < 4; ++i) pal[i][0] = uint8_t(64 * i + 63);
    Texture tex;
    tex.texels = texels.data();
    tex.pitch = tex.width = 4;
    tex.height = 1;
    tex.SetPalette(pal);
    s = RasterState{};
    s.texture = &tex;
    s.perspective = true;
    t.r.SetState(s);
    t.r.DrawLine(V(0, 2, 0xFFFFFFFFu, 0, 0), V(16, 14, 0xFFFFFFFFu, 1, 0));
    for (int x = 0; x < 16; ++x) {
      // The exact row is 2 + 0.75x, and adding 8 before dividing by 16 rounds halves up: x = 2
      // gives 3.5, so row 4.
      const int y = 2 + (x * 12 + 8) / 16;
      EXPECT_EQ(t.At(x, y), Rgb565(uint8_t(64 * (x / 4) + 63), 0, 0)) << x;
    }
  }
}

TEST(Points, NearestPixel) {
  struct Case {
    float x, y;
    int px, py;
  } cases[] = {{3, 4, 3, 4}, {2.5f, 4.49f, 3, 4}, {2.49f, 4.5f, 2, 5}, {15.4f, 0.0f, 15, 0}};
  // Halves round up: 2.5 lights column 3, while 2.49 stays in column 2.
  for (const Case& c : cases) {
    Target t;
    t.r.DrawPoint(V(c.x, c.y, 0xFFFFFFFFu));
    EXPECT_EQ(Lit(t), (Pixels{{c.px, c.py}})) << c.x << "," << c.y;
  }
  Target t;
  t.r.DrawPoint(V(15.6f, 3));  // rounds to column 16, outside
  t.r.DrawPoint(V(-0.6f, 3));
  EXPECT_TRUE(Lit(t).empty());
}

}  // namespace
}  // namespace raster_test
