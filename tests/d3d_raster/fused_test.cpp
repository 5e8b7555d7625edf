// The fused span routines: chosen for the states they serve, never for the
// others, and drawing exactly what the staged pipeline draws.
#include <random>

#include "raster_fixture.h"
#include "span.h"

namespace raster_test {
namespace {

// Random texels shared by the drawing tests. The Texture members hold raw pointers into indices
// and rgb, so the struct must outlive the drawing, and a copy would still point into the
// original's vectors.
struct Textures {
  std::vector<uint8_t> indices = std::vector<uint8_t>(64 * 64);
  std::vector<uint16_t> rgb = std::vector<uint16_t>(32 * 32);
  Texture palette8, rgb565, rgb555, argb1555;
  // Takes 6144 numbers from rng (4096 indices, 1024 texels, 1024 palette bytes) before the caller
  // makes its first triangle, so a change of size here changes the triangles that follow.
  explicit Textures(std::mt19937& rng) {
    for (uint8_t& i : indices) i = uint8_t(rng());
    for (uint16_t& t : rgb) t = uint16_t(rng());
    uint8_t pal[256][4];
    for (auto& e : pal)
      for (uint8_t& c : e) c = uint8_t(rng());
    palette8 = Texture{indices.data(), 64, 64, 64, TexelFormat::kPalette8, true, 7, 7};
    palette8.SetPalette(pal);
    // The 16-bit textures read the same bits in different layouts. A row of 32 texels is 64 bytes,
    // and rgb[5] is a value that surely occurs in the data.
    auto sixteen = [&](TexelFormat f) {
      return Texture{reinterpret_cast<const uint8_t*>(rgb.data()), 64, 32, 32, f, true, rgb[5], rgb[5]};
    };
    rgb565 = sixteen(TexelFormat::kRgb565);
    rgb555 = sixteen(TexelFormat::kRgb555);
    argb1555 = sixteen(TexelFormat::kArgb1555);
  }
};

// Sets up a span that leaves the texel unchanged: opaque white diffuse, no specular colour, and a
// fog factor of 255 in the top byte of specular. Only the addresses of s and t are stored, so both
// must outlive the context.
SpanContext Context(const RasterState& s, const TexelSource* t, uint8_t* depth,
                    TargetFormat f = TargetFormat::kRgb565) {
  SpanContext c;
  c.state = &s;
  c.texture = t;
  c.depth = depth;
  c.format = f;
  c.diffuse = 0xFFFFFFFFu;
  c.specular = 0xFF000000u;
  return c;
}

TEST(FusedRoutines, ChosenOnlyWhereTheTexelPassesUnchanged) {
  uint8_t depth[2];
  TexelSource pal;
  pal.pow2 = true;
  pal.format = TexelFormat::kPalette8;
  TexelSource rgb = pal;
  rgb.format = TexelFormat::kRgb565;

  // A row edits a fresh copy of the palette setup and says whether a fused routine may still be
  // chosen. The lambdas capture nothing, which lets them convert to a plain function pointer.
  struct Case {
    const char* name;
    bool fused;
    void (*edit)(RasterState&, SpanContext&, TexelSource&);
  } cases[] = {
      {"palette texture", true, [](RasterState&, SpanContext&, TexelSource&) {}},
      {"keyed, depth less-equal", true,
       [](RasterState& s, SpanContext&, TexelSource& t) { t.keyed = true, s.zFunc = Compare::kLessEqual; }},
      {"decal of a coloured polygon", true,
       [](RasterState& s, SpanContext& c, TexelSource&) {
         // Decal takes the texel's colour as it is, so a coloured diffuse does not matter here,
         // while modulation by 0xFFFFFF00 is refused below.
         s.textureBlend = TextureBlend::kDecal, c.diffuse = 0xFF123456u;
       }},
      {"fog factor 255", true, [](RasterState& s, SpanContext&, TexelSource&) { s.fog = true; }},
      {"modulated colour", false, [](RasterState&, SpanContext& c, TexelSource&) { c.diffuse = 0xFFFFFF00u; }},
      {"gouraud", false, [](RasterState&, SpanContext& c, TexelSource&) { c.diffuseVaries = true; }},
      {"source alpha over the target", true,
       [](RasterState& s, SpanContext& c, TexelSource&) {
         s.blend = true, s.srcBlend = BlendFactor::kSrcAlpha, s.destBlend = BlendFactor::kInvSrcAlpha;
         // The alpha is constant and the colour still white, so one weight, 128 of 255, serves the
         // whole span.
         c.diffuse = 0x80FFFFFFu;
       }},
      {"both source alpha", true,
       [](RasterState& s, SpanContext&, TexelSource&) { s.blend = true, s.srcBlend = BlendFactor::kBothSrcAlpha; }},
      {"other blend factors", false, [](RasterState& s, SpanContext&, TexelSource&) { s.blend = true; }},
      {"blending with alpha across the primitive", false,
       [](RasterState& s, SpanContext& c, TexelSource&) {
         // The factors match the accepted row, but with a varying diffuse the weight can change
         // from pixel to pixel.
         s.blend = true, s.srcBlend = BlendFactor::kSrcAlpha, s.destBlend = BlendFactor::kInvSrcAlpha;
         c.diffuseVaries = true;
       }},
      {"blending a texture with alpha", false,
       [](RasterState& s, SpanContext&, TexelSource& t) {
         s.blend = true, s.srcBlend = BlendFactor::kSrcAlpha, s.destBlend = BlendFactor::kInvSrcAlpha;
         t.format = TexelFormat::kArgb1555, t.alpha = true;
       }},
      {"alpha test", false, [](RasterState& s, SpanContext&, TexelSource&) { s.alphaTest = true; }},
      {"dither", false, [](RasterState& s, SpanContext&, TexelSource&) { s.dither = true; }},
      {"fog", false, [](RasterState& s, SpanContext& c, TexelSource&) { s.fog = true, c.specular = 0x80000000u; }},
      {"specular", false,
       [](RasterState& s, SpanContext& c, TexelSource&) { s.specular = true, c.specular = 0xFF000100u; }},
      {"bilinear", true, [](RasterState&, SpanContext& c, TexelSource&) { c.filter = Filter::kLinear; }},
      {"bilinear, blended", false,
       [](RasterState& s, SpanContext& c, TexelSource&) {
         // Bilinear filtering and blending are accepted separately in this table, but not
         // together.
         c.filter = Filter::kLinear;
         s.blend = true, s.srcBlend = BlendFactor::kSrcAlpha, s.destBlend = BlendFactor::kInvSrcAlpha;
       }},
      {"clamp", false, [](RasterState&, SpanContext&, TexelSource& t) { t.addressV = Address::kClamp; }},
      {"not a power of two", false, [](RasterState&, SpanContext&, TexelSource& t) { t.pow2 = false; }},
      {"depth greater", false, [](RasterState& s, SpanContext&, TexelSource&) { s.zFunc = Compare::kGreater; }},
  };
  for (const Case& c : cases) {
    RasterState s;
    TexelSource t = pal;
    // The context is built before the edit: changes to s and t reach it through its pointers,
    // while changes to ctx itself would be lost if it were filled afterwards.
    SpanContext ctx = Context(s, &t, depth);
    c.edit(s, ctx, t);
    EXPECT_EQ(ChooseSpanRoutine(ctx, false) != GeneralSpan, c.fused) << c.name;
    EXPECT_EQ(ChooseSpanRoutine(ctx, true), GeneralSpan) << c.name;
  }
  RasterState s;
  TexelSource t4444 = rgb;
  t4444.format = TexelFormat::kArgb4444;
  t4444.alpha = true;
  EXPECT_NE(ChooseSpanRoutine(Context(s, &rgb, nullptr), false), GeneralSpan);
  // A 565 texel has to be converted for a 555 target, so it cannot be stored unchanged.
  EXPECT_EQ(ChooseSpanRoutine(Context(s, &rgb, nullptr, TargetFormat::kRgb555), false), GeneralSpan);
  EXPECT_EQ(ChooseSpanRoutine(Context(s, &t4444, nullptr), false), GeneralSpan);
  EXPECT_NE(ChooseSpanRoutine(Context(s, nullptr, depth), false), GeneralSpan);  // one colour
}

// Random triangles under every state a fused routine serves, drawn once each
// way: colour and depth buffers must agree bit for bit.
TEST(FusedRoutines, DrawWhatTheStagedPipelineDraws) {
  std::mt19937 rng(2024);
  Textures tex(rng);
  struct Source {
    const Texture* texture;
    TargetFormat target;
  } sources[] = {{nullptr, TargetFormat::kRgb565},       {&tex.palette8, TargetFormat::kRgb565},
                 {&tex.rgb565, TargetFormat::kRgb565},   {&tex.rgb555, TargetFormat::kRgb555},
                 {&tex.argb1555, TargetFormat::kRgb555}, {&tex.palette8, TargetFormat::kRgb555}};
  const Compare depths[] = {Compare::kLess, Compare::kLessEqual, Compare::kAlways};
  // This number also picks the texture blend and filter below, so reordering the loops changes
  // which combinations are drawn. The loops give 6*2*4*2*2*2 = 384 configurations.
  int configurations = 0;
  for (const Source& src : sources)
    for (int keyed = 0; keyed < 2; ++keyed)
      for (int depth = -1; depth < 3; ++depth)
        for (int write = 0; write < 2; ++write)
          for (int perspective = 0; perspective < 2; ++perspective)
            for (int blend = 0; blend < 2; ++blend) {
              RasterState s;
              s.cull = Cull::kNone;
              // Flat shading keeps the diffuse colour constant across the triangle; the fused
              // routines are not chosen for a varying one.
              s.shade = Shade::kFlat;
              s.texture = src.texture;
              s.colorKey = keyed == 1;
              s.perspective = perspective == 1;
              // A depth of -1 turns the test off; 0 to 2 index depths.
              s.zEnable = depth >= 0;
              s.zFunc = depth >= 0 ? depths[depth] : Compare::kLessEqual;
              s.zWrite = write == 1;
              s.textureBlend = (configurations & 1) ? TextureBlend::kDecal : TextureBlend::kModulate;
              s.blend = blend == 1;
              // Bilinear now and then where no blending is on.
              if (!s.blend && (configurations % 3) == 1) s.magFilter = s.minFilter = Filter::kLinear;
              s.srcBlend = BlendFactor::kSrcAlpha;
              s.destBlend = BlendFactor::kInvSrcAlpha;
              Target fused(64, 48, true, src.target), general(64, 48, true, src.target);
              general.r.ForceGeneralPipeline(true);
              fused.r.SetState(s);
              general.r.SetState(s);
              // Nothing is cleared between triangles, so later ones blend with and depth-test
              // against earlier results.
              for (int n = 0; n < 30; ++n) {
                // Positions pass the 64 by 48 target on all sides and uv leaves the range 0 to 1,
                // so clipping and texture wrapping take part too.
                std::uniform_real_distribution<float> x(-10, 74), y(-10, 58), uv(-2, 3), z(0, 1), w(0.05f, 2);
                // White under modulation (any alpha), else any colour.
                const uint32_t colour = src.texture != nullptr && s.textureBlend == TextureBlend::kModulate
                                            ? uint32_t(rng()) | 0x00FFFFFFu
                                            : uint32_t(rng());
                TLVertex v[3];
                // C++ leaves the evaluation order of arguments open, so vertices may differ
                // between compilers. They are built once here and handed to both targets, which
                // keeps the comparison valid.
                for (TLVertex& p : v) p = V(x(rng), y(rng), colour, uv(rng), uv(rng), z(rng), w(rng));
                fused.Tri(v[0], v[1], v[2]);
                general.Tri(v[0], v[1], v[2]);
              }
              ASSERT_EQ(fused.color, general.color) << "configuration " << configurations;
              ASSERT_EQ(fused.depth, general.depth) << "configuration " << configurations;
              ++configurations;
            }
}

// A triangle draws the same pixels whichever order its vertices come in
// (flat shading aside, which takes the first vertex's colour by definition).
TEST(VertexOrder, DoesNotChangeThePicture) {
  std::mt19937 rng(77);
  Textures tex(rng);
  // Three of the six orders reverse the winding, so the test needs culling off.
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int n = 0; n < 200; ++n) {
    RasterState s = NoCull();
    // Texture, perspective and filter follow n modulo 3, 2 and 5, so all their combinations turn
    // up within 30 triangles.
    s.texture = n % 3 == 0 ? nullptr : &tex.palette8;
    s.perspective = n % 2 == 0;
    s.zEnable = true;
    s.magFilter = s.minFilter = n % 5 == 0 ? Filter::kLinear : Filter::kNearest;
    std::uniform_real_distribution<float> x(-4, 36), uv(-1, 2), z(0, 1), w(0.1f, 2);
    TLVertex v[3];
    for (TLVertex& p : v) p = V(x(rng), x(rng), uint32_t(rng()), uv(rng), uv(rng), z(rng), w(rng));
    std::vector<uint16_t> first;
    for (const auto& o : orders) {
      // Each order gets a new target, or the depth left by the previous one would affect the
      // result.
      Target t(32, 32, true);
      t.r.SetState(s);
      t.Tri(v[o[0]], v[o[1]], v[o[2]]);
      // The first order's picture becomes the reference for the other five.
      if (first.empty()) first = t.color;
      ASSERT_EQ(t.color, first) << "triangle " << n;
    }
  }
}

}  // namespace
}  // namespace raster_test
