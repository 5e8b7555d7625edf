// Texturing in the rasterizer core: nearest and bilinear sampling, the four
// address modes, perspective correction, the texel layouts, colour keys,
// texture blending and the choice of the magnification or minification filter.
#include <array>
#include <cmath>

#include "raster_fixture.h"

namespace raster_test {
namespace {

// A palette-indexed texture whose texel i has index i and palette colour
// (i * 16, 255 - i * 16, i) (distinct for up to 16 texels).
struct PaletteTexture {
  std::vector<uint8_t> texels;
  Texture tex;
  PaletteTexture(int w, int h) : texels(size_t(w) * h) {
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i);
    uint8_t pal[256][4] = {};
    for (int i = 0; i < 256; ++i) {
      pal[i][0] = uint8_t(i * 16);
      pal[i][1] = uint8_t(255 - i * 16);
      pal[i][2] = uint8_t(i);
    }
    tex.texels = texels.data();
    tex.pitch = w;
    tex.width = w;
    tex.height = h;
    tex.format = TexelFormat::kPalette8;
    tex.SetPalette(pal);
  }
  static uint16_t Colour(int i) { return Rgb565(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i)); }
};

struct Texture16 {
  std::vector<uint16_t> texels;
  Texture tex;
  Texture16(TexelFormat f, int w, int h, std::vector<uint16_t> t) : texels(std::move(t)) {
    tex.texels = reinterpret_cast<const uint8_t*>(texels.data());
    tex.pitch = w * 2;
    tex.width = w;
    tex.height = h;
    tex.format = f;
  }
};

// A screen-aligned quad from (x0, y0) to (x1, y1) with texture coordinates
// (u0, v0) to (u1, v1), drawn as two triangles.
void Quad(Target& t, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
          uint32_t color = 0xFFFFFFFFu, float z = 0.5f) {
  const TLVertex a = V(x0, y0, color, u0, v0, z), b = V(x1, y0, color, u1, v0, z);
  const TLVertex c = V(x1, y1, color, u1, v1, z), d = V(x0, y1, color, u0, v1, z);
  t.Tri(a, b, c);
  t.Tri(a, c, d);
}

class Texturing : public ::testing::TestWithParam<bool> {
 protected:
  void Use(Target& t) const { t.r.ForceGeneralPipeline(GetParam()); }
};

TEST_P(Texturing, NearestSamplingPicksTheTexelUnderEachPixel) {
  PaletteTexture p(4, 4);
  for (bool perspective : {false, true}) {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.texture = &p.tex;
    s.perspective = perspective;
    t.r.SetState(s);
    Quad(t, 0, 0, 16, 16, 0, 0, 1, 1);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(t.At(x, y), PaletteTexture::Colour((y / 4) * 4 + x / 4)) << x << "," << y;
  }
}

// u runs from -1 to 2 over 12 pixels of a 4-texel row: pixel x samples texel
// column x - 4 before the address mode.
TEST_P(Texturing, AddressModes) {
  PaletteTexture p(4, 1);
  const uint32_t kBorder = 0xFF102030u;
  struct Case {
    Address mode;
    std::array<int, 12> texel;  // -1: border colour
  } cases[] = {
      {Address::kWrap, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
      {Address::kMirror, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}},
      {Address::kClamp, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3}},
      {Address::kBorder, {-1, -1, -1, -1, 0, 1, 2, 3, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.texture = &p.tex;
    s.addressU = c.mode;
    s.borderColor = kBorder;
    t.r.SetState(s);
    Quad(t, 0, 0, 12, 2, -1, 0.5f, 2, 0.5f);
    for (int x = 0; x < 12; ++x) {
      const uint16_t expected = c.texel[x] < 0 ? Rgb565(0x10, 0x20, 0x30) : PaletteTexture::Colour(c.texel[x]);
      EXPECT_EQ(t.At(x, 0), expected) << "mode " << int(c.mode) << " pixel " << x;
    }
  }
}

TEST_P(Texturing, AddressModesOnTexturesOfOtherSizes) {
  // A 3-texel row (not a power of two) wrapped and mirrored.
  PaletteTexture p(3, 1);
  const std::pair<Address, std::array<int, 9>> cases[] = {
      {Address::kWrap, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
      {Address::kMirror, {2, 1, 0, 0, 1, 2, 2, 1, 0}},
  };
  for (const auto& [mode, texel] : cases) {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.texture = &p.tex;
    s.addressU = mode;
    t.r.SetState(s);
    Quad(t, 0, 0, 9, 1, -1, 0.5f, 2, 0.5f);  // pixel x samples texel x - 3
    for (int x = 0; x < 9; ++x) EXPECT_EQ(t.At(x, 0), PaletteTexture::Colour(texel[x])) << int(mode) << " " << x;
  }
}

TEST_P(Texturing, BilinearWeighsTheFourTexelsAroundTheSample) {
  // Black and white texels; pixel x samples u = x / 8 texels, so pixel 8 lies
  // half way between the texel centres and pixels 4 and 12 on them.
  Texture16 t16(TexelFormat::kRgb565, 2, 1, {0x0000, 0xFFFF});
  Target t;
  Use(t);
  RasterState s = NoCull();
  s.texture = &t16.tex;
  s.magFilter = s.minFilter = Filter::kLinear;
  s.addressU = s.addressV = Address::kClamp;
  t.r.SetState(s);
  Quad(t, 0, 0, 16, 2, 0, 0, 1, 1);
  EXPECT_EQ(t.At(4, 0), 0x0000);
  EXPECT_EQ(t.At(8, 0), Rgb565(128, 128, 128));
  EXPECT_EQ(t.At(6, 0), Rgb565(64, 64, 64));
  EXPECT_EQ(t.At(12, 0), 0xFFFF);
  EXPECT_EQ(t.At(15, 0), 0xFFFF);  // clamped beyond the last centre
}

TEST_P(Texturing, PerspectiveCorrectTexturing) {
  // A quad whose right edge is four times as far: 1/w 1 on the left, 0.25 on
  // the right. Pixel x of the 64-pixel row samples
  // u = (t * 0.25) / (1 - 0.75 t) of the way, t = x / 64, exactly at the
  // pixels where a new block of 16 starts.
  PaletteTexture p(16, 1);
  Target t(64, 4);
  Use(t);
  RasterState s = NoCull();
  s.texture = &p.tex;
  s.perspective = true;
  t.r.SetState(s);
  const TLVertex a = V(0, 0, 0xFFFFFFFFu, 0, 0.5f, 0.5f, 1.0f), b = V(64, 0, 0xFFFFFFFFu, 1, 0.5f, 0.5f, 0.25f);
  const TLVertex c = V(64, 4, 0xFFFFFFFFu, 1, 0.5f, 0.5f, 0.25f), d = V(0, 4, 0xFFFFFFFFu, 0, 0.5f, 0.5f, 1.0f);
  t.Tri(a, b, c);
  t.Tri(a, c, d);
  for (int x : {0, 16, 32, 48}) {
    const double k = x / 64.0, u = (k * 0.25) / (1 - 0.75 * k);
    EXPECT_EQ(t.At(x, 1), PaletteTexture::Colour(int(u * 16))) << x;
  }
  // Affine texturing of the same quad differs in the middle.
  s.perspective = false;
  t.r.SetState(s);
  t.Tri(a, b, c);
  t.Tri(a, c, d);
  EXPECT_EQ(t.At(32, 1), PaletteTexture::Colour(8));
}

TEST_P(Texturing, SixteenBitTexelLayouts) {
  struct Case {
    TexelFormat format;
    uint16_t texel;
    uint16_t pixel;  // on a 5-6-5 target, no blending
  } cases[] = {
      {TexelFormat::kRgb565, 0xF81F, 0xF81F},
      {TexelFormat::kRgb555, 0x7C1F, 0xF81F},
      {TexelFormat::kRgb555, 0xFC1F, 0xF81F},  // the top bit means nothing
      {TexelFormat::kArgb1555, 0x03E0, 0x07E0},
      {TexelFormat::kArgb4444, 0xF0F0, 0x07E0},
      {TexelFormat::kArgb4444, 0x8C63, Rgb565(204, 102, 51)},
  };
  for (const Case& c : cases) {
    Texture16 tex(c.format, 1, 1, {c.texel});
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.texture = &tex.tex;
    t.r.SetState(s);
    Quad(t, 0, 0, 4, 4, 0, 0, 1, 1);
    EXPECT_EQ(t.At(1, 1), c.pixel) << int(c.format) << " " << std::hex << c.texel;
  }
  // Texture alpha blends: an 1-5-5-5 texel with alpha 0 leaves the target.
  Texture16 tex(TexelFormat::kArgb1555, 2, 1, {0x7C00, 0xFC00});
  Target t;
  Use(t);
  t.Fill(0x001F);
  RasterState s = NoCull();
  s.texture = &tex.tex;
  s.blend = true;
  s.srcBlend = BlendFactor::kSrcAlpha;
  s.destBlend = BlendFactor::kInvSrcAlpha;
  t.r.SetState(s);
  Quad(t, 0, 0, 4, 4, 0, 0, 1, 1);
  EXPECT_EQ(t.At(0, 0), 0x001F);
  EXPECT_EQ(t.At(3, 0), 0xF800);
}

TEST_P(Texturing, ColourKeyDropsKeyedTexelsAndTheirDepth) {
  PaletteTexture p(4, 1);
  p.tex.keyed = true;
  p.tex.keyLow = p.tex.keyHigh = 2;
  for (bool keying : {true, false}) {
    Target t(16, 16, true);
    Use(t);
    t.Fill(0x1234);
    RasterState s = NoCull();
    s.texture = &p.tex;
    s.colorKey = keying;
    s.zEnable = true;
    t.r.SetState(s);
    Quad(t, 0, 0, 16, 4, 0, 0, 1, 1, 0xFFFFFFFFu, 0.25f);
    EXPECT_EQ(t.At(9, 1), keying ? 0x1234 : PaletteTexture::Colour(2));
    EXPECT_EQ(t.DepthAt(9, 1), keying ? 0xFFFF : 16384);
    EXPECT_EQ(t.At(5, 1), PaletteTexture::Colour(1));
  }
  // A key range over 16-bit texels.
  Texture16 tex(TexelFormat::kRgb565, 4, 1, {0x0010, 0x0011, 0x0012, 0x0013});
  tex.tex.keyed = true;
  tex.tex.keyLow = 0x0011;
  tex.tex.keyHigh = 0x0012;
  Target t;
  Use(t);
  t.Fill(0xFFFF);
  RasterState s = NoCull();
  s.texture = &tex.tex;
  s.colorKey = true;
  t.r.SetState(s);
  Quad(t, 0, 0, 16, 4, 0, 0, 1, 1);
  EXPECT_EQ(t.At(1, 0), 0x0010);
  EXPECT_EQ(t.At(5, 0), 0xFFFF);
  EXPECT_EQ(t.At(9, 0), 0xFFFF);
  EXPECT_EQ(t.At(13, 0), 0x0013);
}

TEST_P(Texturing, BilinearUnderAColourKeyNeverBleedsTheKey) {
  // White, keyed red, white: near the keyed texel the pixel is dropped, next
  // to it the filter sees white only.
  Texture16 tex(TexelFormat::kRgb565, 3, 1, {0xFFFF, 0xF800, 0xFFFF});
  tex.tex.keyed = true;
  tex.tex.keyLow = tex.tex.keyHigh = 0xF800;
  Target t(24, 2);
  Use(t);
  RasterState s = NoCull();
  s.texture = &tex.tex;
  s.colorKey = true;
  s.magFilter = s.minFilter = Filter::kLinear;
  s.addressU = Address::kClamp;
  t.r.SetState(s);
  Quad(t, 0, 0, 24, 2, 0, 0, 1, 1);  // pixel x samples u = x / 8 texels
  for (int x = 0; x < 24; ++x) {
    const double u = x / 8.0;
    const bool keyed = int(u) == 1;
    EXPECT_EQ(t.At(x, 0), keyed ? 0 : 0xFFFF) << x;
  }
}

TEST_P(Texturing, TextureBlendModes) {
  // Texel (204, 102, 51) alpha 136; diffuse (100, 200, 150) alpha 80.
  Texture16 tex(TexelFormat::kArgb4444, 1, 1, {0x8C63});
  const uint32_t T[3] = {204, 102, 51}, D[3] = {100, 200, 150}, ta = 136;
  auto mul = [](uint32_t x, uint32_t y) { return (2 * x * y + 255) / 510; };
  auto lerp = [](uint32_t x, uint32_t y, uint32_t f) { return (2 * (x * f + y * (255 - f)) + 255) / 510; };
  struct Case {
    TextureBlend mode;
    uint32_t rgb[3];
  } cases[] = {
      {TextureBlend::kDecal, {T[0], T[1], T[2]}},
      {TextureBlend::kCopy, {T[0], T[1], T[2]}},
      {TextureBlend::kModulate, {mul(T[0], D[0]), mul(T[1], D[1]), mul(T[2], D[2])}},
      {TextureBlend::kModulateAlpha, {mul(T[0], D[0]), mul(T[1], D[1]), mul(T[2], D[2])}},
      {TextureBlend::kDecalAlpha, {lerp(T[0], D[0], ta), lerp(T[1], D[1], ta), lerp(T[2], D[2], ta)}},
      {TextureBlend::kDecalMask, {T[0], T[1], T[2]}},  // the texel's alpha has its top bit set
      {TextureBlend::kAdd, {255, 255, 201}},
  };
  for (const Case& c : cases) {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.texture = &tex.tex;
    s.textureBlend = c.mode;
    t.r.SetState(s);
    Quad(t, 0, 0, 4, 4, 0, 0, 1, 1, 0x5064C896u);
    EXPECT_EQ(t.At(1, 1), Rgb565(c.rgb[0], c.rgb[1], c.rgb[2])) << int(c.mode);
  }
  // Alpha: modulate takes the texture's alpha, modulate-alpha the product.
  struct AlphaCase {
    TextureBlend mode;
    uint8_t ref;
    bool drawn;
  } alphas[] = {{TextureBlend::kModulate, 135, true},      {TextureBlend::kModulate, 136, false},
                {TextureBlend::kModulateAlpha, 42, true},  {TextureBlend::kModulateAlpha, 43, false}};
  for (const AlphaCase& c : alphas) {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.texture = &tex.tex;
    s.textureBlend = c.mode;
    s.alphaTest = true;
    s.alphaFunc = Compare::kGreater;
    s.alphaRef = c.ref;
    t.r.SetState(s);
    Quad(t, 0, 0, 4, 4, 0, 0, 1, 1, 0x5064C896u);
    EXPECT_EQ(t.At(1, 1) != 0, c.drawn) << int(c.mode) << " " << int(c.ref);
  }
}

TEST_P(Texturing, MagnificationAndMinificationFilters) {
  // Linear when magnified, nearest when minified: a 2-texel black and white
  // row stretched over 16 pixels is filtered; a 64-texel row squeezed into
  // 16 pixels is not.
  Texture16 two(TexelFormat::kRgb565, 2, 1, {0x0000, 0xFFFF});
  std::vector<uint16_t> stripes(64);
  for (int i = 0; i < 64; ++i) stripes[i] = (i & 1) ? 0xFFFF : 0x0000;
  Texture16 many(TexelFormat::kRgb565, 64, 1, stripes);
  RasterState s = NoCull();
  s.magFilter = Filter::kLinear;
  s.minFilter = Filter::kNearest;
  s.addressU = Address::kClamp;
  {
    Target t;
    Use(t);
    s.texture = &two.tex;
    t.r.SetState(s);
    Quad(t, 0, 0, 16, 2, 0, 0, 1, 1);
    EXPECT_EQ(t.At(8, 0), Rgb565(128, 128, 128));
  }
  {
    Target t;
    Use(t);
    s.texture = &many.tex;
    t.r.SetState(s);
    Quad(t, 0, 0, 16, 2, 0, 0, 1, 1);  // pixel x samples texel 4x: black
    for (int x = 0; x < 16; ++x) EXPECT_EQ(t.At(x, 0), 0x0000) << x;
  }
}

TEST_P(Texturing, PaletteChangesReachTheNextDraw) {
  PaletteTexture p(1, 1);
  Target t;
  Use(t);
  RasterState s = NoCull();
  s.texture = &p.tex;
  t.r.SetState(s);
  Quad(t, 0, 0, 4, 4, 0, 0, 1, 1);
  EXPECT_EQ(t.At(1, 1), PaletteTexture::Colour(0));
  uint8_t pal[256][4] = {};
  pal[0][0] = 255;
  p.tex.SetPalette(pal);
  t.r.TextureChanged();
  Quad(t, 0, 0, 4, 4, 0, 0, 1, 1);
  EXPECT_EQ(t.At(1, 1), 0xF800);
}

TEST_P(Texturing, CylinderWrapTakesTheShortWay) {
  // u from 0.9 to 0.1: with wrapping on u it runs 0.9 .. 1.1 across the quad
  // (texels 3, 0 of a 4-texel row), without it back through the middle.
  PaletteTexture p(4, 1);
  for (bool wrap : {false, true}) {
    Target t;
    Use(t);
    RasterState s = NoCull();
    s.texture = &p.tex;
    s.wrapU = wrap;
    t.r.SetState(s);
    Quad(t, 0, 0, 16, 2, 0.9f, 0.5f, 0.1f, 0.5f);
    EXPECT_EQ(t.At(2, 0), PaletteTexture::Colour(3));
    EXPECT_EQ(t.At(4, 0), PaletteTexture::Colour(wrap ? 3 : 2));
    EXPECT_EQ(t.At(12, 0), PaletteTexture::Colour(wrap ? 0 : 1));
  }
}

TEST_P(Texturing, UnusableTexturesDrawUntextured) {
  PaletteTexture p(4, 4);
  p.tex.pitch = 2;  // shorter than a row
  Target t;
  Use(t);
  RasterState s = NoCull();
  s.texture = &p.tex;
  t.r.SetState(s);
  Quad(t, 0, 0, 4, 4, 0, 0, 1, 1, 0xFF00FF00u);
  EXPECT_EQ(t.At(1, 1), 0x07E0);
}

INSTANTIATE_TEST_SUITE_P(Pipelines, Texturing, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "General" : "Fused"; });

}  // namespace
}  // namespace raster_test
