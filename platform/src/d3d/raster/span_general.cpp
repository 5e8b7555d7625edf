// The staged span pipeline: any state, one block of up to kBlock pixels at a
// time, each stage a loop over the block with its mode chosen once outside the
// loop. Order of the stages, as the device documents its pixel pipeline:
// depth test, texture sample (colour key), texture blend with the diffuse
// colour, alpha test, specular add, fog, alpha blend with the target, write
// (dithered when asked) and depth write. A pixel a stage rejects is dropped
// from the block's live mask and written by no later stage.
#include <algorithm>

#include "pixel.h"
#include "span.h"

namespace velmor::d3d::raster {

namespace {

struct Block {
  int32_t n;
  uint32_t live;  // bit i: pixel i is still drawn
  uint32_t z[kBlock];
  int32_t u[kBlock], v[kBlock];
  uint32_t texel[kBlock];  // 0xAARRGGBB
  uint32_t color[kBlock];  // 0xAARRGGBB, the pixel as it goes through the stages
  uint32_t spec[kBlock];   // specular 0x..RRGGBB with the fog factor on top
};

inline uint32_t Bit(int i) { return 1u << i; }
inline uint32_t ChA(uint32_t c) { return c >> 24; }
inline uint32_t ChR(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t ChG(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t ChB(uint32_t c) { return c & 0xFF; }
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// --- depth ------------------------------------------------------------------------------------

void DepthTest(const SpanContext& c, const Span& s, int32_t offset, Block& b, const uint8_t* zrow) {
  const int64_t z0 = ToFixed64(s.a[kZ] + c.step[kZ] * offset), dz = ToFixed64(c.step[kZ]);
  for (int i = 0; i < b.n; ++i) b.z[i] = DepthAt(z0 + dz * i);
  WithCompare(c.state->zFunc, [&](auto f) {
    for (int i = 0; i < b.n; ++i)
      if (!Test<decltype(f)::value>(b.z[i], Load16(zrow + 2 * i))) b.live &= ~Bit(i);
  });
}

// --- texture ----------------------------------------------------------------------------------

inline int32_t Modulo(int32_t i, int32_t size) {
  const int32_t m = i % size;
  return m < 0 ? m + size : m;
}

// Integer texel coordinates after the address mode; -1 for the border colour.
void AddressAxis(Address mode, int32_t* c, int n, int32_t size) {
  const bool pow2 = (size & (size - 1)) == 0;
  const uint32_t mask = uint32_t(size) - 1;
  switch (mode) {
    case Address::kWrap:
      if (pow2)
        for (int i = 0; i < n; ++i) c[i] = int32_t(uint32_t(c[i]) & mask);
      else
        for (int i = 0; i < n; ++i) c[i] = Modulo(c[i], size);
      return;
    case Address::kMirror:
      for (int i = 0; i < n; ++i) {
        const int32_t m = pow2 ? int32_t(uint32_t(c[i]) & (2 * mask + 1)) : Modulo(c[i], 2 * size);
        c[i] = m < size ? m : 2 * size - 1 - m;
      }
      return;
    case Address::kClamp:
      for (int i = 0; i < n; ++i) c[i] = std::clamp(c[i], 0, size - 1);
      return;
    case Address::kBorder:
      for (int i = 0; i < n; ++i) c[i] = c[i] < 0 || c[i] >= size ? -1 : c[i];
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
  int32_t iu[kBlock], iv[kBlock];
  for (int i = 0; i < b.n; ++i) {
    iu[i] = b.u[i] >> 16;
    iv[i] = b.v[i] >> 16;
  }
  AddressAxis(t.addressU, iu, b.n, t.width);
  AddressAxis(t.addressV, iv, b.n, t.height);
  WithFormat(t.format, [&](auto f) {
    constexpr TexelFormat F = decltype(f)::value;
    for (int i = 0; i < b.n; ++i) {
      if ((b.live & Bit(i)) == 0) continue;
      if (iu[i] < 0 || iv[i] < 0) {
        b.texel[i] = t.border;
        continue;
      }
      const uint32_t raw = Raw<F>(t, iu[i], iv[i]);
      if (IsKey(t, raw)) {
        b.live &= ~Bit(i);
        continue;
      }
      b.texel[i] = Decode<F>(t, raw);
    }
  });
}

// Bilinear: the four texels around the sample, weighted by 8-bit fractions.
// Under a colour key the pixel is dropped when its nearest texel is keyed;
// otherwise keyed texels get no weight and the rest are renormalised, so keyed
// texels never bleed a colour into the edge.
void SampleLinear(const TexelSource& t, Block& b) {
  int32_t u0[kBlock], u1[kBlock], v0[kBlock], v1[kBlock];
  uint32_t fu[kBlock], fv[kBlock];
  for (int i = 0; i < b.n; ++i) {
    const uint32_t uu = uint32_t(b.u[i]) - 0x8000u, vv = uint32_t(b.v[i]) - 0x8000u;
    u0[i] = int32_t(uu) >> 16;
    v0[i] = int32_t(vv) >> 16;
    u1[i] = u0[i] + 1;
    v1[i] = v0[i] + 1;
    fu[i] = (uu >> 8) & 0xFF;
    fv[i] = (vv >> 8) & 0xFF;
  }
  AddressAxis(t.addressU, u0, b.n, t.width);
  AddressAxis(t.addressU, u1, b.n, t.width);
  AddressAxis(t.addressV, v0, b.n, t.height);
  AddressAxis(t.addressV, v1, b.n, t.height);
  WithFormat(t.format, [&](auto f) {
    constexpr TexelFormat F = decltype(f)::value;
    for (int i = 0; i < b.n; ++i) {
      if ((b.live & Bit(i)) == 0) continue;
      const int32_t us[2] = {u0[i], u1[i]}, vs[2] = {v0[i], v1[i]};
      uint32_t colour[4], weight[4];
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
        weight[k] = ((k & 1) ? fu[i] : 256 - fu[i]) * ((k >> 1) ? fv[i] : 256 - fv[i]);
      }
      const int nearest = (fu[i] >= 128 ? 1 : 0) | (fv[i] >= 128 ? 2 : 0);
      if (key[nearest]) {
        b.live &= ~Bit(i);
        continue;
      }
      uint32_t total = 0;
      for (int k = 0; k < 4; ++k) {
        if (key[k]) weight[k] = 0;
        total += weight[k];
      }
      uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += ((colour[k] >> shift) & 0xFF) * weight[k];
        // The weights add up to 65536 unless keyed texels were left out.
        out |= (total == 65536 ? (sum + 32768) >> 16 : (sum + total / 2) / total) << shift;
      }
      b.texel[i] = out;
    }
  });
}

// --- colours ----------------------------------------------------------------------------------

// Constant colours, or the four channels stepped from the span's attributes
// (when the context needs them, so that they were computed).
void Colours(const SpanContext& c, const Span& s, int32_t offset, bool varies, uint32_t constant, Attr first,
             uint32_t* out, int n) {
  if (!varies) {
    std::fill(out, out + n, constant);
    return;
  }
  int64_t v[4], d[4];
  for (int k = 0; k < 4; ++k) {
    v[k] = ToFixed64(s.a[first + k] + c.step[first + k] * offset);
    d[k] = ToFixed64(c.step[first + k]);
  }
  // Attributes in the order red, green, blue, alpha (or fog).
  for (int i = 0; i < n; ++i)
    out[i] = Argb(ChannelAt(v[3] + d[3] * i), ChannelAt(v[0] + d[0] * i), ChannelAt(v[1] + d[1] * i),
                  ChannelAt(v[2] + d[2] * i));
}

void TextureBlendStage(TextureBlend mode, bool textureAlpha, Block& b) {
  const int n = b.n;
  uint32_t* c = b.color;
  const uint32_t* t = b.texel;
  auto modulate = [](uint32_t x, uint32_t y) {
    return (Mul255(ChR(x), ChR(y)) << 16) | (Mul255(ChG(x), ChG(y)) << 8) | Mul255(ChB(x), ChB(y));
  };
  switch (mode) {
    case TextureBlend::kDecal:
    case TextureBlend::kCopy:
      std::copy(t, t + n, c);
      return;
    case TextureBlend::kModulate:
      for (int i = 0; i < n; ++i) c[i] = ((textureAlpha ? ChA(t[i]) : ChA(c[i])) << 24) | modulate(t[i], c[i]);
      return;
    case TextureBlend::kModulateAlpha:
      for (int i = 0; i < n; ++i) c[i] = (Mul255(ChA(t[i]), ChA(c[i])) << 24) | modulate(t[i], c[i]);
      return;
    case TextureBlend::kDecalAlpha:
      for (int i = 0; i < n; ++i) {
        const uint32_t a = ChA(t[i]);
        c[i] = Argb(ChA(c[i]), Lerp255(ChR(t[i]), ChR(c[i]), a), Lerp255(ChG(t[i]), ChG(c[i]), a),
                    Lerp255(ChB(t[i]), ChB(c[i]), a));
      }
      return;
    case TextureBlend::kDecalMask:
      for (int i = 0; i < n; ++i)
        if (t[i] & 0x80000000u) c[i] = (c[i] & 0xFF000000u) | (t[i] & 0xFFFFFF);
      return;
    case TextureBlend::kModulateMask:
      for (int i = 0; i < n; ++i)
        if (t[i] & 0x80000000u) c[i] = (c[i] & 0xFF000000u) | modulate(t[i], c[i]);
      return;
    case TextureBlend::kAdd:
      for (int i = 0; i < n; ++i)
        c[i] = Argb(ChA(c[i]), Sat255(ChR(t[i]) + ChR(c[i])), Sat255(ChG(t[i]) + ChG(c[i])),
                    Sat255(ChB(t[i]) + ChB(c[i])));
      return;
  }
}

void AlphaTestStage(const RasterState& s, Block& b) {
  WithCompare(s.alphaFunc, [&](auto f) {
    for (int i = 0; i < b.n; ++i)
      if (!Test<decltype(f)::value>(ChA(b.color[i]), s.alphaRef)) b.live &= ~Bit(i);
  });
}

void SpecularStage(Block& b) {
  for (int i = 0; i < b.n; ++i) {
    const uint32_t c = b.color[i], s = b.spec[i];
    b.color[i] = Argb(ChA(c), Sat255(ChR(c) + ChR(s)), Sat255(ChG(c) + ChG(s)), Sat255(ChB(c) + ChB(s)));
  }
}

// The fog factor (255: none) mixes the pixel towards the fog colour.
void FogStage(uint32_t fog, Block& b) {
  for (int i = 0; i < b.n; ++i) {
    const uint32_t c = b.color[i], f = ChA(b.spec[i]);
    b.color[i] = Argb(ChA(c), Lerp255(ChR(c), ChR(fog), f), Lerp255(ChG(c), ChG(fog), f),
                      Lerp255(ChB(c), ChB(fog), f));
  }
}

// --- alpha blending ---------------------------------------------------------------------------

// Blend factors per channel as 0xAARRGGBB (the target has no alpha: its
// alpha reads as 255).
void Factors(BlendFactor f, const uint32_t* src, const uint32_t* dst, uint32_t* out, int n) {
  auto each = [&](auto fn) {
    for (int i = 0; i < n; ++i) out[i] = fn(src[i], dst[i]);
  };
  auto splat = [](uint32_t a) { return a * 0x01010101u; };
  switch (f) {
    case BlendFactor::kZero: std::fill(out, out + n, 0u); return;
    case BlendFactor::kOne:
    case BlendFactor::kDestAlpha: std::fill(out, out + n, 0xFFFFFFFFu); return;
    case BlendFactor::kInvDestAlpha: std::fill(out, out + n, 0u); return;
    case BlendFactor::kSrcColor: each([](uint32_t s, uint32_t) { return s; }); return;
    case BlendFactor::kInvSrcColor: each([](uint32_t s, uint32_t) { return ~s; }); return;
    case BlendFactor::kSrcAlpha:
    case BlendFactor::kBothSrcAlpha: each([&](uint32_t s, uint32_t) { return splat(ChA(s)); }); return;
    case BlendFactor::kInvSrcAlpha:
    case BlendFactor::kBothInvSrcAlpha: each([&](uint32_t s, uint32_t) { return splat(255 - ChA(s)); }); return;
    case BlendFactor::kDestColor: each([](uint32_t, uint32_t d) { return d | 0xFF000000u; }); return;
    case BlendFactor::kInvDestColor: each([](uint32_t, uint32_t d) { return ~d & 0x00FFFFFFu; }); return;
    case BlendFactor::kSrcAlphaSat:
      // min(source alpha, 1 - destination alpha): the target's alpha is 1.
      each([](uint32_t, uint32_t) { return 0xFF000000u; });
      return;
  }
}

// The "both" factors fix the pair, whichever of the two states names them.
void BlendPair(const RasterState& s, BlendFactor* src, BlendFactor* dst) {
  *src = s.srcBlend;
  *dst = s.destBlend;
  const BlendFactor both = s.srcBlend == BlendFactor::kBothSrcAlpha || s.srcBlend == BlendFactor::kBothInvSrcAlpha
                               ? s.srcBlend
                           : s.destBlend == BlendFactor::kBothSrcAlpha || s.destBlend == BlendFactor::kBothInvSrcAlpha
                               ? s.destBlend
                               : BlendFactor::kZero;
  if (both == BlendFactor::kBothSrcAlpha) {
    *src = BlendFactor::kSrcAlpha;
    *dst = BlendFactor::kInvSrcAlpha;
  } else if (both == BlendFactor::kBothInvSrcAlpha) {
    *src = BlendFactor::kInvSrcAlpha;
    *dst = BlendFactor::kSrcAlpha;
  }
}

void BlendStage(const SpanContext& c, Block& b, const uint8_t* row) {
  uint32_t dst[kBlock], fs[kBlock], fd[kBlock];
  for (int i = 0; i < b.n; ++i) dst[i] = Unpack(c.format, Load16(row + 2 * i));
  BlendFactor src, dest;
  BlendPair(*c.state, &src, &dest);
  Factors(src, b.color, dst, fs, b.n);
  Factors(dest, b.color, dst, fd, b.n);
  for (int i = 0; i < b.n; ++i) {
    uint32_t out = ChA(b.color[i]) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t s = (b.color[i] >> shift) & 0xFF, d = (dst[i] >> shift) & 0xFF;
      const uint32_t t = s * ((fs[i] >> shift) & 0xFF) + d * ((fd[i] >> shift) & 0xFF);
      out |= Sat255((2 * t + 255) / 510) << shift;
    }
    b.color[i] = out;
  }
}

// --- write ------------------------------------------------------------------------------------

void WriteStage(const SpanContext& c, const Block& b, uint8_t* row, uint8_t* zrow, int32_t x, int32_t y) {
  const RasterState& s = *c.state;
  if (s.dither) {
    const uint8_t* thresholds = kDither[y & 3];
    for (int i = 0; i < b.n; ++i)
      if (b.live & Bit(i))
        Store16(row + 2 * i, PackDithered(c.format, ChR(b.color[i]), ChG(b.color[i]), ChB(b.color[i]),
                                          thresholds[(x + i) & 3]));
  } else {
    for (int i = 0; i < b.n; ++i)
      if (b.live & Bit(i)) Store16(row + 2 * i, Pack(c.format, ChR(b.color[i]), ChG(b.color[i]), ChB(b.color[i])));
  }
  if (zrow != nullptr && s.zWrite)
    for (int i = 0; i < b.n; ++i)
      if (b.live & Bit(i)) Store16(zrow + 2 * i, uint16_t(b.z[i]));
}

}  // namespace

void GeneralSpan(const SpanContext& c, const Span& s) {
  const RasterState& st = *c.state;
  const TexelSource* tex = c.texture;
  const bool needSpecular = st.specular || st.fog;
  uint8_t* row = RowAt(c.color, c.colorPitch, s.y, s.x);
  uint8_t* zrow = c.depth != nullptr ? RowAt(c.depth, c.depthPitch, s.y, s.x) : nullptr;
  CoordStepper coords(c, s);
  Block b;
  for (int32_t offset = 0; offset < s.count; offset += kBlock) {
    b.n = std::min<int32_t>(kBlock, s.count - offset);
    b.live = (1u << b.n) - 1;
    uint8_t* out = row + 2 * intptr_t(offset);
    uint8_t* zout = zrow != nullptr ? zrow + 2 * intptr_t(offset) : nullptr;
    // The coordinates are walked in order, also past blocks that are dropped.
    const BlockCoords bc = tex != nullptr ? coords.Next(b.n) : BlockCoords{};
    if (zout != nullptr) DepthTest(c, s, offset, b, zout);
    if (b.live == 0) continue;
    Colours(c, s, offset, (c.needs & Need(kDR)) != 0, c.diffuse, kDR, b.color, b.n);
    if (tex != nullptr) {
      for (int i = 0; i < b.n; ++i) {
        b.u[i] = int32_t(uint32_t(bc.u) + uint32_t(bc.du) * uint32_t(i));
        b.v[i] = int32_t(uint32_t(bc.v) + uint32_t(bc.dv) * uint32_t(i));
      }
      if (c.filter == Filter::kLinear) SampleLinear(*tex, b);
      else SampleNearest(*tex, b);
      if (b.live == 0) continue;
      TextureBlendStage(st.textureBlend, tex->alpha, b);
    }
    if (st.alphaTest) {
      AlphaTestStage(st, b);
      if (b.live == 0) continue;
    }
    if (needSpecular) Colours(c, s, offset, (c.needs & Need(kSR)) != 0, c.specular, kSR, b.spec, b.n);
    if (st.specular) SpecularStage(b);
    if (st.fog) FogStage(st.fogColor, b);
    if (st.blend) BlendStage(c, b, out);
    WriteStage(c, b, out, zout, s.x + offset, s.y);
  }
}

}  // namespace velmor::d3d::raster
