// Polygon recording byte for byte: the vertex copy, the fan and line records,
// the texture-handle state on change, clipping, the vertex conversion, the
// polygon refusals and every row of the render-state table.
#include <cmath>

#include "d3d_exec.h"
#include "exec3d_fixture.h"

namespace exec3dtest {
namespace {

using PolyTest = Exec3dTest;

constexpr uint32_t kFlat = RDV_KIND_FLAT, kTextured = RDV_KIND_TEXTURED, kOutline = RDV_KIND_OUTLINE;

// Expected fan of a quad whose first vertex lies in slot v. The ring is walked backwards from its
// last vertex: (v, v+3, v+2), then (v, v+2, v+1), so v = 3 gives 3, 6, 5 and 3, 5, 4. Both
// triangles share one header, and the word after the indices is 0 in the first and 0x1F in the
// second.
Bytes QuadFan(uint16_t v) {
  Bytes b;
  b.Op(3, 8, 2).Word(v).Word(v + 3).Word(v + 2).Word(0).Word(v).Word(v + 2).Word(v + 1).Word(0x1F);
  return b;
}

// The size is 20 bytes for the vertex copy, 4 for the fan's header and two triangles of 8. The
// expected bytes contain neither the opening states nor the exit, so Recorded() yields just what
// the test itself added.
TEST_F(PolyTest, AFlatQuadInsideTheViewportIsFortyBytes) {
  OpenScene();
  ASSERT_EQ(Polygon(kFlat, 0, {{10, 10}, {10, 50}, {50, 50}, {50, 10}}), RDV_OK);
  Bytes expected = Bytes().Copy(0, 4);
  expected.Append(QuadFan(0));
  const std::vector<uint8_t> recorded = Recorded();
  EXPECT_EQ(recorded.size(), 40u);
  EXPECT_EQ(Hex(recorded), Hex(expected.data));
  EXPECT_EQ(LastExecution().data.dwVertexCount, 4u);
}

// The flat triangle goes first so that the quad starts at slot 3; copies or indices that ignored
// the base would otherwise pass. The state record has to stand before the fan, or the quad would
// be drawn with the old handle.
TEST_F(PolyTest, ATexturedQuadWithANewTextureIsFiftyTwoBytes) {
  OpenScene();
  const int32_t texture = MakeTexture(32, 32);
  ASSERT_EQ(Polygon(kFlat, 0, {{0, 0}, {0, 5}, {5, 5}}), RDV_OK);  // slots 0..2
  ASSERT_EQ(Polygon(kTextured, texture, {{10, 10}, {10, 50}, {50, 50}, {50, 10}}), RDV_OK);
  const uint32_t handle = world.textures.back()->handle;
  Bytes expected;
  expected.Copy(0, 3).Op(3, 8, 1).Word(0).Word(2).Word(1).Word(0);
  expected.Copy(3, 4).States({{1, handle}});
  expected.Append(QuadFan(3));
  EXPECT_EQ(Hex(Recorded()), Hex(expected.data));
}

// With z = 2 and a maximum depth of 4, z / 4 and 1 / z are both 0.5, so the first vertex can't
// tell the two formulas apart. The others can: z = 8 gives rhw 0.125, and z = 5 gives sz 1.25 and
// rhw 0.2. The 1.25 also shows that sz isn't clamped to 1.
TEST_F(PolyTest, VerticesAreConvertedToTransformedAndLitVertices) {
  InitOrFail();
  // The palette has to be set before MakeTexture; creation without one returns RDV_ERR_NO_PALETTE.
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  viewport = MakeViewport(nullptr, 4.0f);
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  const int32_t texture = MakeTexture(100, 60);  // surface 100 x 60: scales 1
  RDV_StartDrawPoly(kTextured, texture, 0, 0, 1, nullptr);
  RDV_AddVertex(10, 20, 2, 50, 30, 0xAABBCCDD, 0x11223344);
  RDV_AddVertex(10, 60, 2, 50, 60, 0, 0);
  RDV_AddVertex(90, 60, 8, 100, 60, 0, 0);
  ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  RDV_AddVertex(1, 2, 5, 7, 7, 0x01020304, 0x05060708);
  RDV_AddVertex(1, 9, 5, 7, 7, 0, 0);
  RDV_AddVertex(9, 9, 5, 7, 7, 0, 0);
  ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  const D3DTLVERTEX t = VertexAt(LastExecution(), 0);
  EXPECT_EQ(t.sx, 10.0f);
  EXPECT_EQ(t.sy, 20.0f);
  EXPECT_EQ(t.sz, 0.5f) << "z over the viewport's maximum depth";
  EXPECT_EQ(t.rhw, 0.5f);
  EXPECT_EQ(t.color, 0xAABBCCDDu);
  EXPECT_EQ(t.specular, 0x11223344u);
  EXPECT_FLOAT_EQ(t.tu, 0.5f) << "u over the client's width";
  EXPECT_FLOAT_EQ(t.tv, 0.5f);
  EXPECT_FLOAT_EQ(VertexAt(LastExecution(), 2).tu, 1.0f);
  EXPECT_EQ(VertexAt(LastExecution(), 2).rhw, 0.125f);
  const D3DTLVERTEX f = VertexAt(LastExecution(), 3);
  EXPECT_EQ(f.sz, 1.25f);
  EXPECT_EQ(f.rhw, 0.2f);
  EXPECT_EQ(f.color, 0x01020304u);
  EXPECT_EQ(f.specular, 0x05060708u);
}

TEST_F(PolyTest, TextureCoordinatesFollowTheClientSizeWhateverTheSurfaceSize) {
  world.hardware.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_POW2;
  OpenScene();
  const int32_t texture = MakeTexture(100, 60);  // surface 64 x 32
  ASSERT_EQ(Polygon(kTextured, texture, {{10, 10}, {10, 50}, {50, 50}}), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  // Dividing by the surface size would give 10 / 64 and 50 / 32. The client's image is stretched
  // over the whole surface, so fractions of the client size still reach the right texels.
  const D3DTLVERTEX v = VertexAt(LastExecution(), 1);  // u = 10, v = 50
  EXPECT_NEAR(v.tu, 10.0f / 100, 1e-6);
  EXPECT_NEAR(v.tv, 50.0f / 60, 1e-6);
}

// n vertices give n - 1 lines of 4 bytes and none from the last vertex back to the first: 20 + 4 +
// 3 * 4 = 36 bytes. A single vertex still leaves its copy and a line header with count 0, 24
// bytes.
TEST_F(PolyTest, OutlinesAreOpenLineStrips) {
  OpenScene();
  ASSERT_EQ(Polygon(kOutline, 0, {{10, 10}, {10, 50}, {50, 50}, {50, 10}}), RDV_OK);
  ASSERT_EQ(Polygon(kOutline, 0, {{5, 5}}), RDV_OK);
  Bytes expected;
  expected.Copy(0, 4).Op(2, 4, 3).Word(0).Word(1).Word(1).Word(2).Word(2).Word(3);
  expected.Copy(4, 1).Op(2, 4, 0);
  const std::vector<uint8_t> recorded = Recorded();
  EXPECT_EQ(recorded.size(), 36u + 24u);
  EXPECT_EQ(Hex(recorded), Hex(expected.data));
}

// The outline must not disturb the remembered texture, or a's handle would be recorded again after
// it. Going from b to a flat polygon counts as a change too, and records handle 0 once.
TEST_F(PolyTest, TheTextureHandleIsRecordedOnlyWhenTheTextureChanges) {
  OpenScene();
  const int32_t a = MakeTexture(16, 16), b = MakeTexture(16, 16);
  // One creation adds two textures, system memory first, so the list ends with a's system, a's
  // video, b's system and b's video texture.
  const uint32_t ha = world.textures[world.textures.size() - 3]->handle;  // a's video texture
  const uint32_t hb = world.textures.back()->handle;
  const std::initializer_list<std::pair<float, float>> tri = {{1, 1}, {1, 9}, {9, 9}};
  Polygon(kTextured, a, tri);
  Polygon(kTextured, a, tri);
  Polygon(kOutline, 0, tri);  // draws with the handle in force, changes nothing
  Polygon(kTextured, a, tri);
  Polygon(kTextured, b, tri);
  Polygon(kFlat, 0, tri);
  Polygon(kFlat, 0, tri);
  std::vector<uint8_t> recorded = Recorded();
  std::vector<uint32_t> handles;
  // Walks the records by their headers: an opcode byte, an entry size byte and a little-endian
  // 16-bit count, then size * count bytes. In a state record (opcode 8) the state number fills
  // bytes 4 to 7 and its value bytes 8 to 11. The shortest records here are 12 bytes long, so the
  // loop bound doesn't skip the last one.
  for (size_t i = 0; i + 12 <= recorded.size();) {
    const uint8_t op = recorded[i], size = recorded[i + 1];
    const uint16_t count = uint16_t(recorded[i + 2] | recorded[i + 3] << 8);
    if (op == 8) handles.push_back(recorded[i + 8] | recorded[i + 9] << 8 | recorded[i + 10] << 16 | recorded[i + 11] << 24);
    i += 4 + size_t(size) * count;
  }
  EXPECT_EQ(handles, (std::vector<uint32_t>{ha, hb, 0}));
  EXPECT_EQ(world.Calls("Texture::GetHandle"), 4) << "asked for every textured polygon";
}

// The edge (0, 50) -> (50, 20) meets x = 10 at t = 0.2, y = 44; the edge (50, 80) -> (0, 50) meets
// it at t = 0.8, y = 56. A clipping pass goes edge by edge and emits the cut, then the edge's end
// if that is inside, so a pass turns the ring by one. Starting with the first edge's cut therefore
// shows that one pass ran; a second would put (50, 20) first.
TEST_F(PolyTest, ATriangleCrossingTheLeftEdgeIsClippedAgainstThatEdgeOnly) {
  InitOrFail();
  RECT rect{10, 10, 99, 99};
  viewport = MakeViewport(&rect);
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  RDV_AddVertex(0, 50, 2, 0, 0, 0xA, 0xA0);
  RDV_AddVertex(50, 20, 2, 0, 0, 0xB, 0xB0);
  RDV_AddVertex(50, 80, 2, 0, 0, 0xC, 0xC0);
  ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  const Execution& e = LastExecution();
  ASSERT_EQ(e.data.dwVertexCount, 4u);
  const struct {
    float x, y;
    uint32_t colour, specular;
  } expected[] = {{10, 44, 0xA, 0xA0}, {50, 20, 0xB, 0xB0}, {50, 80, 0xC, 0xC0}, {10, 56, 0xC, 0xC0}};
  for (uint32_t i = 0; i < 4; ++i) {
    const D3DTLVERTEX v = VertexAt(e, i);
    EXPECT_FLOAT_EQ(v.sx, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v.sy, expected[i].y) << i;
    EXPECT_EQ(v.color, expected[i].colour) << i << ": colours come from the edge's start";
    EXPECT_EQ(v.specular, expected[i].specular) << i;
    EXPECT_FLOAT_EQ(v.rhw, 0.5f);
  }
}

// At the cut w = 0.625 and u / z = 8, so u = 12.8 and tu = 0.2. Interpolating linearly on the
// screen would give u = 32 and tu = 0.5, and a z of 2.5 instead of 1.6.
TEST_F(PolyTest, ClippingInterpolatesDepthAndTexturePerspectiveCorrectly) {
  InitOrFail();
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  RECT rect{0, 0, 99, 99};
  viewport = MakeViewport(&rect);
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  const int32_t texture = MakeTexture(64, 64);
  RDV_StartDrawPoly(kTextured, texture, 0, 0, 1, nullptr);
  RDV_AddVertex(50, 10, 1, 0, 0, 0, 0);
  RDV_AddVertex(50, 60, 1, 0, 64, 0, 0);
  RDV_AddVertex(150, 60, 4, 64, 64, 0, 0);  // beyond the right edge at x = 100
  ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  const Execution& e = LastExecution();
  ASSERT_EQ(e.data.dwVertexCount, 4u);
  // The edge (50, 60, z 1) -> (150, 60, z 4) meets x = 100 at t = 0.5:
  // w = 1 + (0.25 - 1) t, u/z = 0 + (16 - 0) t, so u = (u/z) / w.
  const D3DTLVERTEX cut = VertexAt(e, 1);  // the ring after the pass: (50, 60), cut, cut, (50, 10)
  const float t = 0.5f, w = 1.0f + (0.25f - 1.0f) * t;
  EXPECT_FLOAT_EQ(cut.sx, 100.0f);
  EXPECT_FLOAT_EQ(cut.rhw, w);
  EXPECT_FLOAT_EQ(cut.tu, (16.0f * t) / w / 64.0f);
  EXPECT_FLOAT_EQ(cut.sz, 1.0f / w);
}

// A polygon with nothing left after clipping counts as a success and leaves no bytes, neither a
// vertex copy nor a record with count 0.
TEST_F(PolyTest, PolygonsWhollyOutsideAreDroppedWithZero) {
  OpenScene();
  EXPECT_EQ(Polygon(kFlat, 0, {{10, 500}, {10, 600}, {50, 600}}), RDV_OK);     // below
  EXPECT_EQ(Polygon(kFlat, 0, {{-30, 10}, {-20, 50}, {-10, 10}}), RDV_OK);    // left
  EXPECT_EQ(Polygon(kOutline, 0, {{700, 10}, {800, 50}}), RDV_OK);           // right
  EXPECT_TRUE(Recorded().empty());
}

// A side of the rectangle can add at most one vertex to a convex polygon, so 18 can grow to 18 + 4
// = 22. The radii 420 and 300 exceed the half sizes 320 and 240, so each of the four sides has
// something to cut.
TEST_F(PolyTest, ALargePolygonClippedOnAllFourSidesFitsThePool) {
  OpenScene();
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  for (int i = 0; i < 18; ++i) {  // an 18-gon around the viewport's centre, reaching past every edge
    const double a = 2 * M_PI * i / 18;
    RDV_AddVertex(float(320 + 420 * std::cos(a)), float(240 - 300 * std::sin(a)), 2, 0, 0, 0, 0);
  }
  ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  const Execution& e = LastExecution();
  // Without this bound the loop below would pass on an execution that holds no vertices.
  ASSERT_GE(e.data.dwVertexCount, 3u);
  EXPECT_LE(e.data.dwVertexCount, 22u);
  for (uint32_t i = 0; i < e.data.dwVertexCount; ++i) {
    const D3DTLVERTEX v = VertexAt(e, i);
    EXPECT_TRUE(v.sx >= 0 && v.sx <= 640 && v.sy >= 0 && v.sy <= 480) << i << ": " << v.sx << "," << v.sy;
  }
}

TEST_F(PolyTest, RefusalsAndTheirCodes) {
  OpenScene();
  const int32_t texture = MakeTexture(8, 8);
  EXPECT_EQ(Polygon(kFlat, 0, {{1, 1}, {1, 9}}), RDV_ERR_TOO_FEW_VERTICES);
  RDV_StartDrawPoly(kOutline, 0, 0, 0, 1, nullptr);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_ERR_TOO_FEW_VERTICES) << "an outline without a vertex";
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_ERR_TOO_FEW_VERTICES) << "no polygon open";
  EXPECT_EQ(Polygon(kFlat | 1, 0, {{1, 1}, {1, 9}, {9, 9}}), RDV_ERR_LIGHTING);
  // More than 18 vertices are refused as the software driver refuses them.
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  // RDV_AddVertex accepts the nineteenth vertex; the count is judged in RDV_EndDrawPoly. Points on
  // a parabola keep the polygon convex.
  for (int i = 0; i < 19; ++i) EXPECT_EQ(RDV_AddVertex(float(i), float(i * i) / 20, 2, 0, 0, 0, 0), RDV_OK);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_ERR_FAILED);
  // A textured polygon must name a texture.
  EXPECT_EQ(RDV_StartDrawPoly(kTextured, 200, 0, 0, 1, nullptr), RDV_ERR_TEXTURE_INDEX);
  RDV_AddVertex(1, 1, 2, 0, 0, 0, 0);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_OK) << "its start said why";
  EXPECT_EQ(RDV_StartDrawPoly(kTextured, -1, 0, 0, 1, nullptr), RDV_ERR_TEXTURE_INDEX);
  EXPECT_EQ(RDV_StartDrawPoly(kTextured, texture + 1, 0, 0, 1, nullptr), RDV_ERR_FAILED) << "a free slot";
  EXPECT_TRUE(Recorded().empty());
}

// A fan of 18 vertices has 16 triangles: 20 bytes of copy, 4 of header and 16 * 8, which is 152.
TEST_F(PolyTest, EighteenVerticesAreDrawn) {
  OpenScene();
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  for (int i = 0; i < 18; ++i) RDV_AddVertex(float(i), float(i * i) / 20, 2, 0, 0, 0, 0);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_OK);
  EXPECT_EQ(Recorded().size(), 24u + 8 * 16);
}

// The mask's fields are ceilings, not bits to keep: lighting in the low two bits, the kind in the
// top two. Under 0x71FF, with 01 on top, a textured polygon becomes flat, where a bitwise and
// would turn it into an outline. The flat triangles record no handle, because no texture is in
// force when the scene starts.
TEST_F(PolyTest, TheRenderMaskDecidesKindAndLighting) {
  OpenScene();
  const int32_t texture = MakeTexture(8, 8);
  RDV_SetRenderMask(0xF1FC);  // lighting capped to 0
  EXPECT_EQ(Polygon(kFlat | 3, 0, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK) << "drawn without lighting";
  RDV_SetRenderMask(0x71FF);  // kind at most flat: textured polygons become flat
  EXPECT_EQ(Polygon(kTextured, texture, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK);
  RDV_SetRenderMask(0x31FF);  // kind 0: outlines
  EXPECT_EQ(Polygon(kTextured, texture, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK);
  RDV_SetRenderMask(0xF1FF);
  EXPECT_EQ(Polygon(RDV_KIND_UNUSED, texture, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK) << "kind 3 is textured";
  int16_t mask = 0;
  RDV_GetRenderMask(&mask);
  EXPECT_EQ(uint16_t(mask), 0xF1FF);
  Bytes expected;
  expected.Copy(0, 3).Op(3, 8, 1).Word(0).Word(2).Word(1).Word(0);
  expected.Copy(3, 3).Op(3, 8, 1).Word(3).Word(5).Word(4).Word(0);
  expected.Copy(6, 3).Op(2, 4, 2).Word(6).Word(7).Word(7).Word(8);
  expected.Copy(9, 3).States({{1, world.textures.back()->handle}}).Op(3, 8, 1).Word(9).Word(11).Word(10).Word(0);
  EXPECT_EQ(Hex(Recorded()), Hex(expected.data));
}

// A state and value for RDV_SetRenderState, and the device states the call must record, in order.
// An empty list means that the call succeeds and leaves no bytes, not even a header.
struct StateRow {
  uint32_t state, value;
  std::vector<std::pair<uint32_t, uint32_t>> records;
};

class RenderStateTest : public Exec3dTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(RenderStateTest, RecordsTheTableRow) {
  OpenScene();
  const StateRow& row = GetParam();
  ASSERT_EQ(RDV_SetRenderState(row.state, row.value), RDV_OK);
  Bytes expected;
  if (!row.records.empty()) {
    expected.Op(8, 8, uint16_t(row.records.size()));
    for (auto [s, v] : row.records) expected.Dword(s).Dword(v);
  }
  EXPECT_EQ(Hex(Recorded()), Hex(expected.data));
}

// State 2 records the value plus one, held to 8; 0xFFFFFFFF giving 8 and not 0 shows that the
// limit applies before the addition can wrap. State 3 sets states 19 and 20 even when it records 0
// for 27. State 9 yields 2 for exactly 1, and 1 for both 0 and 2. State 11 gives handle 0 here
// because no polygon has named a texture yet. States 12 and 1000 are accepted and ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderStateTest,
    ::testing::Values(StateRow{0, 1, {{7, 1}}}, StateRow{1, 0, {{14, 0}}}, StateRow{2, 0, {{23, 1}}},
                      StateRow{2, 3, {{23, 4}}}, StateRow{2, 6, {{23, 7}}}, StateRow{2, 7, {{23, 8}}},
                      StateRow{2, 9, {{23, 8}}}, StateRow{2, 0xFFFFFFFF, {{23, 8}}},
                      StateRow{3, 1, {{27, 1}, {19, 5}, {20, 6}}}, StateRow{3, 0, {{27, 0}, {19, 5}, {20, 6}}},
                      StateRow{4, 1, {{28, 1}, {35, 0}}}, StateRow{5, 0x00FF8040, {{34, 0x00FF8040}}},
                      StateRow{6, 2, {{2, 2}}}, StateRow{7, 2, {{9, 2}}}, StateRow{8, 1, {{29, 1}}},
                      StateRow{9, 1, {{17, 2}, {18, 2}}}, StateRow{9, 0, {{17, 1}, {18, 1}}},
                      StateRow{9, 2, {{17, 1}, {18, 1}}}, StateRow{10, 1, {{26, 1}}},
                      StateRow{11, 0xFFFFFFFF, {{1, 0}}}, StateRow{11, 0, {{1, 0}}}, StateRow{12, 0, {}},
                      StateRow{1000, 1, {}}));

// Without the linear capability the value 1 records the same pair as the value 0 does in the
// table, and the caller still gets RDV_OK.
TEST_F(PolyTest, LinearFilteringNeedsTheDevicesCapability) {
  world.hardware.dpcTriCaps.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST;
  OpenScene();
  ASSERT_EQ(RDV_SetRenderState(9, 1), RDV_OK);
  EXPECT_EQ(Hex(Recorded()), Hex(Bytes().States({{17, 1}, {18, 1}}).data));
}

// The value given to state 11 isn't a texture index: 0 picks the last polygon's texture, whatever
// its slot, and a value that is negative as a signed number records handle 0.
TEST_F(PolyTest, TheTextureHandleStateTakesTheLastPolygonsTexture) {
  OpenScene();
  const int32_t texture = MakeTexture(8, 8);
  ASSERT_EQ(Polygon(kTextured, texture, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK);
  ASSERT_EQ(RDV_SetRenderState(11, 0), RDV_OK);
  ASSERT_EQ(RDV_SetRenderState(11, 0x80000000u), RDV_OK);  // negative: no texture
  ASSERT_EQ(Polygon(kTextured, texture, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK);
  const uint32_t handle = world.textures.back()->handle;
  Bytes expected;
  expected.Copy(0, 3).States({{1, handle}}).Op(3, 8, 1).Word(0).Word(2).Word(1).Word(0);
  expected.States({{1, handle}}).States({{1, 0}});
  expected.Copy(3, 3).Op(3, 8, 1).Word(3).Word(5).Word(4).Word(0);  // state 11 left the last index alone
  EXPECT_EQ(Hex(Recorded()), Hex(expected.data));
}

// ExpectFatal runs its call in a child process, so the scene here stays open for the second check.
// The report names the module whose call failed: d3d_poly for the polygon, d3d_scene for state 11,
// which asks for the handle again instead of reusing the polygon's.
TEST_F(PolyTest, AFailingTextureHandleIsFatal) {
  OpenScene();
  const int32_t texture = MakeTexture(8, 8);
  world.Fail("Texture::GetHandle", D3DERR_TEXTURE_GETSURF_FAILED);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { Polygon(kTextured, texture, {{1, 1}, {1, 9}, {9, 9}}); }), "",
                            "d3d_poly", "D3DERR_TEXTURE_GETSURF_FAILED"));
  world.Fail("Texture::GetHandle", D3DERR_TEXTURE_GETSURF_FAILED, 1);  // the polygon's call succeeds
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] {
                              Polygon(kTextured, texture, {{1, 1}, {1, 9}, {9, 9}});
                              RDV_SetRenderState(11, 1);
                            }),
                            "", "d3d_scene", "D3DERR_TEXTURE_GETSURF_FAILED"));
}

}  // namespace
}  // namespace exec3dtest
