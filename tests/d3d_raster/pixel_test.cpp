// The pixel pipeline of the rasterizer core: depth compare and write, alpha
// blending factors, alpha test, specular, fog, dithering and shading, each
// through the fused routines where they apply and the staged pipeline.
#include "pixel.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

// A triangle covering the whole 16 x 16 target (and more).
void Cover(Target& t, uint32_t color, float z = 0.5f, uint32_t specular = 0xFF000000u) {
  t.Tri(V(-1, -1, color, 0, 0, z, 1, specular), V(40, -1, color, 0, 0, z, 1, specular),
        V(-1, 40, color, 0, 0, z, 1, specular));
}

class PixelPipelines : public ::testing::TestWithParam<bool> {
 protected:
  void Use(Target& t) const { t.r.ForceGeneralPipeline(GetParam()); }
};

// Depth 0x8000 stored; the incoming depth one below, equal and one above.
TEST_P(PixelPipelines, DepthCompareFunctions) {
  struct Case {
    Compare f;
    bool below, equal, above;
  } cases[] = {
      {Compare::kNever, false, false, false},       {Compare::kLess, true, false, false},
      {Compare::kEqual, false, true, false},        {Compare::kLessEqual, true, true, false},
      {Compare::kGreater, false, false, true},      {Compare::kNotEqual, true, false, true},
      {Compare::kGreaterEqual, false, true, true},  {Compare::kAlways, true, true, true},
  };
  const uint16_t kStored = 0x8000;
  for (const Case& c : cases)
    for (int rel = -1; rel <= 1; ++rel)
      for (bool write : {false, true}) {
        Target t(16, 16, true);
        Use(t);
        t.FillDepth(kStored);
        RasterState s = NoCull();
        s.zEnable = true;
        s.zWrite = write;
        s.zFunc = c.f;
        t.r.SetState(s);
        const uint32_t z16 = kStored + rel;
        Cover(t, 0xFFFFFFFFu, float(double(z16) / 65535.0));
        const bool pass = rel < 0 ? c.below : rel == 0 ? c.equal : c.above;
        SCOPED_TRACE(testing::Message() << "func " << int(c.f) << " rel " << rel << " write " << write);
        EXPECT_EQ(t.At(5, 5), pass ? 0xFFFF : 0);
        EXPECT_EQ(t.DepthAt(5, 5), pass && write ? z16 : kStored);
      }
}

TEST_P(PixelPipelines, DepthIsIgnoredWhenOffOrMissing) {
  Target t(16, 16, true);
  Use(t);
  t.FillDepth(0);
  RasterState s = NoCull();
  s.zFunc = Compare::kLess;
  t.r.SetState(s);  // zEnable off: drawn, depth untouched
  Cover(t, 0xFFFFFFFFu, 0.7f);
  EXPECT_EQ(t.At(3, 3), 0xFFFF);
  EXPECT_EQ(t.DepthAt(3, 3), 0);

  Target n(16, 16, false);
  Use(n);
  s.zEnable = true;
  n.r.SetState(s);  // no depth buffer: drawn
  Cover(n, 0xFFFFFFFFu, 0.7f);
  EXPECT_EQ(n.At(3, 3), 0xFFFF);
}

TEST_P(PixelPipelines, NearerTriangleWinsInEitherOrder) {
  for (bool nearFirst : {false, true}) {
    Target t(16, 16, true);
    Use(t);
    RasterState s = NoCull();
    s.zEnable = true;
    t.r.SetState(s);
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    if (nearFirst) Cover(t, red, 0.25f);
    Cover(t, blue, 0.75f);
    if (!nearFirst) Cover(t, red, 0.25f);
    EXPECT_EQ(t.At(8, 8), Rgb565(255, 0, 0));
    EXPECT_EQ(t.DepthAt(8, 8), 16384);  // 0.25 * 65535, rounded
  }
}

// Source (200, 100, 50) with alpha 64 onto the target colour
// 565 (8, 16, 24), which reads back as (66, 65, 198): source times its factor
// plus target times its factor.
TEST_P(PixelPipelines, BlendFactors) {
  const uint32_t S[3] = {200, 100, 50}, D[3] = {66, 65, 198};
  const uint32_t kSrc = 0x40C86432u;
  const uint16_t kDest = uint16_t((8 << 11) | (16 << 5) | 24);
  struct Factor {
    BlendFactor f;
    uint32_t v[3];
  } factors[] = {
      {BlendFactor::kZero, {0, 0, 0}},          {BlendFactor::kOne, {255, 255, 255}},
      {BlendFactor::kSrcColor, {200, 100, 50}}, {BlendFactor::kInvSrcColor, {55, 155, 205}},
      {BlendFactor::kSrcAlpha, {64, 64, 64}},   {BlendFactor::kInvSrcAlpha, {191, 191, 191}},
      {BlendFactor::kDestAlpha, {255, 255, 255}}, {BlendFactor::kInvDestAlpha, {0, 0, 0}},
      {BlendFactor::kDestColor, {66, 65, 198}}, {BlendFactor::kInvDestColor, {189, 190, 57}},
      {BlendFactor::kSrcAlphaSat, {0, 0, 0}},
  };
  auto expect = [&](BlendFactor src, BlendFactor dst, const uint32_t* fs, const uint32_t* fd) {
    Target t;
    Use(t);
    t.Fill(kDest);
    RasterState s = NoCull();
    s.blend = true;
    s.srcBlend = src;
    s.destBlend = dst;
    t.r.SetState(s);
    Cover(t, kSrc);
    uint32_t out[3];
    // Each product rounded on its own, the sum held to 255.
    auto div255 = [](uint32_t x) { return (2 * x + 255) / 510; };
    for (int k = 0; k < 3; ++k) out[k] = std::min<uint32_t>(255, div255(S[k] * fs[k]) + div255(D[k] * fd[k]));
    EXPECT_EQ(t.At(4, 4), Rgb565(out[0], out[1], out[2])) << "src " << int(src) << " dest " << int(dst);
  };
  const uint32_t zero[3] = {0, 0, 0};
  for (const Factor& f : factors) {
    expect(f.f, BlendFactor::kZero, f.v, zero);
    expect(BlendFactor::kZero, f.f, zero, f.v);
  }
  // The classic pair, and the "both" factors that fix the pair themselves.
  const uint32_t a[3] = {64, 64, 64}, ia[3] = {191, 191, 191};
  expect(BlendFactor::kSrcAlpha, BlendFactor::kInvSrcAlpha, a, ia);
  expect(BlendFactor::kBothSrcAlpha, BlendFactor::kOne, a, ia);
  expect(BlendFactor::kBothInvSrcAlpha, BlendFactor::kZero, ia, a);
  expect(BlendFactor::kOne, BlendFactor::kBothSrcAlpha, a, ia);
}

TEST_P(PixelPipelines, AlphaTest) {
  struct Case {
    Compare f;
    uint8_t ref;
    bool drawn;
  } cases[] = {
      {Compare::kGreater, 127, true}, {Compare::kGreater, 128, false}, {Compare::kEqual, 128, true},
      {Compare::kLess, 128, false},   {Compare::kGreaterEqual, 128, true}, {Compare::kNever, 0, false},
  };
  for (const Case& c : cases) {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.alphaTest = true;
    s.alphaFunc = c.f;
    s.alphaRef = c.ref;
    t.r.SetState(s);
    Cover(t, 0x80FFFFFFu);
    EXPECT_EQ(t.At(2, 2) != 0, c.drawn) << int(c.f) << " " << int(c.ref);
  }
}

TEST_P(PixelPipelines, SpecularAndFog) {
  {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.specular = true;
    t.r.SetState(s);
    Cover(t, 0xFF646464u, 0.5f, 0xFF32C80Au);  // (100,100,100) + (50,200,10)
    EXPECT_EQ(t.At(1, 1), Rgb565(150, 255, 110));
    s.specular = false;
    t.r.SetState(s);  // off: the specular colour is not added
    Cover(t, 0xFF646464u, 0.5f, 0xFF32C80Au);
    EXPECT_EQ(t.At(1, 1), Rgb565(100, 100, 100));
  }
  {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.fog = true;
    s.fogColor = 0x0000FF;
    t.r.SetState(s);
    Cover(t, 0xFFC86432u, 0.5f, 0x40000000u);  // fog factor 64 of 255 keeps a quarter
    const uint32_t r = (2 * (200 * 64) + 255) / 510, g = (2 * (100 * 64) + 255) / 510;
    const uint32_t b = (2 * (50 * 64 + 255 * 191) + 255) / 510;
    EXPECT_EQ(t.At(1, 1), Rgb565(r, g, b));
  }
  {  // Fog across a triangle: none at the left vertices, full at the right one.
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.fog = true;
    s.fogColor = 0xFF0000;
    t.r.SetState(s);
    t.Tri(V(0, 0, 0xFF0000FFu, 0, 0, 0.5f, 1, 0xFF000000u), V(15, 0, 0xFF0000FFu, 0, 0, 0.5f, 1, 0x00000000u),
          V(0, 15, 0xFF0000FFu, 0, 0, 0.5f, 1, 0xFF000000u));
    EXPECT_EQ(t.At(0, 0), Rgb565(0, 0, 255));
    EXPECT_EQ(t.At(14, 0), Rgb565(238, 0, 17));  // 14/15 of the way
  }
}

TEST_P(PixelPipelines, GouraudAndFlatShading) {
  Target t;
  Use(t);
  RasterState s = NoCull();
  t.r.SetState(s);
  const TLVertex a = V(0, 0, 0xFFFF0000u), b = V(15, 0, 0xFF00FF00u), c = V(0, 15, 0xFF0000FFu);
  t.Tri(a, b, c);
  EXPECT_EQ(t.At(0, 0), Rgb565(255, 0, 0));
  EXPECT_EQ(t.At(5, 5), Rgb565(85, 85, 85));
  EXPECT_EQ(t.At(12, 0), Rgb565(51, 204, 0));
  s.shade = Shade::kFlat;
  t.r.SetState(s);
  t.Tri(b, a, c);  // the first vertex's colour
  EXPECT_EQ(t.At(5, 5), Rgb565(0, 255, 0));
  EXPECT_EQ(t.At(0, 14), Rgb565(0, 255, 0));
}

TEST_P(PixelPipelines, DitherSpreadsTheDroppedBits) {
  // Red 4 lies half way between the 5-bit steps 0 and 8: dithered, half of
  // every 4 x 4 block rounds up; without dithering none does. Full white
  // stays white.
  Target t;
  Use(t);
  RasterState s = NoCull();
  s.dither = true;
  t.r.SetState(s);
  Cover(t, 0xFF040000u);
  for (int by = 0; by < 16; by += 4)
    for (int bx = 0; bx < 16; bx += 4) {
      int up = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x) up += t.At(x, y) >> 11;
      EXPECT_EQ(up, 8);
    }
  Cover(t, 0xFFFFFFFFu);
  EXPECT_EQ(t.At(3, 3), 0xFFFF);
  s.dither = false;
  t.r.SetState(s);
  Cover(t, 0xFF040000u);
  EXPECT_EQ(t.At(3, 3), 0);
}

TEST_P(PixelPipelines, Target555) {
  Target t(16, 16, false, TargetFormat::kRgb555);
  Use(t);
  t.r.SetState(NoCull());
  Cover(t, 0xFFFF8040u);
  EXPECT_EQ(t.At(7, 7), uint16_t((31 << 10) | (16 << 5) | 8));
}

// The vector-friendly division by 255 rounds like the exact quotient over the
// whole range it serves.
TEST(PixelArithmetic, Div255RoundsToNearest) {
  for (uint32_t x = 0; x <= 255 * 255; ++x) ASSERT_EQ(Div255(x), (2 * x + 255) / 510) << x;
}

INSTANTIATE_TEST_SUITE_P(Pipelines, PixelPipelines, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "General" : "Fused"; });

}  // namespace
}  // namespace raster_test
