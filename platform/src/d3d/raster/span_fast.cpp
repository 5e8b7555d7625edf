// Fused span routines for the states that drivers use most, and the choice
// between them and the staged pipeline. A fused routine handles one exact
// combination (texel layout, colour key, blending, depth function and write)
// in one loop with no per-pixel decisions but the tests themselves, and writes
// the same pixels as the staged pipeline would: it is chosen only where the
// texel's colour reaches the blend unchanged (nearest or bilinear sampling of
// a power-of-two wrapped texture, a texture blend that keeps the texel, no
// alpha test, fog, specular or dithering) and blending, if on, is source
// alpha over the target with one alpha for the whole primitive (and nearest
// sampling).
#include <algorithm>
#include <cstring>

#include "pixel.h"
#include "span.h"

namespace velmor::d3d::raster {

namespace {

enum class FastDepth { kOff, kLess, kLessEqual, kAlways };
constexpr int kFastDepths = 4;

template <FastDepth D>
inline bool DepthPasses(uint32_t z, uint32_t stored) {
  if constexpr (D == FastDepth::kLess) return z < stored;
  else if constexpr (D == FastDepth::kLessEqual) return z <= stored;
  else return true;
}

// Texels of a kPalette8 texture through its packed palette, or 16-bit texels
// already in the target's layout (masked to its 15 bits for 5-5-5). The texel
// offsets of a whole block are worked out first, in a loop the compiler turns
// into vector code; the texel reads and pixel writes follow.
// Four lanes of 32 bits: plain vector code on every target the compiler knows.
typedef uint32_t U32x4 __attribute__((vector_size(16)));

// Texel offsets of the kBlock pixels of a block (also past the span's end:
// they are masked into the texture, only never read).
[[gnu::always_inline]] inline void BlockOffsets(const BlockCoords& bc, uint32_t maskU, uint32_t maskV, uint32_t stride, int strideShift,
                         uint32_t* index) {
  if (strideShift < 0) {
    for (int32_t i = 0; i < kBlock; ++i) {
      const uint32_t u = uint32_t(bc.u) + uint32_t(bc.du) * uint32_t(i);
      const uint32_t v = uint32_t(bc.v) + uint32_t(bc.dv) * uint32_t(i);
      index[i] = ((v >> 16) & maskV) * stride + ((u >> 16) & maskU);
    }
    return;
  }
  const uint32_t du = uint32_t(bc.du), dv = uint32_t(bc.dv);
  U32x4 u = {uint32_t(bc.u), uint32_t(bc.u) + du, uint32_t(bc.u) + 2 * du, uint32_t(bc.u) + 3 * du};
  U32x4 v = {uint32_t(bc.v), uint32_t(bc.v) + dv, uint32_t(bc.v) + 2 * dv, uint32_t(bc.v) + 3 * dv};
  const U32x4 mu = {maskU, maskU, maskU, maskU}, mv = {maskV, maskV, maskV, maskV};
  const U32x4 du4 = {4 * du, 4 * du, 4 * du, 4 * du}, dv4 = {4 * dv, 4 * dv, 4 * dv, 4 * dv};
  for (int32_t g = 0; g < kBlock; g += 4) {
    const U32x4 offsets = (((v >> 16) & mv) << strideShift) | ((u >> 16) & mu);
    std::memcpy(index + g, &offsets, sizeof offsets);
    u += du4;
    v += dv4;
  }
}

// Where a fused routine's colour comes from.
enum class Texels { kNone, kPalette, kDirect };

// Div255 in every 16-bit lane (each at most 255 * 255).
inline uint64_t Div255Lanes(uint64_t x) {
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  x += 0x0080008000800080ull;
  return ((x + ((x >> 8) & kLow)) >> 8) & kLow;
}

// The pixel of an alpha-blended span: source times alpha plus target times
// one minus alpha, each product rounded on its own and the sum held to 255,
// as the staged pipeline blends; all channels at once (alpha goes unused).
inline uint16_t BlendOver(TargetFormat f, uint32_t src, uint32_t target, uint32_t alpha) {
  const uint64_t sum = Div255Lanes(Lanes(src) * alpha) + Div255Lanes(Lanes(Unpack(f, target)) * (255 - alpha));
  const uint64_t over = (sum >> 8) & 0x0001000100010001ull;  // lanes of 256 and more
  const uint64_t c = (sum | over * 0xFF) & 0x00FF00FF00FF00FFull;
  return Pack(f, uint32_t(c >> 32) & 0xFF, uint32_t(c >> 16) & 0xFF, uint32_t(c) & 0xFF);
}

// Texels of a kPalette8 texture through its palette, 16-bit texels already in
// the target's layout (masked to its 15 bits for 5-5-5), or one colour;
// written as they are or blended over the target with one alpha. The texel
// offsets of a whole block are worked out first, in vector code; the texel
// reads and pixel writes follow.
template <Texels T, bool Keyed, bool Blend, FastDepth D, bool Write>
void FusedSpan(const SpanContext& c, const Span& s) {
  const TexelSource* const t = c.texture;
  uint8_t* const row = RowAt(c.color, c.colorPitch, s.y, s.x);
  uint8_t* const zrow = D != FastDepth::kOff ? RowAt(c.depth, c.depthPitch, s.y, s.x) : nullptr;
  const TargetFormat format = c.format;
  const uint32_t mask16 = format == TargetFormat::kRgb565 ? 0xFFFFu : 0x7FFFu;
  const int64_t dz = D != FastDepth::kOff ? ToFixed64(c.step[kZ]) : 0;
  const uint32_t flat = c.diffuse;
  const uint16_t flatPixel = Pack(format, (flat >> 16) & 0xFF, (flat >> 8) & 0xFF, flat & 0xFF);
  // Decal and copy take the texel's alpha: 255, as these textures carry none.
  const TextureBlend tb = c.state->textureBlend;
  const uint32_t alpha =
      T != Texels::kNone && (tb == TextureBlend::kDecal || tb == TextureBlend::kCopy) ? 255 : flat >> 24;

  const uint8_t* texels = nullptr;
  uint32_t stride = 0, maskU = 0, maskV = 0, keyLow = 0, keyRange = 0;
  int strideShift = -1;
  const uint16_t* packed = nullptr;
  const uint32_t* argb = nullptr;
  if constexpr (T != Texels::kNone) {
    texels = t->texels;
    stride = T == Texels::kPalette ? uint32_t(t->pitch) : uint32_t(t->pitch) / 2;  // texels per row
    maskU = t->maskU;
    maskV = t->maskV;
    // Rows a power of two apart are addressed by a shift.
    strideShift = (stride & (stride - 1)) == 0 ? __builtin_ctz(stride) : -1;
    packed = t->palettePacked;
    argb = t->palette;
    keyLow = t->keyLow;
    keyRange = t->keyHigh - t->keyLow;
  }
  auto raw = [&](uint32_t index) -> uint32_t {
    if constexpr (T == Texels::kPalette) return texels[index];
    else return Load16(texels + 2 * size_t(index));
  };
  // The texel as a target pixel, or as 0x..RRGGBB to blend.
  auto pixel = [&](uint32_t texel) -> uint16_t {
    if constexpr (T == Texels::kPalette) return packed[texel];
    else if constexpr (T == Texels::kDirect) return uint16_t(texel & mask16);
    else return flatPixel;
  };
  auto source = [&](uint32_t texel) -> uint32_t {
    if constexpr (T == Texels::kPalette) return argb[texel];
    else if constexpr (T == Texels::kDirect) return Unpack(format, texel);
    else return flat;
  };

  CoordStepper coords(c, s);
  for (int32_t offset = 0; offset < s.count; offset += kBlock) {
    const int32_t len = std::min<int32_t>(kBlock, s.count - offset);
    uint32_t index[kBlock];
    if constexpr (T != Texels::kNone) BlockOffsets(coords.Next(len), maskU, maskV, stride, strideShift, index);
    uint8_t* const out = row + 2 * intptr_t(offset);
    if constexpr (!Keyed && !Blend && D == FastDepth::kOff) {
      if constexpr (T == Texels::kNone)
        for (int32_t i = 0; i < len; ++i) Store16(out + 2 * i, flatPixel);
      else
        for (int32_t i = 0; i < len; ++i) Store16(out + 2 * i, pixel(raw(index[i])));
      continue;
    }
    uint8_t* const zout = D != FastDepth::kOff ? zrow + 2 * intptr_t(offset) : nullptr;
    const int64_t z0 = D != FastDepth::kOff ? ToFixed64(s.a[kZ] + c.step[kZ] * offset) : 0;
    for (int32_t i = 0; i < len; ++i) {
      [[maybe_unused]] uint32_t z = 0;
      if constexpr (D != FastDepth::kOff) {
        z = DepthAt(z0 + dz * i);
        if (!DepthPasses<D>(z, Load16(zout + 2 * i))) continue;
      }
      uint32_t texel = 0;
      if constexpr (T != Texels::kNone) texel = raw(index[i]);
      if (Keyed && texel - keyLow <= keyRange) continue;
      if constexpr (Blend) Store16(out + 2 * i, BlendOver(format, source(texel), Load16(out + 2 * i), alpha));
      else Store16(out + 2 * i, pixel(texel));
      if constexpr (D != FastDepth::kOff && Write) Store16(zout + 2 * i, uint16_t(z));
    }
  }
}

// Bilinear sampling of the same textures, written as it comes out (no
// blending), through the one weighing of pixel.h that the staged pipeline uses.
template <Texels T, bool Keyed, FastDepth D, bool Write>
void BilinearSpan(const SpanContext& c, const Span& s) {
  static_assert(T != Texels::kNone, "bilinear sampling needs texels");
  const TexelSource& t = *c.texture;
  uint8_t* const row = RowAt(c.color, c.colorPitch, s.y, s.x);
  uint8_t* const zrow = D != FastDepth::kOff ? RowAt(c.depth, c.depthPitch, s.y, s.x) : nullptr;
  const TargetFormat format = c.format;
  const int64_t dz = D != FastDepth::kOff ? ToFixed64(c.step[kZ]) : 0;
  const uint8_t* const texels = t.texels;
  const intptr_t pitch = t.pitch;
  const uint32_t maskU = t.maskU, maskV = t.maskV, keyLow = t.keyLow, keyRange = t.keyHigh - t.keyLow;
  const uint64_t* const lanes = t.paletteLanes;
  auto raw = [&](const uint8_t* texelRow, uint32_t iu) -> uint32_t {
    if constexpr (T == Texels::kPalette) return texelRow[iu];
    else return Load16(texelRow + 2 * size_t(iu));
  };
  CoordStepper coords(c, s);
  for (int32_t offset = 0; offset < s.count; offset += kBlock) {
    const int32_t len = std::min<int32_t>(kBlock, s.count - offset);
    const BlockCoords bc = coords.Next(len);
    uint8_t* const out = row + 2 * intptr_t(offset);
    uint8_t* const zout = D != FastDepth::kOff ? zrow + 2 * intptr_t(offset) : nullptr;
    const int64_t z0 = D != FastDepth::kOff ? ToFixed64(s.a[kZ] + c.step[kZ] * offset) : 0;
    // The texel centres lie half a texel in.
    uint32_t u = uint32_t(bc.u) - 0x8000u, v = uint32_t(bc.v) - 0x8000u;
    for (int32_t i = 0; i < len; ++i, u += uint32_t(bc.du), v += uint32_t(bc.dv)) {
      [[maybe_unused]] uint32_t z = 0;
      if constexpr (D != FastDepth::kOff) {
        z = DepthAt(z0 + dz * i);
        if (!DepthPasses<D>(z, Load16(zout + 2 * i))) continue;
      }
      const uint32_t u0 = (u >> 16) & maskU, u1 = (u0 + 1) & maskU;
      const uint32_t v0 = (v >> 16) & maskV, v1 = (v0 + 1) & maskV;
      const uint8_t* const top = texels + intptr_t(v0) * pitch;
      const uint8_t* const bottom = texels + intptr_t(v1) * pitch;
      const uint32_t texel[4] = {raw(top, u0), raw(top, u1), raw(bottom, u0), raw(bottom, u1)};
      const uint32_t fu = (u >> 8) & 0xFF, fv = (v >> 8) & 0xFF;
      uint32_t filtered;
      bool keyed = false;
      if constexpr (Keyed)
        for (uint32_t x : texel) keyed = keyed || x - keyLow <= keyRange;
      if (!keyed) {
        uint64_t l[4];
        for (int k = 0; k < 4; ++k) {
          if constexpr (T == Texels::kPalette) l[k] = lanes[texel[k]];
          else l[k] = Lanes(Unpack(format, texel[k]));
        }
        filtered = FromLanes(BilinearLanes(l, fu, fv));
      } else {
        uint32_t colour[4];
        bool key[4];
        for (int k = 0; k < 4; ++k) {
          key[k] = texel[k] - keyLow <= keyRange;
          colour[k] = T == Texels::kPalette ? t.palette[texel[k]] : Unpack(format, texel[k]);
        }
        if (!Bilinear(colour, key, fu, fv, &filtered)) continue;
      }
      Store16(out + 2 * i, Pack(format, (filtered >> 16) & 0xFF, (filtered >> 8) & 0xFF, filtered & 0xFF));
      if constexpr (D != FastDepth::kOff && Write) Store16(zout + 2 * i, uint16_t(z));
    }
  }
}

template <Texels T, bool Keyed>
constexpr SpanRoutine kBilinear[kFastDepths][2] = {
    {BilinearSpan<T, Keyed, FastDepth::kOff, false>, BilinearSpan<T, Keyed, FastDepth::kOff, false>},
    {BilinearSpan<T, Keyed, FastDepth::kLess, false>, BilinearSpan<T, Keyed, FastDepth::kLess, true>},
    {BilinearSpan<T, Keyed, FastDepth::kLessEqual, false>, BilinearSpan<T, Keyed, FastDepth::kLessEqual, true>},
    {BilinearSpan<T, Keyed, FastDepth::kAlways, false>, BilinearSpan<T, Keyed, FastDepth::kAlways, true>},
};

template <Texels T, bool Keyed, bool Blend>
constexpr SpanRoutine kFused[kFastDepths][2] = {
    {FusedSpan<T, Keyed, Blend, FastDepth::kOff, false>, FusedSpan<T, Keyed, Blend, FastDepth::kOff, false>},
    {FusedSpan<T, Keyed, Blend, FastDepth::kLess, false>, FusedSpan<T, Keyed, Blend, FastDepth::kLess, true>},
    {FusedSpan<T, Keyed, Blend, FastDepth::kLessEqual, false>,
     FusedSpan<T, Keyed, Blend, FastDepth::kLessEqual, true>},
    {FusedSpan<T, Keyed, Blend, FastDepth::kAlways, false>, FusedSpan<T, Keyed, Blend, FastDepth::kAlways, true>},
};

template <Texels T>
SpanRoutine Pick(bool keyed, bool blend, FastDepth d, int write) {
  if (keyed) return blend ? kFused<T, true, true>[int(d)][write] : kFused<T, true, false>[int(d)][write];
  return blend ? kFused<T, false, true>[int(d)][write] : kFused<T, false, false>[int(d)][write];
}

template <Texels T>
SpanRoutine PickBilinear(bool keyed, FastDepth d, int write) {
  return keyed ? kBilinear<T, true>[int(d)][write] : kBilinear<T, false>[int(d)][write];
}

// The texture blend leaves the texel's colour as it is.
bool KeepsTexel(const SpanContext& c, const TexelSource& t) {
  const bool white = !c.diffuseVaries && (c.diffuse & 0xFFFFFF) == 0xFFFFFF;
  switch (c.state->textureBlend) {
    case TextureBlend::kDecal:
    case TextureBlend::kCopy: return true;
    case TextureBlend::kModulate:
    case TextureBlend::kModulateAlpha: return white;
    case TextureBlend::kModulateMask: return white && !t.alpha;
    case TextureBlend::kDecalAlpha:
    case TextureBlend::kDecalMask: return !t.alpha;
    case TextureBlend::kAdd: return !c.diffuseVaries && (c.diffuse & 0xFFFFFF) == 0;
  }
  return false;
}

}  // namespace

SpanRoutine ChooseSpanRoutine(const SpanContext& c, bool general) {
  const RasterState& s = *c.state;
  if (general || s.alphaTest || s.dither) return GeneralSpan;
  // Fog with the factor 255 everywhere, and a black specular colour, change nothing.
  if (s.fog && (c.specularVaries || (c.specular >> 24) != 255)) return GeneralSpan;
  if (s.specular && (c.specularVaries || (c.specular & 0xFFFFFF) != 0)) return GeneralSpan;
  // Blending: the classic pair, with one alpha over the primitive.
  if (s.blend) {
    BlendFactor src, dst;
    BlendPair(s, &src, &dst);
    if (src != BlendFactor::kSrcAlpha || dst != BlendFactor::kInvSrcAlpha || c.diffuseVaries ||
        (c.texture != nullptr && c.texture->alpha))
      return GeneralSpan;
  }
  FastDepth depth = FastDepth::kOff;
  if (c.depth != nullptr) {
    switch (s.zFunc) {
      case Compare::kLess: depth = FastDepth::kLess; break;
      case Compare::kLessEqual: depth = FastDepth::kLessEqual; break;
      case Compare::kAlways: depth = FastDepth::kAlways; break;
      default: return GeneralSpan;
    }
  }
  const int write = s.zWrite ? 1 : 0;
  if (c.texture == nullptr)
    return c.diffuseVaries ? GeneralSpan : Pick<Texels::kNone>(false, s.blend, depth, write);

  const TexelSource& t = *c.texture;
  if (!t.pow2 || t.addressU != Address::kWrap || t.addressV != Address::kWrap || !KeepsTexel(c, t))
    return GeneralSpan;
  const bool bilinear = c.filter == Filter::kLinear;
  if (bilinear && s.blend) return GeneralSpan;
  if (t.format == TexelFormat::kPalette8)
    return bilinear ? PickBilinear<Texels::kPalette>(t.keyed, depth, write)
                    : Pick<Texels::kPalette>(t.keyed, s.blend, depth, write);
  const bool sameLayout = c.format == TargetFormat::kRgb565 ? t.format == TexelFormat::kRgb565
                                                            : t.format == TexelFormat::kRgb555 ||
                                                                  t.format == TexelFormat::kArgb1555;
  if (!sameLayout) return GeneralSpan;
  return bilinear ? PickBilinear<Texels::kDirect>(t.keyed, depth, write)
                  : Pick<Texels::kDirect>(t.keyed, s.blend, depth, write);
}

}  // namespace velmor::d3d::raster
