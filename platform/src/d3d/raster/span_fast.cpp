// Fused span routines for the states that drivers use most, and the choice
// between them and the staged pipeline. A fused routine handles one exact
// combination (texel layout, colour key, depth function and write) in one
// loop with no per-pixel decisions but the tests themselves, and writes the
// same pixels as the staged pipeline would: it is chosen only where the
// texel's colour reaches the target unchanged (nearest sampling of a
// power-of-two wrapped texture, a texture blend that keeps the texel, no
// alpha test, blending, fog, specular or dithering).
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
inline void BlockOffsets(const BlockCoords& bc, uint32_t maskU, uint32_t maskV, uint32_t stride, int strideShift,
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

template <bool Palette, bool Keyed, FastDepth D, bool Write>
void TexturedSpan(const SpanContext& c, const Span& s) {
  const TexelSource& t = *c.texture;
  uint8_t* const row = RowAt(c.color, c.colorPitch, s.y, s.x);
  uint8_t* const zrow = D != FastDepth::kOff ? RowAt(c.depth, c.depthPitch, s.y, s.x) : nullptr;
  const uint8_t* const texels = t.texels;
  const uint32_t stride = Palette ? uint32_t(t.pitch) : uint32_t(t.pitch) / 2;  // texels per row
  const uint32_t maskU = t.maskU, maskV = t.maskV;
  // Rows a power of two apart are addressed by a shift.
  const int strideShift = (stride & (stride - 1)) == 0 ? __builtin_ctz(stride) : -1;
  const uint16_t* const palette = t.palettePacked;
  const uint32_t keyLow = t.keyLow, keyRange = t.keyHigh - t.keyLow;
  const uint32_t mask16 = c.format == TargetFormat::kRgb565 ? 0xFFFFu : 0x7FFFu;
  const int64_t dz = D != FastDepth::kOff ? ToFixed64(c.step[kZ]) : 0;
  auto raw = [&](uint32_t index) -> uint32_t {
    if constexpr (Palette) return texels[index];
    else return Load16(texels + 2 * size_t(index));
  };
  auto pixel = [&](uint32_t texel) -> uint16_t {
    if constexpr (Palette) return palette[texel];
    else return uint16_t(texel & mask16);
  };
  CoordStepper coords(c, s);
  for (int32_t offset = 0; offset < s.count; offset += kBlock) {
    const int32_t len = std::min<int32_t>(kBlock, s.count - offset);
    const BlockCoords bc = coords.Next(len);
    uint32_t index[kBlock];
    BlockOffsets(bc, maskU, maskV, stride, strideShift, index);
    uint8_t* const out = row + 2 * intptr_t(offset);
    if constexpr (!Keyed && D == FastDepth::kOff) {
      for (int32_t i = 0; i < len; ++i) Store16(out + 2 * i, pixel(raw(index[i])));
    } else {
      uint8_t* const zout = zrow + 2 * intptr_t(offset);
      const int64_t z0 = D != FastDepth::kOff ? ToFixed64(s.a[kZ] + c.step[kZ] * offset) : 0;
      for (int32_t i = 0; i < len; ++i) {
        [[maybe_unused]] uint32_t z = 0;
        if constexpr (D != FastDepth::kOff) {
          z = DepthAt(z0 + dz * i);
          if (!DepthPasses<D>(z, Load16(zout + 2 * i))) continue;
        }
        const uint32_t texel = raw(index[i]);
        if (Keyed && texel - keyLow <= keyRange) continue;
        Store16(out + 2 * i, pixel(texel));
        if constexpr (D != FastDepth::kOff && Write) Store16(zout + 2 * i, uint16_t(z));
      }
    }
  }
}

// One colour over the whole span.
template <FastDepth D, bool Write>
void SolidSpan(const SpanContext& c, const Span& s) {
  const uint32_t colour = c.diffuse;
  const uint16_t pixel = Pack(c.format, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
  uint8_t* const row = RowAt(c.color, c.colorPitch, s.y, s.x);
  if constexpr (D == FastDepth::kOff) {
    for (int32_t i = 0; i < s.count; ++i) Store16(row + 2 * i, pixel);
  } else {
    uint8_t* const zrow = RowAt(c.depth, c.depthPitch, s.y, s.x);
    const int64_t dz = ToFixed64(c.step[kZ]);
    for (int32_t offset = 0; offset < s.count; offset += kBlock) {
      const int32_t len = std::min<int32_t>(kBlock, s.count - offset);
      const int64_t z0 = ToFixed64(s.a[kZ] + c.step[kZ] * offset);
      for (int32_t i = 0; i < len; ++i) {
        const int32_t k = offset + i;
        const uint32_t z = DepthAt(z0 + dz * i);
        if (!DepthPasses<D>(z, Load16(zrow + 2 * k))) continue;
        Store16(row + 2 * k, pixel);
        if constexpr (Write) Store16(zrow + 2 * k, uint16_t(z));
      }
    }
  }
}

template <bool Palette, bool Keyed>
constexpr SpanRoutine kTextured[kFastDepths][2] = {
    {TexturedSpan<Palette, Keyed, FastDepth::kOff, false>, TexturedSpan<Palette, Keyed, FastDepth::kOff, false>},
    {TexturedSpan<Palette, Keyed, FastDepth::kLess, false>, TexturedSpan<Palette, Keyed, FastDepth::kLess, true>},
    {TexturedSpan<Palette, Keyed, FastDepth::kLessEqual, false>,
     TexturedSpan<Palette, Keyed, FastDepth::kLessEqual, true>},
    {TexturedSpan<Palette, Keyed, FastDepth::kAlways, false>, TexturedSpan<Palette, Keyed, FastDepth::kAlways, true>},
};

constexpr SpanRoutine kSolid[kFastDepths][2] = {
    {SolidSpan<FastDepth::kOff, false>, SolidSpan<FastDepth::kOff, false>},
    {SolidSpan<FastDepth::kLess, false>, SolidSpan<FastDepth::kLess, true>},
    {SolidSpan<FastDepth::kLessEqual, false>, SolidSpan<FastDepth::kLessEqual, true>},
    {SolidSpan<FastDepth::kAlways, false>, SolidSpan<FastDepth::kAlways, true>},
};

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
  if (general || s.blend || s.alphaTest || s.dither) return GeneralSpan;
  // Fog with the factor 255 everywhere, and a black specular colour, change nothing.
  if (s.fog && (c.specularVaries || (c.specular >> 24) != 255)) return GeneralSpan;
  if (s.specular && (c.specularVaries || (c.specular & 0xFFFFFF) != 0)) return GeneralSpan;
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
  if (c.texture == nullptr) return c.diffuseVaries ? GeneralSpan : kSolid[int(depth)][write];

  const TexelSource& t = *c.texture;
  if (c.filter != Filter::kNearest || !t.pow2 || t.addressU != Address::kWrap || t.addressV != Address::kWrap ||
      !KeepsTexel(c, t))
    return GeneralSpan;
  if (t.format == TexelFormat::kPalette8)
    return t.keyed ? kTextured<true, true>[int(depth)][write] : kTextured<true, false>[int(depth)][write];
  const bool sameLayout = c.format == TargetFormat::kRgb565 ? t.format == TexelFormat::kRgb565
                                                            : t.format == TexelFormat::kRgb555 ||
                                                                  t.format == TexelFormat::kArgb1555;
  if (!sameLayout) return GeneralSpan;
  return t.keyed ? kTextured<false, true>[int(depth)][write] : kTextured<false, false>[int(depth)][write];
}

}  // namespace velmor::d3d::raster
