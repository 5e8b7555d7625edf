// Polygons go to the DrawPrimitive device at once: one call per polygon, a
// triangle fan after the texture-handle state for flat and textured
// polygons, an open line strip for outlines; a ring clipped to more
// vertices than the driver's array holds goes in several calls with the
// same triangles and lines.
#include <cmath>
#include <map>

#include "dp_internal.h"
#include "prim3d_fixture.h"

namespace prim3dtest {
namespace {

using Prim3dPoly = Prim3dTest;

TEST_F(Prim3dPoly, AFlatQuadIsOneFanOfItsVerticesAfterHandleZero) {
  OpenScene();
  Forget();
  ASSERT_EQ(Polygon(RDV_KIND_FLAT, 7, {{10, 10}, {10, 30}, {40, 30}, {40, 10}}, 4.0f), RDV_OK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"state 1=0", "fan 4"})) << "drawn before RDV_EndDrawPoly returned";
  const Primitive p = Drawn().at(0);
  EXPECT_EQ(p.type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(p.vertexType, D3DVT_TLVERTEX);
  EXPECT_EQ(p.flags, DWORD(D3DDP_WAIT | D3DDP_DONOTCLIP));
  const float xs[] = {10, 10, 40, 40}, ys[] = {10, 30, 30, 10};
  for (int i = 0; i < 4; ++i) {
    const D3DTLVERTEX& v = p.vertices[size_t(i)];
    EXPECT_EQ(v.sx, xs[i]);
    EXPECT_EQ(v.sy, ys[i]);
    EXPECT_FLOAT_EQ(v.sz, 4.0f) << "z over the viewport's maximum depth (1)";
    EXPECT_FLOAT_EQ(v.rhw, 0.25f);
    EXPECT_EQ(v.color, 0xFF000001u + uint32_t(i));
    EXPECT_EQ(v.specular, 0x00112233u);
    EXPECT_EQ(v.tu, 0.0f);
    EXPECT_EQ(v.tv, 0.0f);
  }
}

TEST_F(Prim3dPoly, ATexturedPolygonHasItsHandleAndCoordinatesOverTheTextureSize) {
  OpenScene();
  const int32_t t = MakeTexture(16, 8);
  Forget();
  ASSERT_EQ(Polygon(RDV_KIND_TEXTURED, t, {{0, 0}, {0, 8}, {16, 8}}), RDV_OK);  // u, v = x, y
  EXPECT_EQ(Calls(), (std::vector<std::string>{"state 1=" + HandleOf(t), "fan 3"}));
  const Primitive p = Drawn().at(0);
  EXPECT_FLOAT_EQ(p.vertices[2].tu, 1.0f);
  EXPECT_FLOAT_EQ(p.vertices[2].tv, 1.0f);
  EXPECT_FLOAT_EQ(p.vertices[1].tu, 0.0f);
  EXPECT_FLOAT_EQ(p.vertices[1].rhw, 0.5f);
  EXPECT_EQ(world.Calls("Texture::GetHandle"), 1) << "taken on the texture device";
}

// Every flat or textured polygon sets its handle, the same one twice in a
// row as well; outlines draw with the handle in force.
TEST_F(Prim3dPoly, TheTextureHandleIsSetBeforeEveryFlatAndTexturedPolygon) {
  OpenScene();
  const int32_t a = MakeTexture(8, 8), b = MakeTexture(8, 8);
  const std::string ha = HandleOf(a), hb = HandleOf(b);
  Forget();
  const std::initializer_list<std::pair<float, float>> tri = {{1, 1}, {1, 9}, {9, 9}};
  ASSERT_EQ(Polygon(RDV_KIND_TEXTURED, a, tri), RDV_OK);
  ASSERT_EQ(Polygon(RDV_KIND_TEXTURED, a, tri), RDV_OK);
  ASSERT_EQ(Polygon(RDV_KIND_FLAT, a, tri), RDV_OK);
  ASSERT_EQ(Polygon(RDV_KIND_OUTLINE, 3, tri), RDV_OK);
  ASSERT_EQ(Polygon(RDV_KIND_UNUSED, b, tri), RDV_OK);  // kind 3 is drawn textured
  EXPECT_EQ(Calls(), (std::vector<std::string>{"state 1=" + ha, "fan 3", "state 1=" + ha, "fan 3", "state 1=0",
                                               "fan 3", "strip 3", "state 1=" + hb, "fan 3"}));
}

TEST_F(Prim3dPoly, AnOutlineIsAnOpenLineStrip) {
  OpenScene();
  Forget();
  ASSERT_EQ(Polygon(RDV_KIND_OUTLINE, 1, {{5, 5}, {5, 20}, {20, 20}, {20, 5}}), RDV_OK);
  ASSERT_EQ(Polygon(RDV_KIND_OUTLINE, 1, {{7, 7}}), RDV_OK);
  const std::vector<Primitive> drawn = Drawn();
  ASSERT_EQ(Calls(), (std::vector<std::string>{"strip 4", "strip 1"}));
  EXPECT_EQ(drawn[0].type, D3DPT_LINESTRIP);
  EXPECT_EQ(drawn[0].flags, DWORD(D3DDP_WAIT | D3DDP_DONOTCLIP));
  EXPECT_EQ(drawn[0].vertices.back().sx, 20.0f) << "ends at the last vertex, not joined to the first";
  EXPECT_EQ(drawn[0].vertices.back().sy, 5.0f);
}

TEST_F(Prim3dPoly, WhatIsNotDrawn) {
  OpenScene();
  Forget();
  const struct {
    const char* name;
    uint32_t mode;
    std::initializer_list<std::pair<float, float>> points;
    int32_t result;
  } cases[] = {
      {"two vertices", RDV_KIND_FLAT, {{1, 1}, {5, 5}}, RDV_ERR_TOO_FEW_VERTICES},
      {"lighting", RDV_KIND_FLAT | 1, {{1, 1}, {1, 9}, {9, 9}}, RDV_ERR_LIGHTING},
      {"below the viewport", RDV_KIND_FLAT, {{1, 500}, {1, 590}, {90, 590}}, RDV_OK},
      {"left of it", RDV_KIND_OUTLINE, {{-30, 1}, {-20, 9}}, RDV_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(Polygon(c.mode, 0, c.points), c.result) << c.name;
  EXPECT_EQ(Calls(), std::vector<std::string>{}) << "nothing reached the device";
}

// The ring of an 18-sided polygon clipped on all four sides of a small
// viewport, as the device receives it in pieces.
class Prim3dLargeRing : public Prim3dTest {
 protected:
  void DrawClipped(uint32_t kind) {
    InitOrFail();
    ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
    RECT rect{20, 16, 75, 63};
    viewport = MakeViewport(&rect);
    ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
    Forget();
    ASSERT_EQ(RDV_StartDrawPoly(kind, 0, 0, 0, 1, nullptr), RDV_OK);
    for (int i = 0; i < 18; ++i) {
      const double a = 2 * M_PI * i / 18 + 0.1;
      RDV_AddVertex(float(47.5 + 33.0 * std::cos(a)), float(39.5 + 29.0 * std::sin(a)), 1, 0, 0, 0xFF000000u + i, 0);
    }
    ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  }
  static bool Same(const D3DTLVERTEX& a, const D3DTLVERTEX& b) {
    return a.sx == b.sx && a.sy == b.sy && a.color == b.color;
  }
};

TEST_F(Prim3dLargeRing, IsDrawnAsFansAroundTheSameFirstVertexWithTheTrianglesOfOneFan) {
  DrawClipped(RDV_KIND_FLAT);
  const std::vector<Primitive> fans = Drawn();
  ASSERT_GE(fans.size(), 2u) << "the clipped ring has more than 10 vertices";
  EXPECT_EQ(Calls().front(), "state 1=0") << "one handle state for the polygon";
  EXPECT_EQ(world.device2.calls.size() - fans.size(), 6u + 1u) << "the opening states and that one";
  // The rim (every vertex but the centre) walked through the fans: each fan
  // starts where the last one ended, so the triangles are (0, k, k + 1) of one ring.
  std::vector<D3DTLVERTEX> rim;
  for (const Primitive& f : fans) {
    EXPECT_EQ(f.type, D3DPT_TRIANGLEFAN);
    ASSERT_GE(f.vertices.size(), 3u);
    EXPECT_LE(f.vertices.size(), size_t(d3d::kMaxPrimitiveVertices));
    EXPECT_TRUE(Same(f.vertices[0], fans[0].vertices[0])) << "the same centre";
    if (!rim.empty()) {
      EXPECT_TRUE(Same(f.vertices[1], rim.back())) << "continues at the last rim vertex";
    }
    rim.insert(rim.end(), f.vertices.begin() + (rim.empty() ? 1 : 2), f.vertices.end());
  }
  EXPECT_GT(rim.size() + 1, size_t(d3d::kMaxPrimitiveVertices));
  // All of the rim lies on the viewport's boundary or inside it.
  for (const D3DTLVERTEX& v : rim) {
    EXPECT_GE(v.sx, 20.0f);
    EXPECT_LE(v.sx, 76.0f);
    EXPECT_GE(v.sy, 16.0f);
    EXPECT_LE(v.sy, 64.0f);
  }
  // Each rim vertex appears once: no triangle is drawn twice.
  for (size_t i = 0; i + 1 < rim.size(); ++i) EXPECT_FALSE(Same(rim[i], rim[i + 1])) << i;
}

TEST_F(Prim3dLargeRing, AnOutlineIsDrawnAsStripsSharingTheirJoiningVertex) {
  DrawClipped(RDV_KIND_OUTLINE);
  const std::vector<Primitive> strips = Drawn();
  ASSERT_GE(strips.size(), 2u);
  size_t points = 0;
  for (size_t i = 0; i < strips.size(); ++i) {
    EXPECT_EQ(strips[i].type, D3DPT_LINESTRIP);
    EXPECT_LE(strips[i].vertices.size(), size_t(d3d::kMaxPrimitiveVertices));
    if (i > 0) {
      EXPECT_TRUE(Same(strips[i].vertices.front(), strips[i - 1].vertices.back()));
    }
    points += strips[i].vertices.size() - (i > 0 ? 1 : 0);
  }
  EXPECT_GT(points, size_t(d3d::kMaxPrimitiveVertices));
  EXPECT_EQ(Calls().front().rfind("strip", 0), 0u) << "no texture-handle state for outlines";
}

}  // namespace
}  // namespace prim3dtest
