// Pixel arithmetic of the rasterizer core: packing 8-bit channels into the
// 16-bit target formats (truncating, or with an ordered dither), reading them
// back, decoding texels, and the rounded products of 8-bit values.
#pragma once

#include <cstdint>
#include <cstring>

#include "raster.h"

namespace velmor::d3d::raster {

// x / 255 rounded to nearest (halves up), exact for 0 <= x <= 255 * 255: a
// product of two channel values, or a mix x * f + y * (255 - f). Within 16
// bits throughout, so that it runs in 16-bit vector lanes; the identity on
// c * 255.
inline uint16_t Div255(uint32_t x) {
  x += 128;
  return uint16_t((x + (x >> 8)) >> 8);
}

inline uint32_t Sat255(uint32_t x) { return x > 255 ? 255 : x; }

// Channel values of a 16-bit target pixel widened to 8 bits by repeating
// their top bits, so that 0 and the maximum map to 0 and 255.
inline uint32_t Expand5(uint32_t c) { return (c << 3) | (c >> 2); }
inline uint32_t Expand6(uint32_t c) { return (c << 2) | (c >> 4); }
inline uint32_t Expand4(uint32_t c) { return c * 17; }

// 4 x 4 ordered-dither thresholds (0 .. 15), indexed [row & 3][column & 3].
inline constexpr uint8_t kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Packs 8-bit channels. Without dithering the low bits are dropped; with it a
// threshold from kDither scaled to the dropped bits is added first (at most
// the largest value the dropped bits can hold, so 255 stays the maximum).
inline uint16_t Pack565(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline uint16_t Pack555(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
inline uint16_t Pack(TargetFormat f, uint32_t r, uint32_t g, uint32_t b) {
  return f == TargetFormat::kRgb565 ? Pack565(r, g, b) : Pack555(r, g, b);
}
inline uint32_t Dither5(uint32_t c, uint32_t t) { return Sat255(c + (t >> 1)) >> 3; }
inline uint32_t Dither6(uint32_t c, uint32_t t) { return Sat255(c + (t >> 2)) >> 2; }

inline uint16_t PackDithered(TargetFormat f, uint32_t r, uint32_t g, uint32_t b, uint32_t t) {
  if (f == TargetFormat::kRgb565) return uint16_t((Dither5(r, t) << 11) | (Dither6(g, t) << 5) | Dither5(b, t));
  return uint16_t((Dither5(r, t) << 10) | (Dither5(g, t) << 5) | Dither5(b, t));
}

// A target pixel as 0x00RRGGBB.
inline uint32_t Unpack(TargetFormat f, uint32_t p) {
  if (f == TargetFormat::kRgb565)
    return (Expand5(p >> 11) << 16) | (Expand6((p >> 5) & 63) << 8) | Expand5(p & 31);
  return (Expand5((p >> 10) & 31) << 16) | (Expand5((p >> 5) & 31) << 8) | Expand5(p & 31);
}

// A raw texel of a 16-bit format as 0xAARRGGBB.
inline uint32_t Decode16(TexelFormat f, uint32_t t) {
  switch (f) {
    case TexelFormat::kRgb565:
      return 0xFF000000u | (Expand5(t >> 11) << 16) | (Expand6((t >> 5) & 63) << 8) | Expand5(t & 31);
    case TexelFormat::kRgb555:
      return 0xFF000000u | (Expand5((t >> 10) & 31) << 16) | (Expand5((t >> 5) & 31) << 8) | Expand5(t & 31);
    case TexelFormat::kArgb1555:
      return (t & 0x8000 ? 0xFF000000u : 0u) | (Expand5((t >> 10) & 31) << 16) | (Expand5((t >> 5) & 31) << 8) |
             Expand5(t & 31);
    case TexelFormat::kArgb4444:
      return (Expand4(t >> 12) << 24) | (Expand4((t >> 8) & 15) << 16) | (Expand4((t >> 4) & 15) << 8) |
             Expand4(t & 15);
    case TexelFormat::kPalette8:
      break;
  }
  return 0xFF000000u;
}

// The four channels of an 0xAARRGGBB colour in the four 16-bit lanes of 64
// bits (alpha in the top lane), so that one multiply weighs them all.
inline uint64_t Lanes(uint32_t c) {
  return (uint64_t(c >> 24) << 48) | (uint64_t((c >> 16) & 0xFF) << 32) | (uint64_t((c >> 8) & 0xFF) << 16) |
         (c & 0xFF);
}
inline uint32_t FromLanes(uint64_t l) {
  return uint32_t((l >> 48) << 24) | uint32_t(((l >> 32) & 0xFF) << 16) | uint32_t(((l >> 16) & 0xFF) << 8) |
         uint32_t(l & 0xFF);
}

// (a * (256 - f) + b * f) / 256 rounded, in every lane (f 0 .. 255).
inline uint64_t LerpLanes(uint64_t a, uint64_t b, uint32_t f) {
  constexpr uint64_t kHalf = 0x0080008000800080ull, kLow = 0x00FF00FF00FF00FFull;
  return ((a * (256 - f) + b * f + kHalf) >> 8) & kLow;
}

// Bilinear filtering of the four texels around a sample, as lanes in the
// order left-top, right-top, left-bottom, right-bottom, with the sample's
// 8-bit fractions across (fu) and down (fv): across the top and the bottom
// pair, then down between them, each step rounded.
inline uint64_t BilinearLanes(const uint64_t lanes[4], uint32_t fu, uint32_t fv) {
  return LerpLanes(LerpLanes(lanes[0], lanes[1], fu), LerpLanes(lanes[2], lanes[3], fu), fv);
}

// The same for 0xAARRGGBB texels under a colour key: the pixel is dropped
// (false) when the texel nearest the sample is keyed; otherwise keyed texels
// get no weight and the rest are renormalised (every channel the weighted
// sum over the weights, rounded), so a key never bleeds its colour into an edge.
inline bool Bilinear(const uint32_t colour[4], const bool key[4], uint32_t fu, uint32_t fv, uint32_t* out) {
  if (!key[0] && !key[1] && !key[2] && !key[3]) {
    const uint64_t lanes[4] = {Lanes(colour[0]), Lanes(colour[1]), Lanes(colour[2]), Lanes(colour[3])};
    *out = FromLanes(BilinearLanes(lanes, fu, fv));
    return true;
  }
  if (key[(fu >= 128 ? 1 : 0) | (fv >= 128 ? 2 : 0)]) return false;
  uint32_t weight[4], total = 0;
  for (int k = 0; k < 4; ++k) {
    weight[k] = key[k] ? 0 : ((k & 1) ? fu : 256 - fu) * ((k >> 1) ? fv : 256 - fv);
    total += weight[k];
  }
  uint32_t c = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += ((colour[k] >> shift) & 0xFF) * weight[k];
    c |= ((sum + total / 2) / total) << shift;
  }
  *out = c;
  return true;
}

inline bool HasAlpha(TexelFormat f) { return f == TexelFormat::kArgb1555 || f == TexelFormat::kArgb4444; }
inline int BytesPerTexel(TexelFormat f) { return f == TexelFormat::kPalette8 ? 1 : 2; }

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Comparison of a pixel's value (its depth, its alpha) with a reference (the
// stored depth, the alpha reference). The loops run one comparison function
// throughout: WithCompare calls `body` with the function as a type, and the
// body's loop calls Test<F>.
template <Compare F>
inline bool Test(uint32_t value, uint32_t reference) {
  if constexpr (F == Compare::kNever) return false;
  else if constexpr (F == Compare::kLess) return value < reference;
  else if constexpr (F == Compare::kEqual) return value == reference;
  else if constexpr (F == Compare::kLessEqual) return value <= reference;
  else if constexpr (F == Compare::kGreater) return value > reference;
  else if constexpr (F == Compare::kNotEqual) return value != reference;
  else if constexpr (F == Compare::kGreaterEqual) return value >= reference;
  else return true;
}

template <Compare F>
struct CompareTag {
  static constexpr Compare value = F;
};

template <typename Body>
inline void WithCompare(Compare f, Body&& body) {
  switch (f) {
    case Compare::kNever: body(CompareTag<Compare::kNever>{}); return;
    case Compare::kLess: body(CompareTag<Compare::kLess>{}); return;
    case Compare::kEqual: body(CompareTag<Compare::kEqual>{}); return;
    case Compare::kLessEqual: body(CompareTag<Compare::kLessEqual>{}); return;
    case Compare::kGreater: body(CompareTag<Compare::kGreater>{}); return;
    case Compare::kNotEqual: body(CompareTag<Compare::kNotEqual>{}); return;
    case Compare::kGreaterEqual: body(CompareTag<Compare::kGreaterEqual>{}); return;
    case Compare::kAlways: break;
  }
  body(CompareTag<Compare::kAlways>{});
}

}  // namespace velmor::d3d::raster
