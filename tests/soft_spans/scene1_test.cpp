// Scene mode 1 through the driver's exports: coverage between polygons,
// static spans, the background, deferred polygons and exhausted pools.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fake_ddraw.h"
#include "rdv.h"
#include "soft_static.h"

namespace {

constexpr uint8_t kFill = 0xEE;

// Texture coordinates of a quad: u = x * su + ou, v = y * sv + ov; z by the corner's x.
struct Map {
  float su = 1, ou = 0, sv = 1, ov = 0;
  float z0 = 1, z1 = 1;
};

struct Driver {
  fakedd::FakeSurface surface;
  int32_t viewport = -1;

  explicit Driver(int w = 160, int h = 40, int pitch = 176) : surface(w, h, pitch, kFill) {
    EXPECT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
    EXPECT_EQ(RDV_CreateViewport(&viewport), RDV_OK);
    ViewportDesc desc{nullptr, 0.0f, 1.0f};
    EXPECT_EQ(RDV_SetViewport(viewport, &surface, &desc), RDV_OK);
  }
  ~Driver() {
    RDV_DisableBackground(viewport);  // the setting outlives RDV_Release
    RDV_Release();
    EXPECT_TRUE(surface.GuardsIntact()) << "a write landed outside the surface";
  }

  // A quad with corners (x0, y0) and (x1, y1), counter-clockwise on the screen.
  int32_t Quad(uint32_t mode, int32_t value, float x0, float y0, float x1, float y1, Map m = {},
               const uint8_t* table = nullptr) {
    int32_t r = RDV_StartDrawPoly(mode, value, 0.0f, 0.0f, 1.0f, table);
    if (r != RDV_OK) return r;
    const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
    for (int i = 0; i < 4; ++i) {
      const float z = xs[i] == x0 ? m.z0 : m.z1;
      RDV_AddVertex(xs[i], ys[i], z, xs[i] * m.su + m.ou, ys[i] * m.sv + m.ov, 0, 0);
    }
    return RDV_EndDrawPoly();
  }
  uint8_t At(int x, int y) const { return surface.At(x, y); }
};

// A 16 x 16 texture whose texels are distinct, and a keyed one of one colour
// with a transparent hole.
struct Textures {
  std::vector<uint8_t> pattern = std::vector<uint8_t>(256);
  std::vector<uint8_t> solid5 = std::vector<uint8_t>(16, 5);
  std::vector<uint8_t> solid6 = std::vector<uint8_t>(16, 6);
  int32_t pat = -1, five = -1, six = -1;
  Textures() {
    for (int i = 0; i < 256; ++i) pattern[i] = static_cast<uint8_t>(i);
    TextureDesc d{16, 16, 0, pattern.data()};
    EXPECT_EQ(RDV_CreateTexture(&d, &pat), RDV_OK);
    TextureDesc k5{4, 4, 1, solid5.data()}, k6{4, 4, 1, solid6.data()};
    EXPECT_EQ(RDV_CreateTexture(&k5, &five), RDV_OK);
    EXPECT_EQ(RDV_CreateTexture(&k6, &six), RDV_OK);
  }
};

std::vector<uint8_t> Frame(const Driver& d) { return d.surface.Bytes(); }

}  // namespace

TEST(SceneMode1, LaterPolygonsDrawOnlyUncoveredPixels) {
  Driver d;
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 1, 0, 0, 100, 10), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 2, 50, 0, 150, 10), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 3, 20, 2, 140, 8), RDV_OK);  // wholly hidden
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 160; ++x) {
      const uint8_t want = x < 100 ? 1 : x < 150 ? 2 : kFill;
      ASSERT_EQ(d.At(x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(d.At(0, 10), kFill);
}

TEST(SceneMode1, StaticSpansAreNeverDrawnAndTheBackgroundFillsTheRest) {
  Driver d;
  for (int y = 0; y < 40; ++y) ASSERT_EQ(RDV_AddStaticSpan(d.viewport, y, 0, 160), RDV_OK);
  ASSERT_EQ(RDV_SetBackground(d.viewport, 9), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 1, 0, 0, 160, 40), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (uint8_t p : Frame(d)) ASSERT_EQ(p, kFill);

  // Clearing them gives the whole viewport back to the background.
  ASSERT_EQ(RDV_ClearStaticSpans(d.viewport), RDV_OK);
  ASSERT_EQ(RDV_AddStaticSpan(d.viewport, 3, 5, 10), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 1, 40, 0, 60, 40), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 176; ++x) {
      uint8_t want = x >= 160 ? kFill : (x >= 40 && x < 60) ? 1 : 9;
      if (y == 3 && x >= 5 && x < 15) want = kFill;
      ASSERT_EQ(d.At(x, y), want) << x << "," << y;
    }
  }

  // Without the background nothing else is written; mode 0 ignores static spans.
  d.surface.Fill(kFill);
  ASSERT_EQ(RDV_DisableBackground(d.viewport), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (uint8_t p : Frame(d)) ASSERT_EQ(p, kFill);
  ASSERT_EQ(RDV_BeginScene(d.viewport, 0), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 4, 0, 0, 20, 5), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(d.At(7, 3), 4);
}

TEST(StaticSpans, InitializeForgetsStaticSpansAndBackgrounds) {
  Driver d;
  ASSERT_EQ(RDV_AddStaticSpan(d.viewport, 4, 0, 160), RDV_OK);
  ASSERT_EQ(RDV_SetBackground(d.viewport, 9), RDV_OK);
  ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
  EXPECT_EQ(soft::StaticSpanRow(d.viewport, 4), nullptr);
  int32_t vp = -1;
  ASSERT_EQ(RDV_CreateViewport(&vp), RDV_OK);
  ASSERT_EQ(vp, d.viewport);
  ViewportDesc desc{nullptr, 0.0f, 1.0f};
  ASSERT_EQ(RDV_SetViewport(vp, &d.surface, &desc), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(vp, 1), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 1, 0, 0, 20, 40), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(d.At(5, 4), 1);       // no static span left on row 4
  EXPECT_EQ(d.At(50, 4), kFill);  // and no background
}

TEST(StaticSpans, ResultCodes) {
  Driver d;  // viewport 160 x 40
  struct Case {
    int32_t vp, row, x, len, want;
  };
  const Case cases[] = {
      {-1, 0, 0, 1, RDV_ERR_VIEWPORT},       {5, 0, 0, 1, RDV_ERR_VIEWPORT},
      {0, -1, 0, 1, RDV_ERR_STATIC_OUTSIDE}, {0, 40, 0, 1, RDV_ERR_STATIC_OUTSIDE},
      {0, 0, -1, 2, RDV_ERR_STATIC_OUTSIDE}, {0, 0, 150, 11, RDV_ERR_STATIC_OUTSIDE},
      {0, 39, 150, 10, RDV_OK},              {0, 0, 0, 0, RDV_ERR_STATIC_OUTSIDE},
      {0, 0, 5, -3, RDV_ERR_STATIC_OUTSIDE}, {0, 0, 2147483647, 2, RDV_ERR_STATIC_OUTSIDE},
  };
  for (const Case& c : cases) EXPECT_EQ(RDV_AddStaticSpan(c.vp, c.row, c.x, c.len), c.want) << c.row << " " << c.x;
  EXPECT_EQ(RDV_SetBackground(5, 1), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_SetBackground(-1, 1), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_DisableBackground(5), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_ClearStaticSpans(7), RDV_ERR_VIEWPORT);
}

TEST(StaticSpans, AddedRunsMergeAndTheStoreReportsExhaustion) {
  Driver d(160, 40);
  ASSERT_EQ(RDV_AddStaticSpan(d.viewport, 2, 10, 10), RDV_OK);
  ASSERT_EQ(RDV_AddStaticSpan(d.viewport, 2, 20, 10), RDV_OK);
  ASSERT_EQ(RDV_AddStaticSpan(d.viewport, 2, 40, 5), RDV_OK);
  const soft::RunNode* r = soft::StaticSpanRow(d.viewport, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->start, 10);
  EXPECT_EQ(r->end, 30);
  ASSERT_NE(r->next, nullptr);
  EXPECT_EQ(r->next->start, 40);
  EXPECT_EQ(r->next->next, nullptr);

  // The store holds 999 runs: 40 rows of 25 disjoint runs need 1000.
  ASSERT_EQ(RDV_ClearStaticSpans(d.viewport), RDV_OK);
  int32_t last = RDV_OK;
  int added = 0;
  for (int y = 0; y < 40 && last == RDV_OK; ++y)
    for (int k = 0; k < 25 && last == RDV_OK; ++k) {
      last = RDV_AddStaticSpan(d.viewport, y, k * 6, 3);
      if (last == RDV_OK) ++added;
    }
  EXPECT_EQ(last, RDV_ERR_STATIC_FULL);
  EXPECT_EQ(added, 999);
  // The spans copied back stay, and drawing still works over what is left.
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 1, 0, 0, 160, 40), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(d.At(0, 0), kFill);
  EXPECT_EQ(d.At(3, 0), 1);
}

// Textured polygons drawn in pieces write what scene mode 0 writes wherever
// they are visible. Rows hidden whole leave the other rows' steps alone under
// every stepping method; cut rows are compared where piece starts land on
// exact texture coordinates.
TEST(SceneMode1, PiecesWriteTheSamePixelsAsSceneMode0) {
  struct Case {
    uint32_t mode;
    Map map;
    bool exact;  // texture coordinates exact at every column
  };
  const Case cases[] = {
      {RDV_KIND_TEXTURED, {1, 0, 1, 0, 1, 1}, true},
      {RDV_KIND_TEXTURED | RDV_MODE_PRECISE, {1, 0, 1, 0, 1, 1}, true},
      {RDV_KIND_TEXTURED, {0.37f, 1.3f, 0.61f, -2.0f, 1, 1}, false},
      {RDV_KIND_TEXTURED | RDV_MODE_PERSPECTIVE, {0.7f, 0.1f, 0.45f, 0.3f, 1.0f, 3.0f}, false},
      {RDV_KIND_TEXTURED | RDV_MODE_PERSPECTIVE | RDV_MODE_PRECISE, {0.7f, 0.1f, 0.45f, 0.3f, 1.0f, 3.0f}, false},
      {RDV_KIND_TEXTURED | RDV_MODE_PERSPECTIVE | RDV_MODE_PRECISE | RDV_MODE_SPAN_STEPS,
       {0.7f, 0.1f, 0.45f, 0.3f, 1.0f, 3.0f}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> mode0;
    {
      Driver d;
      Textures t;
      ASSERT_EQ(RDV_BeginScene(d.viewport, 0), RDV_OK);
      ASSERT_EQ(d.Quad(c.mode, t.pat, 3, 2, 133, 37, c.map), RDV_OK);
      ASSERT_EQ(RDV_EndScene(), RDV_OK);
      mode0 = Frame(d);
    }
    Driver d;
    Textures t;
    std::vector<bool> hidden(Frame(d).size(), false);
    auto cover = [&](int y, int x, int len) {
      ASSERT_EQ(RDV_AddStaticSpan(d.viewport, y, x, len), RDV_OK);
      for (int i = 0; i < len; ++i) hidden[size_t(y) * d.surface.Pitch() + x + i] = true;
    };
    for (int y = 10; y < 20; ++y) cover(y, 0, 160);  // middle rows hidden whole
    if (c.exact) {
      cover(25, 10, 30);
      cover(25, 60, 7);
      cover(30, 0, 50);
      cover(31, 100, 60);
    }
    ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
    if (c.exact) {  // an opaque polygon in front cuts more rows into pieces
      ASSERT_EQ(d.Quad(RDV_KIND_FLAT, 200, 70, 22, 90, 35), RDV_OK);
      for (int y = 22; y < 35; ++y)
        for (int x = 70; x < 90; ++x) hidden[size_t(y) * d.surface.Pitch() + x] = true;
    }
    ASSERT_EQ(d.Quad(c.mode, t.pat, 3, 2, 133, 37, c.map), RDV_OK);
    ASSERT_EQ(RDV_EndScene(), RDV_OK);
    const std::vector<uint8_t> frame = Frame(d);
    for (size_t i = 0; i < mode0.size(); ++i) {
      if (hidden[i]) {
        if (frame[i] != 200) {
          ASSERT_EQ(frame[i], kFill) << "mode " << c.mode << " at " << i;
        }
      } else {
        ASSERT_EQ(frame[i], mode0[i]) << "mode " << c.mode << " at " << i;
      }
    }
  }
}

TEST(SceneMode1, DeferredPolygonsAreDrawnLastAndLastSubmittedFirst) {
  Driver d;
  Textures t;
  std::vector<uint8_t> table(65536);
  for (int s = 0; s < 256; ++s)
    for (int dd = 0; dd < 256; ++dd) table[s * 256 + dd] = static_cast<uint8_t>(s == 0 ? dd + 100 : dd);
  RDV_SetTransparentColor(0);
  ASSERT_EQ(RDV_SetBackground(d.viewport, 9), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  // Keyed 5 over [0, 40), keyed 6 over [20, 60): submitted in that order, so 6
  // is drawn first and 5 ends on top where they overlap.
  EXPECT_EQ(d.Quad(RDV_KIND_TEXTURED, t.five, 0, 0, 40, 10), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_TEXTURED, t.six, 20, 0, 60, 10), RDV_OK);
  // A translucent texel-0 polygon submitted before the opaque one behind it.
  EXPECT_EQ(d.Quad(RDV_KIND_TEXTURED | RDV_MODE_TRANSLUCENT, t.pat, 100, 0, 101, 10, {0, 0, 0, 0, 1, 1},
                   table.data()),
            RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 1, 90, 0, 120, 10), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 160; ++x) {
      uint8_t want = 9;
      if (x < 40) want = 5;
      else if (x < 60) want = 6;
      else if (x == 100) want = 101;  // table[0][1]: over the opaque polygon
      else if (x >= 90 && x < 120) want = 1;
      ASSERT_EQ(d.At(x, y), want) << x << "," << y;
    }
  }
}

TEST(SceneMode1, DeferredPolygonsAreHiddenByWhatCameBeforeThemOnly) {
  Driver d;
  Textures t;
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 1, 0, 0, 30, 10), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_TEXTURED, t.five, 10, 0, 50, 10), RDV_OK);  // keyed: behind 1, in front of 2
  EXPECT_EQ(d.Quad(RDV_KIND_FLAT, 2, 0, 0, 80, 10), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int x = 0; x < 90; ++x) {
    const uint8_t want = x < 30 ? 1 : x < 50 ? 5 : x < 80 ? 2 : kFill;
    ASSERT_EQ(d.At(x, 5), want) << x;
  }
}

// Thousands of disjoint runs exhaust the coverage pool, then the piece pool:
// spans are then drawn whole, nothing overruns, and drawing goes on.
TEST(SceneMode1, ExhaustedPoolsDrawSpansWhole) {
  Driver d(640, 30, 640);
  ASSERT_EQ(RDV_BeginScene(d.viewport, 1), RDV_OK);
  // 1-pixel strips on the odd columns: 30 runs each, 320 strips = 9600 runs.
  for (int k = 0; k < 320; ++k)
    ASSERT_EQ(d.Quad(RDV_KIND_FLAT, 1, float(2 * k + 1), 0, float(2 * k + 2), 30), RDV_OK);
  // Every strip is visible and drawn, also those the coverage could not record.
  for (int k = 0; k < 320; ++k) ASSERT_EQ(d.At(2 * k + 1, 29), 1) << k;
  ASSERT_EQ(d.Quad(RDV_KIND_FLAT, 2, 0, 0, 640, 30), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  int whole = 0, cut = 0;
  for (int y = 0; y < 30; ++y) {
    // A row either kept its recorded strips (and the back polygon filled the
    // gaps) or, once the piece pool ran out, was drawn whole.
    int twos = 0;
    for (int x = 0; x < 640; ++x) {
      const uint8_t p = d.At(x, y);
      ASSERT_TRUE(p == 1 || p == 2) << x << "," << y;
      twos += p == 2;
      if (x % 2 == 0) {
        ASSERT_EQ(p, 2) << x << "," << y;
      }
    }
    if (twos == 640) {
      ++whole;
    } else {
      ++cut;
    }
  }
  EXPECT_GT(cut, 0);
  EXPECT_GT(whole, 0);
}

// Transparency 3 has no textured routine; with precise (and no perspective)
// the plane-affine opaque routine still draws it.
TEST(SceneMode0, TransparencyThreeDrawsOnlyWithThePlaneAffineOverride) {
  Driver d;
  Textures t;
  ASSERT_EQ(RDV_BeginScene(d.viewport, 0), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_TEXTURED | 0x30, t.pat, 0, 0, 16, 4), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_TEXTURED | RDV_MODE_PERSPECTIVE | RDV_MODE_PRECISE | 0x30, t.pat, 0, 4, 16, 8), RDV_OK);
  EXPECT_EQ(d.Quad(RDV_KIND_TEXTURED | RDV_MODE_PRECISE | 0x30, t.pat, 0, 8, 16, 12), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t want = y < 8 ? kFill : uint8_t(y * 16 + x);  // u = x, v = y: texel (x, y)
      ASSERT_EQ(d.At(x, y), want) << x << "," << y;
    }
}

// Opaque polygons front to back in scene mode 1 give the frame of the same
// polygons back to front in scene mode 0, also where a polygon lies wholly
// behind the coverage or just one column, one row or one fraction of a pixel
// out of it, and with the same result codes.
TEST(SceneMode1, HiddenAndNearlyHiddenPolygonsMatchPaintingBackToFront) {
  struct Poly {
    uint32_t mode;
    int tex;  // -2: flat colour 1 + index in the list; -1: textured without a map; else Textures slot 0..2
    std::vector<float> xy;
    Map map;
    Poly(uint32_t m, int t, std::vector<float> v, Map mp = {}) : mode(m), tex(t), xy(std::move(v)), map(mp) {}
  };
  auto rect = [](float x0, float y0, float x1, float y1) {
    return std::vector<float>{x0, y0, x0, y1, x1, y1, x1, y0};
  };
  const uint32_t tex = RDV_KIND_TEXTURED, persp = RDV_KIND_TEXTURED | RDV_MODE_PERSPECTIVE;
  const uint32_t flat = RDV_KIND_FLAT;
  const Map skew{0.37f, 1.3f, 0.61f, -2.0f, 1, 1};
  const Map deep{0.7f, 0.1f, 0.45f, 0.3f, 1.0f, 3.0f};
  struct Case {
    const char* name;
    std::vector<Poly> front_to_back;
  };
  const Case cases[] = {
      {"same rectangle", {{flat, -2, rect(10, 5, 50, 20)}, {tex, 0, rect(10, 5, 50, 20), skew}}},
      {"one column out", {{flat, -2, rect(10, 5, 50, 20)}, {tex, 0, rect(10, 5, 51, 20), skew}}},
      {"one column out on the left", {{flat, -2, rect(10, 5, 50, 20)}, {persp, 0, rect(9, 5, 50, 20), deep}}},
      {"one row out", {{flat, -2, rect(10, 5, 50, 20)}, {tex, 0, rect(10, 4, 50, 20), skew}}},
      {"one row out at the bottom", {{flat, -2, rect(10, 5, 50, 20)}, {tex, 0, rect(10, 5, 50, 21), skew}}},
      {"columns inside, one row out", {{flat, -2, rect(10, 5, 50, 20)}, {tex, 0, rect(13, 4, 47, 19), skew}}},
      {"columns inside, one row out at the bottom",
       {{flat, -2, rect(10, 5, 50, 20)}, {persp, 0, rect(13, 6, 47, 21), deep}}},
      {"fractions inside", {{flat, -2, rect(10, 5, 50, 20)}, {tex, 0, rect(9.5f, 4.5f, 50.0f, 20.0f), skew}}},
      {"fractions just outside",
       {{flat, -2, rect(10, 5, 50, 20)}, {persp, 0, rect(10.0f, 5.0f, 50.01f, 20.01f), deep}}},
      {"triangle inside, then one poking out",
       {{flat, -2, rect(10, 5, 50, 20)},
        {tex, 0, {12, 6, 30, 19, 48, 7}, skew},
        {persp, 0, {12, 6, 30, 21.5f, 48, 7}, deep}}},
      {"merged neighbours hide",
       {{flat, -2, rect(10, 5, 30, 20)}, {flat, -2, rect(30, 5, 50, 20)}, {tex, 0, rect(10, 5, 50, 20), skew}}},
      {"a one-column gap shows",
       {{flat, -2, rect(10, 5, 29, 20)}, {flat, -2, rect(30, 5, 50, 20)}, {tex, 0, rect(10, 5, 50, 20), skew}}},
      {"behind a later run of the row",
       {{flat, -2, rect(0, 0, 5, 40)}, {flat, -2, rect(10, 5, 50, 20)}, {persp, 0, rect(12, 6, 40, 19), deep}}},
      {"clipped behind the whole screen",
       {{flat, -2, rect(0, 0, 160, 40)}, {tex, 0, rect(-20, -10, 200, 60), skew}}},
      {"clipped with the last column open",
       {{flat, -2, rect(0, 0, 159, 40)}, {tex, 0, rect(-20, -10, 200, 60), skew}}},
      {"hidden, then drawn into a gap behind it",
       {{flat, -2, rect(10, 5, 50, 20)},
        {tex, 0, rect(12, 6, 48, 19), skew},
        {flat, -2, rect(0, 0, 60, 30)}}},
      {"hidden keyed polygon", {{flat, -2, rect(10, 5, 50, 20)}, {tex, 1, rect(12, 6, 48, 19)}}},
      {"hidden polygon without a map", {{flat, -2, rect(10, 5, 50, 20)}, {tex, -1, rect(12, 6, 48, 19)}}},
  };
  for (const Case& c : cases) {
    auto draw = [&](int scene_mode, std::vector<int32_t>* codes) {
      Driver d;
      Textures t;
      const int32_t slots[3] = {t.pat, t.five, t.six};
      RDV_SetTransparentColor(0);
      EXPECT_EQ(RDV_BeginScene(d.viewport, scene_mode), RDV_OK);
      const size_t n = c.front_to_back.size();
      codes->assign(n, 0);
      for (size_t k = 0; k < n; ++k) {
        const size_t i = scene_mode == 1 ? k : n - 1 - k;
        const Poly& p = c.front_to_back[i];
        const int32_t value = p.tex == -2 ? int32_t(1 + i) : p.tex == -1 ? -1 : slots[p.tex];
        int32_t r = RDV_StartDrawPoly(p.mode, value, 0.0f, 0.0f, 1.0f, nullptr);
        if (r == RDV_OK) {
          for (size_t v = 0; v + 1 < p.xy.size(); v += 2) {
            const float x = p.xy[v], y = p.xy[v + 1];
            const float z = p.map.z0 + (p.map.z1 - p.map.z0) * (x / 160.0f);
            RDV_AddVertex(x, y, z, x * p.map.su + p.map.ou, y * p.map.sv + p.map.ov, 0, 0);
          }
          r = RDV_EndDrawPoly();
        }
        (*codes)[i] = r;
      }
      EXPECT_EQ(RDV_EndScene(), RDV_OK);
      return Frame(d);
    };
    std::vector<int32_t> codes0, codes1;
    const std::vector<uint8_t> painted = draw(0, &codes0);
    const std::vector<uint8_t> covered = draw(1, &codes1);
    EXPECT_EQ(codes1, codes0) << c.name;
    ASSERT_EQ(covered.size(), painted.size());
    for (size_t i = 0; i < painted.size(); ++i) {
      ASSERT_EQ(covered[i], painted[i]) << c.name << " at " << i % 176 << "," << i / 176;
    }
  }
}
