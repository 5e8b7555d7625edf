// The staged span pipeline: any state, one block of up to kBlock pixels at a
// time, each stage a loop over the block with its mode chosen once outside the
// loop. Order of the stages, as the device documents its pixel pipeline:
// depth test, texture sample (colour key), texture blend with the diffuse
// colour, alpha test, specular add, fog, alpha blend with the target, write
// (dithered when asked) and depth write. A pixel a stage rejects is dropped
// from the block and written by no later stage.
//
// Colours travel through the stages as separate channel arrays of 16-bit
// lanes, so that the arithmetic stages become vector code; lanes past the
// span's end are computed and never written.
#include <algorithm>

#include "pixel.h"
#include "span.h"

namespace velmor::d3d::raster {

namespace {

constexpr int kN = kBlock;
enum Channel { kRed, kGreen, kBlue, kAlpha };  // kAlpha is the fog factor of the specular colour

struct Block {
  int32_t n;
  alignas(16) uint8_t keep[kN];  // 1: the pixel is still drawn
  alignas(16) uint32_t z[kN];
  alignas(16) int32_t u[kN], v[kN];
  alignas(16) uint32_t argb[kN];
  alignas(16) uint16_t texel[4][kN];
  alignas(16) uint16_t color[4][kN];
  alignas(16) uint16_t spec[4][kN];
};

bool Any(const uint8_t* keep) {
  uint64_t a, b;
  std::memcpy(&a, keep, 8);
  std::memcpy(&b, keep + 8, 8);
  return (a | b) != 0;
}

// The sampling stages leave one 0xAARRGGBB value per pixel (one store each);
// Unpack spreads them over the channel arrays in a vector loop.
inline void Put(Block& b, int i, uint32_t argb) { b.argb[i] = argb; }

void Unpack(Block& b) {
  for (int i = 0; i < kN; ++i) {
    const uint32_t c = b.argb[i];
    b.texel[kRed][i] = uint16_t((c >> 16) & 0xFF);
    b.texel[kGreen][i] = uint16_t((c >> 8) & 0xFF);
    b.texel[kBlue][i] = uint16_t(c & 0xFF);
    b.texel[kAlpha][i] = uint16_t(c >> 24);
  }
}

// --- depth ------------------------------------------------------------------------------------

void DepthTest(const SpanContext& c, const Span& s, int32_t offset, Block& b, const uint8_t* zrow) {
  const int64_t z0 = ToFixed64(s.a[kZ] + c.step[kZ] * offset), dz = ToFixed64(c.step[kZ]);
  for (int i = 0; i < kN; ++i) b.z[i] = DepthAt(z0 + dz * i);
  WithCompare(c.state->zFunc, [&](auto f) {
    for (int i = 0; i < b.n; ++i)
      b.keep[i] &= uint8_t(Test<decltype(f)::value>(b.z[i], Load16(zrow + 2 * i)));
  });
}

// --- texture ----------------------------------------------------------------------------------

inline int32_t Modulo(int32_t i, int32_t size) {
  const int32_t m = i % size;
  return m < 0 ? m + size : m;
}

// Integer texel coordinates after the address mode; -1 for the border colour.
void AddressAxis(Address mode, int32_t* c, int32_t size) {
  const bool pow2 = (size & (size - 1)) == 0;
  const uint32_t mask = uint32_t(size) - 1;
  switch (mode) {
    case Address::kWrap:
      if (pow2)
        for (int i = 0; i < kN; ++i) c[i] = int32_t(uint32_t(c[i]) & mask);
      else
        for (int i = 0; i < kN; ++i) c[i] = Modulo(c[i], size);
      return;
    case Address::kMirror:
      for (int i = 0; i < kN; ++i) {
        const int32_t m = pow2 ? int32_t(uint32_t(c[i]) & (2 * mask + 1)) : Modulo(c[i], 2 * size);
        c[i] = m < size ? m : 2 * size - 1 - m;
      }
      return;
    case Address::kClamp:
      for (int i = 0; i < kN; ++i) c[i] = std::clamp(c[i], 0, size - 1);
      return;
    case Address::kBorder:
      for (int i = 0; i < kN; ++i) c[i] = c[i] < 0 || c[i] >= size ? -1 : c[i];
      return;
  }
}

template <TexelFormat F>
inline uint32_t Raw(const TexelSource& t, int32_t iu, int32_t iv) {
  const uint8_t* row = t.texels + intptr_t(iv) * t.pitch;
  if constexpr (F == TexelFormat::kPalette8) return row[iu];
  else return Load16(row + 2 * intptr_t(iu));
}

template <TexelFormat F>
inline uint32_t Decode(const TexelSource& t, uint32_t raw) {
  if constexpr (F == TexelFormat::kPalette8) return t.palette[raw];
  else return Decode16(F, raw);
}

inline bool IsKey(const TexelSource& t, uint32_t raw) { return t.keyed && raw - t.keyLow <= t.keyHigh - t.keyLow; }

template <TexelFormat F>
struct FormatTag {
  static constexpr TexelFormat value = F;
};

template <typename Body>
void WithFormat(TexelFormat f, Body&& body) {
  switch (f) {
    case TexelFormat::kPalette8: body(FormatTag<TexelFormat::kPalette8>{}); return;
    case TexelFormat::kRgb565: body(FormatTag<TexelFormat::kRgb565>{}); return;
    case TexelFormat::kRgb555: body(FormatTag<TexelFormat::kRgb555>{}); return;
    case TexelFormat::kArgb1555: body(FormatTag<TexelFormat::kArgb1555>{}); return;
    case TexelFormat::kArgb4444: body(FormatTag<TexelFormat::kArgb4444>{}); return;
  }
}

void SampleNearest(const TexelSource& t, Block& b) {
  int32_t iu[kN], iv[kN];
  for (int i = 0; i < kN; ++i) {
    iu[i] = b.u[i] >> 16;
    iv[i] = b.v[i] >> 16;
  }
  AddressAxis(t.addressU, iu, t.width);
  AddressAxis(t.addressV, iv, t.height);
  WithFormat(t.format, [&](auto f) {
    constexpr TexelFormat F = decltype(f)::value;
    for (int i = 0; i < b.n; ++i) {
      if (!b.keep[i]) continue;
      if (iu[i] < 0 || iv[i] < 0) {
        Put(b, i, t.border);
        continue;
      }
      const uint32_t raw = Raw<F>(t, iu[i], iv[i]);
      if (IsKey(t, raw)) {
        b.keep[i] = 0;
        continue;
      }
      Put(b, i, Decode<F>(t, raw));
    }
  });
}

// Bilinear: the four texels around the sample (pixel.h has the weighing).
void SampleLinear(const TexelSource& t, Block& b) {
  int32_t u0[kN], u1[kN], v0[kN], v1[kN];
  uint32_t fu[kN], fv[kN];
  for (int i = 0; i < kN; ++i) {
    const uint32_t uu = uint32_t(b.u[i]) - 0x8000u, vv = uint32_t(b.v[i]) - 0x8000u;
    u0[i] = int32_t(uu) >> 16;
    v0[i] = int32_t(vv) >> 16;
    u1[i] = u0[i] + 1;
    v1[i] = v0[i] + 1;
    fu[i] = (uu >> 8) & 0xFF;
    fv[i] = (vv >> 8) & 0xFF;
  }
  AddressAxis(t.addressU, u0, t.width);
  AddressAxis(t.addressU, u1, t.width);
  AddressAxis(t.addressV, v0, t.height);
  AddressAxis(t.addressV, v1, t.height);
  WithFormat(t.format, [&](auto f) {
    constexpr TexelFormat F = decltype(f)::value;
    for (int i = 0; i < b.n; ++i) {
      if (!b.keep[i]) continue;
      const int32_t us[2] = {u0[i], u1[i]}, vs[2] = {v0[i], v1[i]};
      uint32_t colour[4];
      bool key[4];
      for (int k = 0; k < 4; ++k) {
        const int32_t iu = us[k & 1], iv = vs[k >> 1];
        if (iu < 0 || iv < 0) {
          colour[k] = t.border;
          key[k] = false;
        } else {
          const uint32_t raw = Raw<F>(t, iu, iv);
          key[k] = IsKey(t, raw);
          colour[k] = Decode<F>(t, raw);
        }
      }
      uint32_t out;
      if (!Bilinear(colour, key, fu[i], fv[i], &out)) {
        b.keep[i] = 0;
        continue;
      }
      Put(b, i, out);
    }
  });
}

// --- colours ----------------------------------------------------------------------------------

// Channel values in 16.16 within int32: the start held to +-2^30 and the step
// to +-2^25, so that a block's stepping cannot overflow (real channels lie in
// 0 .. 255 and move by far less per pixel).
inline int32_t ChannelStart(double v) {
  const double f = v * 65536.0;
  return f > 1073741824.0 ? 1073741824 : f < -1073741824.0 ? -1073741824 : f == f ? int32_t(f) : 0;
}
inline int32_t ChannelStep(double v) {
  const double f = v * 65536.0;
  return f > 33554432.0 ? 33554432 : f < -33554432.0 ? -33554432 : f == f ? int32_t(f) : 0;
}

// Constant colours, or the four channels stepped from the span's attributes
// (when the context needs them, so that they were computed).
void Channels(const SpanContext& c, const Span& s, int32_t offset, bool varies, uint32_t constant, Attr first,
              uint16_t (*out)[kN]) {
  if (!varies) {
    const uint16_t v[4] = {uint16_t((constant >> 16) & 0xFF), uint16_t((constant >> 8) & 0xFF),
                           uint16_t(constant & 0xFF), uint16_t(constant >> 24)};
    for (int k = 0; k < 4; ++k) std::fill(out[k], out[k] + kN, v[k]);
    return;
  }
  // Attributes in the order red, green, blue, alpha (or fog), like the channels.
  for (int k = 0; k < 4; ++k) {
    const int32_t v = ChannelStart(s.a[first + k] + c.step[first + k] * offset);
    const int32_t d = ChannelStep(c.step[first + k]);
    for (int i = 0; i < kN; ++i) out[k][i] = uint16_t(std::clamp((v + d * i + 0x8000) >> 16, 0, 255));
  }
}

void TextureBlendStage(TextureBlend mode, bool textureAlpha, Block& b) {
  uint16_t(&c)[4][kN] = b.color;
  const uint16_t(&t)[4][kN] = b.texel;
  auto modulate = [&] {
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < kN; ++i) c[k][i] = Div255(uint32_t(t[k][i]) * c[k][i]);
  };
  switch (mode) {
    case TextureBlend::kDecal:
    case TextureBlend::kCopy:
      std::copy(&t[0][0], &t[0][0] + 4 * kN, &c[0][0]);
      return;
    case TextureBlend::kModulate:
      modulate();
      if (textureAlpha) std::copy(t[kAlpha], t[kAlpha] + kN, c[kAlpha]);
      return;
    case TextureBlend::kModulateAlpha:
      modulate();
      for (int i = 0; i < kN; ++i) c[kAlpha][i] = Div255(uint32_t(t[kAlpha][i]) * c[kAlpha][i]);
      return;
    case TextureBlend::kDecalAlpha:
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kN; ++i)
          c[k][i] = Div255(uint32_t(t[k][i]) * t[kAlpha][i] + uint32_t(c[k][i]) * (255 - t[kAlpha][i]));
      return;
    case TextureBlend::kDecalMask:
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kN; ++i) c[k][i] = (t[kAlpha][i] & 0x80) ? t[k][i] : c[k][i];
      return;
    case TextureBlend::kModulateMask:
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kN; ++i)
          c[k][i] = (t[kAlpha][i] & 0x80) ? Div255(uint32_t(t[k][i]) * c[k][i]) : c[k][i];
      return;
    case TextureBlend::kAdd:
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kN; ++i) c[k][i] = uint16_t(std::min<uint32_t>(255, uint32_t(t[k][i]) + c[k][i]));
      return;
  }
}

void AlphaTestStage(const RasterState& s, Block& b) {
  WithCompare(s.alphaFunc, [&](auto f) {
    for (int i = 0; i < kN; ++i) b.keep[i] &= uint8_t(Test<decltype(f)::value>(b.color[kAlpha][i], s.alphaRef));
  });
}

void SpecularStage(Block& b) {
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < kN; ++i) b.color[k][i] = uint16_t(std::min<uint32_t>(255, uint32_t(b.color[k][i]) + b.spec[k][i]));
}

// The fog factor (255: none) mixes the pixel towards the fog colour.
void FogStage(uint32_t fog, Block& b) {
  const uint32_t fc[3] = {(fog >> 16) & 0xFF, (fog >> 8) & 0xFF, fog & 0xFF};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < kN; ++i) {
      const uint32_t f = b.spec[kAlpha][i];
      b.color[k][i] = Div255(uint32_t(b.color[k][i]) * f + fc[k] * (255 - f));
    }
}

// --- alpha blending ---------------------------------------------------------------------------

// Blend factors of the colour channels (the target has no alpha: its alpha
// reads as 255).
void Factors(BlendFactor f, const uint16_t (*src)[kN], const uint16_t (*dst)[kN], uint16_t (*out)[kN]) {
  for (int k = 0; k < 3; ++k) {
    uint16_t* o = out[k];
    switch (f) {
      case BlendFactor::kZero:
      case BlendFactor::kInvDestAlpha:
      case BlendFactor::kSrcAlphaSat:  // min(source alpha, 1 - destination alpha)
        std::fill(o, o + kN, uint16_t(0));
        break;
      case BlendFactor::kOne:
      case BlendFactor::kDestAlpha:
        std::fill(o, o + kN, uint16_t(255));
        break;
      case BlendFactor::kSrcColor: std::copy(src[k], src[k] + kN, o); break;
      case BlendFactor::kInvSrcColor:
        for (int i = 0; i < kN; ++i) o[i] = uint16_t(255 - src[k][i]);
        break;
      case BlendFactor::kSrcAlpha:
      case BlendFactor::kBothSrcAlpha: std::copy(src[kAlpha], src[kAlpha] + kN, o); break;
      case BlendFactor::kInvSrcAlpha:
      case BlendFactor::kBothInvSrcAlpha:
        for (int i = 0; i < kN; ++i) o[i] = uint16_t(255 - src[kAlpha][i]);
        break;
      case BlendFactor::kDestColor: std::copy(dst[k], dst[k] + kN, o); break;
      case BlendFactor::kInvDestColor:
        for (int i = 0; i < kN; ++i) o[i] = uint16_t(255 - dst[k][i]);
        break;
    }
  }
}

void BlendStage(const SpanContext& c, Block& b, const uint16_t* target) {
  alignas(16) uint16_t dst[3][kN], fs[3][kN], fd[3][kN];
  for (int i = 0; i < kN; ++i) {
    const uint32_t d = Unpack(c.format, target[i]);
    dst[kRed][i] = uint16_t((d >> 16) & 0xFF);
    dst[kGreen][i] = uint16_t((d >> 8) & 0xFF);
    dst[kBlue][i] = uint16_t(d & 0xFF);
  }
  BlendFactor src, dest;
  BlendPair(*c.state, &src, &dest);
  Factors(src, b.color, dst, fs);
  Factors(dest, b.color, dst, fd);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < kN; ++i)
      b.color[k][i] = uint16_t(std::min<uint32_t>(
          255, uint32_t(Div255(uint32_t(b.color[k][i]) * fs[k][i])) + Div255(uint32_t(dst[k][i]) * fd[k][i])));
}

// --- write ------------------------------------------------------------------------------------

void Pack(const SpanContext& c, const Block& b, int32_t x, int32_t y, uint16_t* out) {
  const uint16_t* r = b.color[kRed];
  const uint16_t* g = b.color[kGreen];
  const uint16_t* bl = b.color[kBlue];
  const bool rgb565 = c.format == TargetFormat::kRgb565;
  if (c.state->dither) {
    // The thresholds of this row, starting at the block's first column.
    uint16_t t[kN];
    for (int i = 0; i < kN; ++i) t[i] = kDither[y & 3][(x + i) & 3];
    if (rgb565)
      for (int i = 0; i < kN; ++i)
        out[i] = uint16_t((Dither5(r[i], t[i]) << 11) | (Dither6(g[i], t[i]) << 5) | Dither5(bl[i], t[i]));
    else
      for (int i = 0; i < kN; ++i)
        out[i] = uint16_t((Dither5(r[i], t[i]) << 10) | (Dither5(g[i], t[i]) << 5) | Dither5(bl[i], t[i]));
    return;
  }
  if (rgb565)
    for (int i = 0; i < kN; ++i) out[i] = uint16_t(((r[i] >> 3) << 11) | ((g[i] >> 2) << 5) | (bl[i] >> 3));
  else
    for (int i = 0; i < kN; ++i) out[i] = uint16_t(((r[i] >> 3) << 10) | ((g[i] >> 3) << 5) | (bl[i] >> 3));
}

}  // namespace

void BlendPair(const RasterState& s, BlendFactor* src, BlendFactor* dst) {
  *src = s.srcBlend;
  *dst = s.destBlend;
  auto both = [](BlendFactor f) { return f == BlendFactor::kBothSrcAlpha || f == BlendFactor::kBothInvSrcAlpha; };
  const BlendFactor pair = both(s.srcBlend) ? s.srcBlend : both(s.destBlend) ? s.destBlend : BlendFactor::kZero;
  if (pair == BlendFactor::kBothSrcAlpha) {
    *src = BlendFactor::kSrcAlpha;
    *dst = BlendFactor::kInvSrcAlpha;
  } else if (pair == BlendFactor::kBothInvSrcAlpha) {
    *src = BlendFactor::kInvSrcAlpha;
    *dst = BlendFactor::kSrcAlpha;
  }
}

void GeneralSpan(const SpanContext& c, const Span& s) {
  const RasterState& st = *c.state;
  const TexelSource* tex = c.texture;
  const bool needSpecular = st.specular || st.fog;
  const bool diffuseStepped = (c.needs & Need(kDR)) != 0, specularStepped = (c.needs & Need(kSR)) != 0;
  uint8_t* row = RowAt(c.color, c.colorPitch, s.y, s.x);
  uint8_t* zrow = c.depth != nullptr ? RowAt(c.depth, c.depthPitch, s.y, s.x) : nullptr;
  CoordStepper coords(c, s);
  Block b{};  // lanes a stage leaves alone hold defined values
  for (int32_t offset = 0; offset < s.count; offset += kBlock) {
    b.n = std::min<int32_t>(kBlock, s.count - offset);
    for (int i = 0; i < kN; ++i) b.keep[i] = i < b.n;
    uint8_t* out = row + 2 * intptr_t(offset);
    uint8_t* zout = zrow != nullptr ? zrow + 2 * intptr_t(offset) : nullptr;
    // The coordinates are walked in order, also past blocks that are dropped.
    const BlockCoords bc = tex != nullptr ? coords.Next(b.n) : BlockCoords{};
    if (zout != nullptr) DepthTest(c, s, offset, b, zout);
    if (!Any(b.keep)) continue;
    Channels(c, s, offset, diffuseStepped, c.diffuse, kDR, b.color);
    if (tex != nullptr) {
      for (int i = 0; i < kN; ++i) {
        b.u[i] = int32_t(uint32_t(bc.u) + uint32_t(bc.du) * uint32_t(i));
        b.v[i] = int32_t(uint32_t(bc.v) + uint32_t(bc.dv) * uint32_t(i));
      }
      if (c.filter == Filter::kLinear) SampleLinear(*tex, b);
      else SampleNearest(*tex, b);
      if (!Any(b.keep)) continue;
      Unpack(b);
      TextureBlendStage(st.textureBlend, tex->alpha, b);
    }
    if (st.alphaTest) {
      AlphaTestStage(st, b);
      if (!Any(b.keep)) continue;
    }
    if (needSpecular) Channels(c, s, offset, specularStepped, c.specular, kSR, b.spec);
    if (st.specular) SpecularStage(b);
    if (st.fog) FogStage(st.fogColor, b);

    // The target's pixels of the block: blended with, and kept where dropped.
    alignas(16) uint16_t target[kN] = {}, packed[kN];
    std::memcpy(target, out, 2 * size_t(b.n));
    if (st.blend) BlendStage(c, b, target);
    Pack(c, b, s.x + offset, s.y, packed);
    for (int i = 0; i < kN; ++i) target[i] = b.keep[i] ? packed[i] : target[i];
    std::memcpy(out, target, 2 * size_t(b.n));
    if (zout != nullptr && st.zWrite) {
      alignas(16) uint16_t depth[kN];
      std::memcpy(depth, zout, 2 * size_t(b.n));
      for (int i = 0; i < b.n; ++i) depth[i] = b.keep[i] ? uint16_t(b.z[i]) : depth[i];
      std::memcpy(zout, depth, 2 * size_t(b.n));
    }
  }
}

}  // namespace velmor::d3d::raster
