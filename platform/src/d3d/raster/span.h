// The one header between the part of the core that computes coverage (triangle
// and line setup) and the part that writes pixels (the span routines).
//
// A primitive becomes a series of spans: runs of pixels on one row. Each span
// carries the values of the interpolated attributes at its first pixel; the
// primitive's SpanContext carries their steps from one pixel to the next and
// everything the state fixes. A span routine turns that into pixels.
//
// Attribute units (all IEEE doubles at the span's first pixel):
//   kQ            1/w (rhw); 1 for affine texturing
//   kUQ, kVQ      texture coordinates in texels (u * width, v * height) times kQ
//   kZ            depth in 16-bit depth-buffer units (sz * 65535)
//   kDR .. kDA    diffuse red, green, blue, alpha, 0 .. 255
//   kSR .. kSF    specular red, green, blue and the fog factor, 0 .. 255
// Inside a routine the values are stepped in fixed point:
//   texture coordinates  signed 16.16 texels, wrapping modulo 2^32; with
//                        perspective the true u and v are worked out every
//                        kBlock pixels and interpolated linearly in between
//   depth                int64 with 16 fraction bits, clamped to 0 .. 65535
//                        and rounded to nearest per pixel
//   colours              int32 with 16 fraction bits, clamped to 0 .. 255
//                        and rounded to nearest per pixel
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "raster.h"

namespace velmor::d3d::raster {

enum Attr { kQ, kUQ, kVQ, kZ, kDR, kDG, kDB, kDA, kSR, kSG, kSB, kSF, kAttrCount };

// Pixels between two perspective divisions.
constexpr int kBlock = 16;

struct Span {
  int32_t x, y, count;
  double a[kAttrCount];
};

// The texture as the span routines address it, derived once per state.
struct TexelSource {
  const uint8_t* texels = nullptr;
  int32_t pitch = 0;
  int32_t width = 0, height = 0;
  uint32_t maskU = 0, maskV = 0;  // size - 1 when the size is a power of two
  bool pow2 = false;              // both sizes powers of two
  TexelFormat format = TexelFormat::kPalette8;
  bool alpha = false;             // the format carries alpha
  const uint32_t* palette = nullptr;        // 0xAARRGGBB of kPalette8
  const uint16_t* palettePacked = nullptr;  // palette in the target format
  const uint64_t* paletteLanes = nullptr;   // palette spread for filtering
  bool keyed = false;             // colour key in force
  uint32_t keyLow = 0, keyHigh = 0;
  Address addressU = Address::kWrap, addressV = Address::kWrap;
  uint32_t border = 0;
};

struct SpanContext;
using SpanRoutine = void (*)(const SpanContext&, const Span&);

struct SpanContext {
  // Target.
  uint8_t* color = nullptr;
  int32_t colorPitch = 0;
  uint8_t* depth = nullptr;  // null: no depth test or write
  int32_t depthPitch = 0;
  TargetFormat format = TargetFormat::kRgb565;

  const RasterState* state = nullptr;
  const TexelSource* texture = nullptr;  // null: untextured
  Filter filter = Filter::kNearest;      // the filter this primitive uses
  bool perspective = false;

  // Colours that do not vary over the primitive (flat shading, or equal at
  // every vertex) come as constants; the routines then ignore their attributes.
  bool diffuseVaries = false, specularVaries = false;
  uint32_t diffuse = 0, specular = 0;  // 0xAARRGGBB / fog factor in the top byte

  double step[kAttrCount] = {};  // change per pixel to the right
  uint32_t needs = 0;            // bit per Attr that the routine reads

  SpanRoutine routine = nullptr;
};

inline uint32_t Need(Attr a) { return 1u << a; }

// Picks the routine for a context whose other fields are filled in. The fused
// routines serve the common states; everything else, and everything when
// `general` is set, goes through the staged pipeline.
SpanRoutine ChooseSpanRoutine(const SpanContext& c, bool general);

// The attributes the routine will read, from the state and the context.
uint32_t NeededAttributes(const SpanContext& c);

// The staged pipeline, usable for any state.
void GeneralSpan(const SpanContext& c, const Span& s);

// The blend factors in force: the "both" factors name the pair themselves,
// whichever of the two states holds them.
void BlendPair(const RasterState& s, BlendFactor* src, BlendFactor* dst);

// --- shared by the routines ----------------------------------------------------------------

// The low 32 bits of round-to-nearest(s): adding 1.5 * 2^52 leaves the integer
// in the low mantissa bits. Exact for |s| < 2^51; some wrapped value beyond
// (and for NaN), never a trap.
inline uint32_t RoundLow32(double s) {
  const double sum = s + 6755399441055744.0;
  uint64_t bits;
  std::memcpy(&bits, &sum, sizeof bits);
  return static_cast<uint32_t>(bits);
}

inline int32_t ToFixed16(double v) { return static_cast<int32_t>(RoundLow32(v * 65536.0)); }


// The same for depth and colours, whose values are bounded: int64 with 16
// fraction bits (non-finite or huge values clamp).
inline int64_t ToFixed64(double v) {
  const double f = v * 65536.0;
  if (!(f > -9.0e15)) return -9000000000000000LL;
  if (!(f < 9.0e15)) return 9000000000000000LL;
  return static_cast<int64_t>(f < 0 ? f - 0.5 : f + 0.5);
}

inline uint32_t DepthAt(int64_t z) {
  const int64_t v = (z + 0x8000) >> 16;
  return v < 0 ? 0u : v > 65535 ? 65535u : uint32_t(v);
}
inline uint32_t ChannelAt(int64_t c) {
  const int64_t v = (c + 0x8000) >> 16;
  return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v);
}

// Texture coordinates of one block of a span: 16.16 u and v at its first
// pixel and their steps per pixel. Without perspective they step from the
// span's start. With perspective, u and v are divided out at the first pixel
// of every block (and at the span's last pixel), rounded to 16.16, and each
// block steps from its start to the next block's start by the difference
// divided by the pixels between them, rounded down. The divisions of many
// blocks are done together ahead of their pixels: they do not depend on each
// other, so they overlap instead of each waiting for the last.
struct BlockCoords {
  int32_t u, v, du, dv;
};

// Walks a span block by block, in order; Next(len) gives the coordinates of
// the next len pixels (len is kBlock except for the last block).
class CoordStepper {
 public:
  CoordStepper(const SpanContext& c, const Span& s)
      : perspective_(c.perspective),
        q_(s.a[kQ]), uq_(s.a[kUQ]), vq_(s.a[kVQ]),
        dq_(c.step[kQ]), duq_(c.step[kUQ]), dvq_(c.step[kVQ]),
        count_(s.count), blocks_((s.count + kBlock - 1) / kBlock) {
    if (perspective_) {
      Divide(0);
    } else {
      u0_ = uint32_t(ToFixed16(uq_));
      v0_ = uint32_t(ToFixed16(vq_));
      du_ = ToFixed16(duq_);
      dv_ = ToFixed16(dvq_);
    }
  }

  [[gnu::always_inline]] BlockCoords Next(int32_t len) {
    const int32_t offset = offset_;
    offset_ += len;
    if (!perspective_)
      return BlockCoords{int32_t(u0_ + uint32_t(du_) * uint32_t(offset)),
                         int32_t(v0_ + uint32_t(dv_) * uint32_t(offset)), du_, dv_};
    int32_t j = block_++ - first_;
    if (j == kChunk) {
      Divide(first_ += kChunk);
      j = 0;
    }
    BlockCoords b{u_[j], v_[j], 0, 0};
    // Towards the next block's first pixel while the span goes on, else
    // towards the span's last pixel.
    const int32_t steps = offset_ < count_ ? len : len - 1;
    const int32_t du = int32_t(uint32_t(u_[j + 1]) - uint32_t(u_[j]));
    const int32_t dv = int32_t(uint32_t(v_[j + 1]) - uint32_t(v_[j]));
    if (steps == kBlock) {
      b.du = du >> 4;
      b.dv = dv >> 4;
    } else if (steps > 0) {
      b.du = FloorDiv(du, steps);
      b.dv = FloorDiv(dv, steps);
    }
    return b;
  }

 private:
  static_assert(kBlock == 16, "a full block's step is a shift by 4");
  static constexpr int32_t kChunk = 32;  // blocks divided out together

  static int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-int64_t(a) + b - 1) / b); }

  // u and v at the first pixels of blocks first .. first + kChunk (the span's
  // last pixel standing in for the start of a block past its end).
  void Divide(int32_t first) {
    const int32_t n = std::min(kChunk, blocks_ - first);
    for (int32_t j = 0; j <= n; ++j) {
      const double k = double(std::min((first + j) * kBlock, count_ - 1));
      double q = q_ + dq_ * k;
      if (!(q > 1e-30)) q = 1e-30;  // rounding at a vertex with a tiny 1/w
      const double w = 1.0 / q;
      u_[j] = ToFixed16((uq_ + duq_ * k) * w);
      v_[j] = ToFixed16((vq_ + dvq_ * k) * w);
    }
  }

  bool perspective_;
  double q_, uq_, vq_, dq_, duq_, dvq_;
  int32_t count_, blocks_;
  int32_t offset_ = 0, block_ = 0, first_ = 0;
  int32_t u_[kChunk + 1], v_[kChunk + 1];
  uint32_t u0_ = 0, v0_ = 0;
  int32_t du_ = 0, dv_ = 0;
};

inline uint8_t* RowAt(uint8_t* base, int32_t pitch, int32_t y, int32_t x) {
  return base + intptr_t(y) * pitch + intptr_t(x) * 2;
}

}  // namespace velmor::d3d::raster
