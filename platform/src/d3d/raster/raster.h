// The Direct3D device's rasterizer core: draws transformed-and-lit triangles,
// lines and points into a 16-bit colour buffer, with an optional 16-bit depth
// buffer, under one render-state record. It knows nothing of COM objects:
// both interface families (execute buffers, DrawPrimitive) translate their
// render states into a RasterState and hand their vertices over as TLVertex.
//
// Sampling conventions (the same as the device's documented ones):
// - pixel (c, r) is sampled at the integer point (c, r) of screen space;
// - a triangle covers the pixels whose sample lies inside it, a sample exactly
//   on an edge belonging to the triangle on whose right (or lower) side it
//   lies: left and top edges are inclusive, right and bottom edges exclusive;
//   so triangles sharing an edge cover every pixel along it exactly once;
// - texel (i, j) of a W x H texture covers u*W in [i, i+1), v*H in [j, j+1);
//   bilinear filtering weighs the four texels whose centres (i+0.5, j+0.5)
//   surround the sample.
// Every result is computed in integer or IEEE double arithmetic in a fixed
// order, so a picture is the same bit for bit on every machine.
#pragma once

#include <cstdint>

namespace velmor::d3d::raster {

// Laid out like the documented transformed-and-lit vertex (32 bytes), so that
// either interface family can hand its vertex memory over as it is.
struct TLVertex {
  float sx, sy, sz;    // screen position; sz is depth, 0 (near) to 1 (far)
  float rhw;           // 1 / w, for perspective-correct texturing
  uint32_t color;      // diffuse 0xAARRGGBB
  uint32_t specular;   // 0xFFRRGGBB plus the fog factor in the top byte (255 = no fog)
  float tu, tv;        // texture coordinates, 0..1 across the texture
};
static_assert(sizeof(TLVertex) == 32, "TLVertex has the layout of the transformed-and-lit vertex");

// The render target's layout (16 bits per pixel).
enum class TargetFormat : uint8_t { kRgb565, kRgb555 };

// The texture layouts the core reads.
enum class TexelFormat : uint8_t {
  kPalette8,  // 8-bit indices into the texture's palette
  kRgb565,
  kRgb555,    // the top bit is ignored
  kArgb1555,  // the top bit is alpha (1 opaque)
  kArgb4444,
};

struct ColorBuffer {
  uint8_t* pixels = nullptr;  // first row
  int32_t pitch = 0;          // bytes from one row to the next
  int32_t width = 0, height = 0;
  TargetFormat format = TargetFormat::kRgb565;
};

// 16-bit depth values: 0 is the near plane, 65535 the far plane.
struct DepthBuffer {
  uint8_t* depth = nullptr;
  int32_t pitch = 0;
  int32_t width = 0, height = 0;
};

// A texture as the core reads it. The owner keeps the texel memory alive and
// unchanged while a draw call uses it.
struct Texture {
  const uint8_t* texels = nullptr;
  int32_t pitch = 0;  // bytes per row
  int32_t width = 0, height = 0;
  TexelFormat format = TexelFormat::kPalette8;
  // Source colour key: raw texel values (palette indices for kPalette8) from
  // keyLow to keyHigh are transparent when the state enables colour keying.
  bool keyed = false;
  uint32_t keyLow = 0, keyHigh = 0;

  // The palette of a kPalette8 texture, as 0xAARRGGBB (alpha 255), with its
  // entries already packed for each target format. Set with SetPalette.
  uint32_t palette[256] = {};
  uint16_t palette565[256] = {};
  uint16_t palette555[256] = {};
  uint64_t paletteLanes[256] = {};  // the colours spread for filtering (pixel.h, Lanes)

  // Takes 256 entries of red, green, blue bytes (the fourth byte of each
  // entry, the flags, is ignored).
  void SetPalette(const uint8_t (*rgbx)[4]);

  // True when the core can read the texture: texel memory, a positive size
  // and a pitch that holds a row.
  bool Usable() const;
};

// Numbering of the enumerations follows the documented render-state values,
// so that the interface layers translate by range checks, not by tables.
enum class Compare : uint8_t { kNever = 1, kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual, kAlways };
enum class BlendFactor : uint8_t {
  kZero = 1, kOne, kSrcColor, kInvSrcColor, kSrcAlpha, kInvSrcAlpha, kDestAlpha, kInvDestAlpha,
  kDestColor, kInvDestColor, kSrcAlphaSat, kBothSrcAlpha, kBothInvSrcAlpha,
};
enum class Filter : uint8_t { kNearest = 1, kLinear };
enum class Address : uint8_t { kWrap = 1, kMirror, kClamp, kBorder };
enum class Shade : uint8_t { kFlat = 1, kGouraud };
enum class Cull : uint8_t { kNone = 1, kClockwise, kCounterClockwise };
enum class FillMode : uint8_t { kPoint = 1, kWireframe, kSolid };
enum class TextureBlend : uint8_t {
  kDecal = 1, kModulate, kDecalAlpha, kModulateAlpha, kDecalMask, kModulateMask, kCopy, kAdd,
};

// Everything a draw call depends on besides its vertices. The defaults are
// those of a freshly created device.
struct RasterState {
  const Texture* texture = nullptr;  // null: untextured
  bool perspective = false;          // perspective-correct texture coordinates
  Filter magFilter = Filter::kNearest;  // texels larger than pixels
  Filter minFilter = Filter::kNearest;  // texels smaller than pixels
  Address addressU = Address::kWrap, addressV = Address::kWrap;
  uint32_t borderColor = 0;          // 0xAARRGGBB, for Address::kBorder
  bool wrapU = false, wrapV = false; // interpolate u (v) the short way round a cylinder
  TextureBlend textureBlend = TextureBlend::kModulate;
  bool colorKey = false;             // honour the texture's source colour key

  Shade shade = Shade::kGouraud;
  Cull cull = Cull::kCounterClockwise;
  FillMode fill = FillMode::kSolid;
  bool drawLastPixel = false;        // lines include their end point

  bool zEnable = false;              // depth test (only with a depth buffer)
  bool zWrite = true;                // depth write (only with zEnable)
  Compare zFunc = Compare::kLessEqual;

  bool alphaTest = false;
  Compare alphaFunc = Compare::kAlways;
  uint8_t alphaRef = 0;

  bool blend = false;                // alpha blending with the target
  BlendFactor srcBlend = BlendFactor::kOne;
  BlendFactor destBlend = BlendFactor::kZero;

  bool fog = false;                  // vertex fog from the specular alpha
  uint32_t fogColor = 0;             // 0x..RRGGBB
  bool specular = false;             // add the specular colour
  bool dither = false;               // ordered dither when reducing to 16 bits
};

// Rectangle with exclusive right and bottom edges.
struct ClipRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct PipelineChoice;

class Rasterizer {
 public:
  Rasterizer();
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // The colour buffer and, or null, the depth buffer. A depth buffer smaller
  // than the colour buffer limits drawing to their common area. The clip
  // rectangle is reset to the whole target.
  void SetTarget(const ColorBuffer& color, const DepthBuffer* depth);
  const ColorBuffer& Target() const { return color_; }
  bool HasDepth() const { return depth_.depth != nullptr; }

  // Drawing is limited to this rectangle (a viewport), within the target.
  void SetClip(const ClipRect& clip);
  const ClipRect& Clip() const { return clip_; }

  // States persist until changed. The texture (and its palette) may be edited
  // between draw calls; call TextureChanged afterwards if it is the current one.
  void SetState(const RasterState& state);
  const RasterState& State() const { return state_; }
  void TextureChanged() { dirty_ = true; }

  // Draws one triangle. For flat shading the colours of `a` count. edges
  // selects, for the wireframe fill mode, which of the edges a-b (1), b-c (2)
  // and c-a (4) are drawn.
  void DrawTriangle(const TLVertex& a, const TLVertex& b, const TLVertex& c, unsigned edges = 7);
  // Draws a line from a to b (without b unless drawLastPixel), with a's
  // colours under flat shading.
  void DrawLine(const TLVertex& a, const TLVertex& b);
  void DrawPoint(const TLVertex& a);

  // Tests compare the fused routines against the staged general pipeline.
  void ForceGeneralPipeline(bool on) {
    forceGeneral_ = on;
    dirty_ = true;
  }

  // What was drawn since the target was set: primitives handed to the core
  // and pixels that reached the span routines (before depth and key tests).
  struct Counters {
    uint64_t triangles = 0, lines = 0, points = 0, spanPixels = 0;
  };
  const Counters& Stats() const { return counters_; }
  void ResetStats() { counters_ = Counters{}; }

 private:
  friend struct PrimitiveDrawer;
  void Prepare();

  ColorBuffer color_{};
  DepthBuffer depth_{};
  ClipRect clip_{};     // as set
  ClipRect scissor_{};  // clip within the target (and depth buffer)
  RasterState state_{};
  PipelineChoice* choice_;  // routines chosen for the current state
  bool dirty_ = true;
  bool forceGeneral_ = false;
  Counters counters_{};
};

}  // namespace velmor::d3d::raster
