// The render client's scene. Everything is computed with plain IEEE float
// and double arithmetic (no library trigonometry), so that a frame is the
// same on every machine and can be kept as a reference image.
#include "scene.h"

#include <algorithm>
#include <cmath>

#include "screen_winding.h"

namespace renderclient {

namespace {

// Sine and cosine by a fixed series after reduction to [-pi, pi].
double Sin(double x) {
  const double kPi = 3.14159265358979323846;
  // floor counts the whole turns to take away. For x = 7 it is floor(10.14 / 6.28) = 1, which
  // leaves about 0.717.
  x = x - 2.0 * kPi * std::floor((x + kPi) / (2.0 * kPi));
  double term = x, sum = x;
  for (int k = 1; k < 12; ++k) {
    // Each term is made from the one before: for k = 1, x times -x*x / 6 gives -x^3 / 6. The loop
    // ends with x^23; the first term left out is below 2e-13 even at pi, which is why the
    // reduction has to come first.
    term *= -x * x / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return sum;
}
double Cos(double x) { return Sin(x + 1.57079632679489661923); }

// Palette layout: 0 black (the transparent colour), 1..15 interface colours,
// then eight ramps of 30 shades from dark to full.
enum : uint8_t {
  // Setup gives this index to the driver as the transparent colour, so a texel of 0 in the fence
  // is a hole.
  kBlack = 0,
  kWhite = 1,
  kBarBlue = 2,
  kBarEdge = 3,
  kYellow = 4,
  kSky = 5,
  kMountain = 6,
  kRed = 7,
  kMountainFar = 8,
};
// The order must match the rows of base in BuildPalette, and DrawStatusBar walks the ramps by
// number from 0 to 7.
enum Ramp { kGrey, kBlue, kGreen, kOrange, kCyan, kMagenta, kGold, kBrown };
constexpr int kShades = 30;
// Shade(kGreen, 14) is 16 + 2 * 30 + 14 = 90. The clamp keeps a shade out of range from running
// into the neighbouring ramp. The eight ramps end exactly at index 255.
uint8_t Shade(int ramp, int shade) {
  shade = std::clamp(shade, 0, kShades - 1);
  return static_cast<uint8_t>(16 + ramp * kShades + shade);
}

// A point or direction in camera space: the camera is at the origin, x runs to the right, y up and
// z away from it.
struct V3 {
  double x, y, z;
};

V3 RotY(V3 p, double a) { return {p.x * Cos(a) + p.z * Sin(a), p.y, -p.x * Sin(a) + p.z * Cos(a)}; }
V3 RotX(V3 p, double a) { return {p.x, p.y * Cos(a) - p.z * Sin(a), p.y * Sin(a) + p.z * Cos(a)}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// The sign of the result depends on the order of the vertices, so the callers test which way a
// normal points before they rely on it.
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// Fills all 256 entries. The first loop blackens everything, and index 0 is left that way.
void Scene::BuildPalette(PALETTEENTRY out[256]) {
  auto set = [&](int i, int r, int g, int b) { out[i] = PALETTEENTRY{BYTE(r), BYTE(g), BYTE(b), 0}; };
  for (int i = 0; i < 256; ++i) set(i, 0, 0, 0);
  set(kWhite, 255, 255, 255);
  set(kBarBlue, 16, 24, 72);
  set(kBarEdge, 96, 128, 224);
  set(kYellow, 255, 224, 32);
  set(kSky, 120, 176, 232);
  set(kMountain, 92, 84, 120);
  set(kRed, 224, 40, 40);
  set(kMountainFar, 140, 140, 176);
  for (int i = 9; i < 16; ++i) set(i, 40 * (i - 8), 255 - 30 * (i - 8), 128);
  const int base[8][3] = {{255, 255, 255}, {80, 120, 255}, {80, 230, 90},  {255, 150, 60},
                          {90, 240, 240},  {240, 90, 230}, {255, 215, 70}, {170, 110, 60}};
  for (int r = 0; r < 8; ++r)
    for (int s = 0; s < kShades; ++s) {
      // k runs from 2 to 31 against a divisor of 31, so the darkest shade is still 2/31 of the
      // base colour (16 for grey) and the brightest is the full colour.
      const int k = s + 2;
      set(16 + r * kShades + s, base[r][0] * k / (kShades + 1), base[r][1] * k / (kShades + 1),
          base[r][2] * k / (kShades + 1));
    }
}

// Fills texels_ for CreateTexture, so it has to run before the texture loop in Setup. The sizes
// given to make are base-2 logarithms and must agree with lw there.
void Scene::MakeTextures() {
  auto make = [&](int which, int lw, int lh) -> std::vector<uint8_t>& {
    texels_[which].assign(size_t(1) << (lw + lh), 0);
    return texels_[which];
  };
  {  // 64 x 64 checker with shaded cell edges
    auto& t = make(kChecker, 6, 6);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // The cells are 8 texels wide; a cell is dark when its column and row numbers differ in
        // the lowest bit, as at x = 8, y = 0.
        const bool dark = ((x >> 3) ^ (y >> 3)) & 1;
        const bool edge = (x & 7) == 0 || (y & 7) == 0;
        t[y * 64 + x] = dark ? Shade(kBlue, edge ? 8 : 14) : Shade(kGrey, edge ? 18 : 26);
      }
  }
  {  // 32 x 32 bricks: 16 x 8 with offset rows and grey mortar
    auto& t = make(kBrick, 5, 5);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const int row = y >> 3;
        // Odd rows are shifted by half a brick. The wrap at 32 makes the right edge continue at
        // the left, so the pattern repeats without a seam.
        const int bx = (x + (row & 1) * 8) & 31;
        const bool mortar = (y & 7) == 7 || (bx & 15) == 15;
        // Numbers the eight bricks from 0 to 7. Multiplying by 5 modulo 9 below spreads neighbours
        // apart: bricks 0, 1 and 2 get 0, 5 and 1 added to their shade.
        const int id = row * 2 + (bx >> 4);
        t[y * 32 + x] = mortar ? Shade(kGrey, 16) : Shade(kOrange, 12 + (id * 5) % 9 + ((x + y) & 1));
      }
  }
  {  // 32 x 32 lattice; the holes are the transparent colour
    auto& t = make(kFence, 5, 5);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Two sets of diagonals, 3 texels wide and 16 apart. The mask also wraps a negative x - y
        // (-1 becomes 15), and as 32 is a multiple of 16 the lattice repeats without a seam.
        const bool bar = ((x + y) & 15) < 3 || ((x - y) & 15) < 3;
        t[y * 32 + x] = bar ? Shade(kGreen, 14 + ((x * 3 + y) % 12)) : uint8_t{kBlack};
      }
  }
  {  // 16 x 16 glass: cyan, brighter towards the middle
    auto& t = make(kGlass, 4, 4);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // The middle lies between texels 7 and 8, so the coordinates are doubled to stay in whole
        // numbers. d is 2 at the four middle texels (shade 28) and 30 in the corners (shade 14).
        const int d = std::abs(2 * x - 15) + std::abs(2 * y - 15);
        t[y * 16 + x] = Shade(kCyan, 29 - d / 2);
      }
  }
  {  // 128 x 128 rings
    auto& t = make(kRings, 7, 7);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        const int dx = x - 64, dy = y - 64;
        const int r = int(std::sqrt(double(dx * dx + dy * dy)));
        // Rings 6 texels wide alternate: r = 7 is in ring 1 and becomes gold shade 13, r = 12 is
        // in ring 2 and becomes green shade 9.
        t[y * 128 + x] = (r / 6) & 1 ? Shade(kGold, 10 + r % 6 * 3) : Shade(kGreen, 8 + (r / 12) % 10);
      }
  }
}

// Must succeed before DrawFrame, which uses the handles, tables and sizes set here. The first
// failing driver call ends it at once; handles obtained before that stay in the members, where
// Teardown finds them.
int32_t Scene::Setup(const DriverTable& rdv, IDirectDrawSurface* surface, int width, int height, int sceneMode) {
  rdv_ = rdv;
  surface_ = surface;
  BuildPalette(palette_);
  width_ = width;
  height_ = height;
  sceneMode_ = sceneMode;
  // The bar takes a twelfth of the height but at least 4 rows: it starts at row 440 of 480, and at
  // row 12 of 16.
  barTop_ = height - std::max(4, height / 12);

  int32_t r;
  if ((r = rdv_.SetTransparentColor(kBlack)) != RDV_OK) return r;
  if ((r = rdv_.FillTranslucencyTable(halfTable_.data(), 0.5f)) != RDV_OK) return r;
  if ((r = rdv_.FillTranslucencyTable(shadeTable_.data(), 0.55f)) != RDV_OK) return r;
  MakeTextures();
  for (int i = 0; i < kTextureCount; ++i) {
    // The textures are square, so one logarithm gives both sides; it has to match what
    // MakeTextures allocated, or the driver would be told a wrong size for the texels.
    const int lw = i == kChecker ? 6 : i == kGlass ? 4 : i == kRings ? 7 : 5;
    TextureDesc d{1 << lw, 1 << lw, i == kFence ? 1 : 0, texels_[i].data()};
    if ((r = rdv_.CreateTexture(&d, &tex_[i])) != RDV_OK) return r;
  }
  if ((r = rdv_.CreateViewport(&viewport_)) != RDV_OK) return r;
  ViewportDesc vd{nullptr, 0.0f, 1.0f};
  if ((r = rdv_.SetViewport(viewport_, surface_, &vd)) != RDV_OK) return r;

  if (sceneMode_ == 1) {
    // The status bar is drawn once; static spans keep every scene off it.
    for (int y = barTop_; y < height_; ++y)
      if ((r = rdv_.AddStaticSpan(viewport_, y, 0, width_)) != RDV_OK) return r;
    if ((r = rdv_.SetBackground(viewport_, kSky)) != RDV_OK) return r;
    // The bar is drawn in a mode 0 scene although the frames use mode 1, because its edge is a
    // line, and lines take no part in the coverage.
    if ((r = rdv_.BeginScene(viewport_, 0)) != RDV_OK) return r;
    // The result is held back until EndScene has run, so that a failed draw does not leave the
    // scene open.
    const int32_t bar = DrawStatusBar();
    if ((r = rdv_.EndScene()) != RDV_OK) return r;
    if (bar != RDV_OK) return bar;
  }
  return RDV_OK;
}

// Each handle is set to -1 after its release, so a second call releases nothing twice. It calls
// through rdv_, so the driver must still be loaded.
void Scene::Teardown() {
  if (viewport_ >= 0) rdv_.ReleaseViewport(viewport_);
  viewport_ = -1;
  for (int32_t& t : tex_) {
    if (t >= 0) rdv_.ReleaseTexture(t);
    t = -1;
  }
}

// Works on its own copy, so the caller's vertices keep their order. Reversing moves whole
// vertices, and each keeps its texture coordinates.
void Scene::AddPoly(Poly p, bool twoSided) {
  // The driver draws counter-clockwise polygons only (y grows downwards).
  if (RunsClockwiseOnScreen(p.v, p.n)) {
    if (!twoSided) return;
    std::reverse(p.v, p.v + p.n);
  }
  polys_.push_back(p);
}

void Scene::AddQuad3D(uint32_t mode, int32_t value, const uint8_t* table, int layer, const float p[4][3],
                      const float uv[4][2], bool twoSided) {
  // The focal length is 0.9 of the width, and the horizon lies at 0.42 of the height above the
  // bar. At 640 x 480 that is f = 576 and a centre of (320, 184.8), so a point at x = 1, z = 2
  // lands at 320 + 288 = 608.
  const double f = width_ * 0.9, cx = width_ * 0.5, cy = barTop_ * 0.42;
  Poly q{mode, value, table, layer, 0.0f, 4, {}};
  double depth = 0;
  for (int i = 0; i < 4; ++i) {
    const double z = p[i][2];
    // One vertex too near drops the whole quad, as there is no clipping against the camera plane.
    // It also keeps the divisions below away from zero.
    if (z < 0.25) return;  // the scene keeps in front of the camera
    q.v[i] = Vtx{float(cx + f * p[i][0] / z), float(cy - f * p[i][1] / z), float(z), uv[i][0], uv[i][1]};
    depth += z;
  }
  // The mean z is the sort key within a layer, one value for the whole quad.
  q.depth = float(depth / 4);
  AddPoly(q, twoSided);
}

// Builds the polygon list from the frame number alone, with nothing carried over from the frame
// before, so a frame comes out the same whichever frames were drawn earlier. The order of adding
// matters only for equal sort keys.
void Scene::Collect(int frame) {
  polys_.clear();
  const double t = frame * 0.06;
  const uint32_t TEX = RDV_KIND_TEXTURED, PER = RDV_MODE_PERSPECTIVE, PRE = RDV_MODE_PRECISE,
                 STP = RDV_MODE_SPAN_STEPS, TRN = RDV_MODE_TRANSLUCENT;
  // Ordered from back to front. The sort compares the layer before the depth, so the shadow stays
  // above the floor whatever their mean depths are.
  enum { kLayerSky, kLayerMountains, kLayerFloor, kLayerShadow, kLayerObjects, kLayerOverlay };

  if (sceneMode_ == 0) {  // scene mode 1 has the driver's background instead
    const float w = float(width_), b = float(barTop_);
    Poly sky{RDV_KIND_FLAT, kSky, nullptr, kLayerSky, 0, 4, {{0, 0, 1, 0, 0}, {0, b, 1, 0, 0}, {w, b, 1, 0, 0}, {w, 0, 1, 0, 0}}};
    AddPoly(sky, false);
  }
  {  // mountains on the horizon, flat, in screen space
    // The same 0.42 as in AddQuad3D, which puts the mountains on the horizon of the projected
    // floor. s scales a layout made for a width of 160, and is 4 at 640.
    const float hy = float(barTop_ * 0.42), w = float(width_), s = w / 160.0f;
    for (int k = 0; k < 5; ++k) {
      const float x0 = (k * 38.0f - 10.0f) * s, h = (18.0f + (k * 7) % 13) * s;
      // The depth is 1 for the odd, far mountains and 0 for the others, so mode 0 paints the far
      // ones first. The corners run clockwise on screen, so AddPoly needs true to keep them.
      Poly m{RDV_KIND_FLAT, k & 1 ? kMountainFar : kMountain, nullptr, kLayerMountains, float(k & 1), 3,
             {{x0, hy + 1, 40, 0, 0}, {x0 + 30 * s, hy - h, 40, 0, 0}, {x0 + 60 * s, hy + 1, 40, 0, 0}}};
      AddPoly(m, true);
    }
  }
  {  // the floor: 4 x 2 tiles, each with another stepping method
    const float xs[5] = {-6, -3, 0, 3, 6}, zs[3] = {1.5f, 6.0f, 14.0f}, y = -1.2f;
    const uint32_t nearModes[4] = {TEX | PER, TEX | PER | PRE, TEX | PER | PRE | STP, TEX | PRE};
    const uint32_t farModes[4] = {TEX, TEX | PER | PRE, TEX | PER, TEX | PER | PRE | STP};
    const float scroll = float(frame % 64) * 1.5f;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 4; ++i) {
        const float p[4][3] = {{xs[i], y, zs[j]}, {xs[i + 1], y, zs[j]}, {xs[i + 1], y, zs[j + 1]}, {xs[i], y, zs[j + 1]}};
        float uv[4][2];
        // Texture coordinates come from the position at 10 texels a unit, so tiles of one row
        // agree along their shared edge.
        for (int c = 0; c < 4; ++c) uv[c][0] = p[c][0] * 10.0f + scroll, uv[c][1] = p[c][2] * 10.0f;
        AddQuad3D(j == 0 ? nearModes[i] : farModes[i], tex_[j == 0 ? kRings : kChecker], nullptr, kLayerFloor, p, uv,
                  true);
      }
  }
  const V3 cubeAt{0.7, -0.2, 7.5};
  {  // a translucent flat shadow under the cube
    // The shadow lies 0.01 above the floor at -1.2, moved to the left of the cube and towards the
    // camera.
    const float x = float(cubeAt.x) - 0.6f, z = float(cubeAt.z) - 1.6f, y = -1.19f, r = 1.0f;
    const float p[4][3] = {{x - r, y, z - r}, {x + r, y, z - r}, {x + r, y, z + r}, {x - r, y, z + r}};
    const float uv[4][2] = {};
    AddQuad3D(RDV_KIND_FLAT | TRN, kBlack, shadeTable_.data(), kLayerShadow, p, uv, true);
  }
  {  // the cube: opaque textured faces, one-sided
    const double s = 0.8;
    V3 c[8];
    for (int i = 0; i < 8; ++i) {
      // The bits of i choose the signs of x, y and z: corner 5 is (s, -s, s). The face table below
      // relies on this numbering.
      V3 p{i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s};
      // Turned about its own centre first and then moved; the other way round the cube would
      // circle the camera.
      c[i] = Add(RotX(RotY(p, t), t * 0.63), cubeAt);
    }
    // Faces with outward winding (seen from outside: counter-clockwise in a
    // right-handed frame becomes clockwise on the y-down screen; AddPoly fixes it).
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const uint32_t modes[6] = {TEX | PER | PRE, TEX | PER | PRE, TEX | PER | PRE | STP, TEX | PER | PRE, TEX | PER,
                               TEX};
    const int texs[6] = {kBrick, kBrick, kChecker, kBrick, kRings, kBrick};
    for (int f = 0; f < 6; ++f) {
      const V3 a = c[faces[f][0]], b = c[faces[f][1]], d = c[faces[f][3]];
      const V3 n = Cross(Sub(b, a), Sub(d, a));
      V3 mid{0, 0, 0};
      for (int k = 0; k < 4; ++k) mid = Add(mid, c[faces[f][k]]);
      mid = {mid.x / 4, mid.y / 4, mid.z / 4};
      // n may point into or out of the cube, depending on the order of the corners. When both
      // tests agree, the outward side faces the camera, whichever way n points. This drops the
      // hidden faces, so the true passed to AddQuad3D only lets the winding be corrected.
      const bool outward = Dot(n, Sub(mid, cubeAt)) > 0;
      const bool facing = Dot(n, mid) < 0;  // camera at the origin
      if (outward != facing) continue;
      float p[4][3];
      for (int k = 0; k < 4; ++k) {
        const V3 v = c[faces[f][k]];
        p[k][0] = float(v.x), p[k][1] = float(v.y), p[k][2] = float(v.z);
      }
      // Brick and rings are shown whole; of the 64-texel checker 32 texels show a quarter.
      const float tw = texs[f] == kRings ? 128.0f : 32.0f;
      const float uv[4][2] = {{0, 0}, {tw, 0}, {tw, tw}, {0, tw}};
      AddQuad3D(modes[f], tex_[texs[f]], nullptr, kLayerObjects, p, uv, true);
    }
  }
  {  // a flat pyramid
    const V3 base{-3.0, -1.2, 8.5};
    const double a = t * 1.3, r = 1.0;
    V3 apex = Add(base, V3{0, 1.9, 0});
    V3 b[4];
    for (int k = 0; k < 4; ++k) b[k] = Add(base, RotY(V3{r, 0, 0}, a + k * 1.5707963267948966));
    // Only the four sides are made. The base at y = -1.2 is below the camera, so its underside
    // cannot be seen.
    for (int k = 0; k < 4; ++k) {
      const V3 p0 = b[k], p1 = b[(k + 1) & 3];
      const V3 n = Cross(Sub(p1, p0), Sub(apex, p0));
      V3 mid = Add(Add(p0, p1), apex);
      mid = {mid.x / 3, mid.y / 3, mid.z / 3};
      const bool outward = Dot(n, Sub(mid, base)) > 0;
      if (outward != (Dot(n, mid) < 0)) continue;
      // The same projection as in AddQuad3D; the two have to change together. No near test is
      // needed, as z stays at 7.5 or more.
      const double f = width_ * 0.9, cx = width_ * 0.5, cy = barTop_ * 0.42;
      Poly q{RDV_KIND_FLAT, Shade(k & 1 ? kMagenta : kOrange, 12 + 4 * k), nullptr, kLayerObjects, float(mid.z), 3, {}};
      const V3 vs[3] = {p0, p1, apex};
      for (int i = 0; i < 3; ++i)
        q.v[i] = Vtx{float(cx + f * vs[i].x / vs[i].z), float(cy - f * vs[i].y / vs[i].z), float(vs[i].z), 0, 0};
      AddPoly(q, true);
    }
  }
  {  // keyed fences: span-affine, plane-affine, plane-perspective, span-perspective
    const float slide = float(0.8 * Sin(t * 1.7));
    const float p1[4][3] = {{-3.4f + slide, -1.2f, 4.0f}, {-1.0f + slide, -1.2f, 4.0f}, {-1.0f + slide, 0.4f, 4.0f},
                            {-3.4f + slide, 0.4f, 4.0f}};
    const float uv1[4][2] = {{0, 48}, {72, 48}, {72, 0}, {0, 0}};
    AddQuad3D(TEX, tex_[kFence], nullptr, kLayerObjects, p1, uv1, true);
    // This fence recedes from z = 3.4 to 5.2, so affine stepping would bend its lattice. The first
    // and last fences have one z throughout, where affine mapping is exact.
    const float p2[4][3] = {{1.6f, -1.2f, 3.4f}, {3.2f, -1.2f, 5.2f}, {3.2f, 0.2f, 5.2f}, {1.6f, 0.2f, 3.4f}};
    const float uv2[4][2] = {{0, 40}, {64, 40}, {64, 0}, {0, 0}};
    AddQuad3D(TEX | PER | PRE, tex_[kFence], nullptr, kLayerObjects, p2, uv2, true);
    const double a = t * 0.9;
    float p3[4][3];
    const V3 at{-1.6, 0.9, 7.0};
    const V3 corners[4] = {{-0.7, -0.5, 0}, {0.7, -0.5, 0}, {0.7, 0.5, 0}, {-0.7, 0.5, 0}};
    for (int k = 0; k < 4; ++k) {
      const V3 v = Add(RotY(corners[k], a), at);
      p3[k][0] = float(v.x), p3[k][1] = float(v.y), p3[k][2] = float(v.z);
    }
    const float uv3[4][2] = {{0, 32}, {44, 32}, {44, 0}, {0, 0}};
    AddQuad3D(TEX | PER | PRE | STP, tex_[kFence], nullptr, kLayerObjects, p3, uv3, true);
    const float p4[4][3] = {{-5.0f, 0.3f, 9.0f}, {-3.8f, 0.3f, 9.0f}, {-3.8f, 1.2f, 9.0f}, {-5.0f, 1.2f, 9.0f}};
    const float uv4[4][2] = {{0, 32}, {32, 32}, {32, 0}, {0, 0}};
    AddQuad3D(TEX | PRE, tex_[kFence], nullptr, kLayerObjects, p4, uv4, true);
  }
  {  // translucent glass: span-perspective, span-affine, plane-perspective, plane-affine
    const double a = t * 0.8;
    const V3 at{2.3, -0.3, 3.8};
    const V3 corners[4] = {{-0.8, -0.7, 0}, {0.8, -0.7, 0}, {0.8, 0.7, 0}, {-0.8, 0.7, 0}};
    float p[4][3];
    // The pane turns about its upright middle axis, which keeps its z between 3.0 and 4.6, well
    // beyond the near limit.
    for (int k = 0; k < 4; ++k) {
      const V3 v = Add(RotY(corners[k], a), at);
      p[k][0] = float(v.x), p[k][1] = float(v.y), p[k][2] = float(v.z);
    }
    const float uv[4][2] = {{0, 16}, {16, 16}, {16, 0}, {0, 0}};
    AddQuad3D(TEX | TRN | PER | PRE | STP, tex_[kGlass], halfTable_.data(), kLayerObjects, p, uv, true);
    const float q1[4][3] = {{-1.2f, 0.5f, 5.0f}, {0.2f, 0.5f, 5.0f}, {0.2f, 1.4f, 5.0f}, {-1.2f, 1.4f, 5.0f}};
    AddQuad3D(TEX | TRN, tex_[kGlass], halfTable_.data(), kLayerObjects, q1, uv, true);
    const float q2[4][3] = {{3.4f, 0.4f, 7.5f}, {4.8f, 0.4f, 9.5f}, {4.8f, 1.6f, 9.5f}, {3.4f, 1.6f, 7.5f}};
    AddQuad3D(TEX | TRN | PER | PRE, tex_[kGlass], halfTable_.data(), kLayerObjects, q2, uv, true);
    const float q3[4][3] = {{-0.4f, -1.0f, 2.6f}, {0.4f, -1.0f, 2.6f}, {0.4f, -0.5f, 2.6f}, {-0.4f, -0.5f, 2.6f}};
    AddQuad3D(TEX | TRN | PRE, tex_[kGlass], halfTable_.data(), kLayerObjects, q3, uv, true);
  }
  {  // overlay: a rotating outline hexagon and a flat marker, in screen space
    const float s = float(width_) / 160.0f, cx = 18 * s, cy = 16 * s;
    Poly h{RDV_KIND_OUTLINE, kWhite, nullptr, kLayerOverlay, 0, 6, {}};
    for (int k = 0; k < 6; ++k) {
      // Corners are 60 degrees apart. Taking the sine away from cy makes them run
      // counter-clockwise on the y-down screen, the order the driver draws.
      const double a = t + k * 1.0471975511965976;
      h.v[k] = Vtx{float(cx + 11 * s * Cos(a)), float(cy - 11 * s * Sin(a)), 1, 0, 0};
    }
    AddPoly(h, true);
    const float mx = float(width_) - 16 * s;
    Poly m{RDV_KIND_FLAT, kRed, nullptr, kLayerOverlay, 0, 3,
           {{mx, 6 * s, 1, 0, 0}, {mx - 6 * s, 20 * s, 1, 0, 0}, {mx + 6 * s, 20 * s, 1, 0, 0}}};
    AddPoly(m, true);
  }

  // Scene mode 0 paints back to front; scene mode 1 submits front to back.
  if (sceneMode_ == 0) {
    // Farthest first within a layer. The sort is stable so that polygons of equal layer and depth
    // keep the order of adding; otherwise the result could differ between standard libraries.
    std::stable_sort(polys_.begin(), polys_.end(), [](const Poly& a, const Poly& b) {
      return a.layer != b.layer ? a.layer < b.layer : a.depth > b.depth;
    });
  } else {
    // The exact reverse, nearest first, because with span coverage what is drawn first keeps its
    // pixels.
    std::stable_sort(polys_.begin(), polys_.end(), [](const Poly& a, const Poly& b) {
      return a.layer != b.layer ? a.layer > b.layer : a.depth < b.depth;
    });
  }
}

// The vertices carry the polygon's colour for the drivers that colour flat
// polygons and outlines from their vertices (the Direct3D drivers): the
// palette colour the software driver takes from the value's low byte. Textured
// polygons are white, so that the texels show as they are.
int32_t Scene::Submit(const Poly& p) {
  int32_t r = rdv_.StartDrawPoly(p.mode, p.value, 0.0f, 0.0f, -1.0f, p.table);
  if (r != RDV_OK) return r;
  // The kind is masked out of the mode before the comparison, since flags such as translucency
  // share the same word.
  const bool textured = (p.mode & RDV_MODE_KIND) >= RDV_KIND_TEXTURED;
  // For a textured polygon the value is a texture handle; the mask keeps the index inside the
  // palette, and the colour found is then not used.
  const PALETTEENTRY& c = palette_[p.value & 0xFF];
  // Packed as alpha, red, green, blue: kBarBlue with 16, 24, 72 becomes 0xFF101848.
  const uint32_t colour =
      textured ? 0xFFFFFFFFu : 0xFF000000u | uint32_t(c.peRed) << 16 | uint32_t(c.peGreen) << 8 | c.peBlue;
  for (int i = 0; i < p.n; ++i) {
    r = rdv_.AddVertex(p.v[i].x, p.v[i].y, p.v[i].z, p.v[i].u, p.v[i].v, colour, 0);
    if (r != RDV_OK) return r;
  }
  return rdv_.EndDrawPoly();
}

// Must be called inside an open scene. It goes to Submit directly, without the winding correction
// of AddPoly, so the corners here are listed counter-clockwise on screen.
int32_t Scene::DrawStatusBar() {
  const float w = float(width_), t = float(barTop_), b = float(height_);
  Poly bar{RDV_KIND_FLAT, kBarBlue, nullptr, 0, 0, 4, {{0, t, 1, 0, 0}, {0, b, 1, 0, 0}, {w, b, 1, 0, 0}, {w, t, 1, 0, 0}}};
  int32_t r = Submit(bar);
  if (r != RDV_OK) return r;
  // Eight level boxes along the bar, in the ramps' colours.
  const float h = b - t, box = h * 0.6f;
  for (int k = 0; k < 8; ++k) {
    // At 640 x 480 the bar is 40 high and a box 24, so the boxes start at 352 and follow every 26
    // pixels; the last ends at 558.
    const float x = w * 0.55f + k * (box + 2), y0 = t + h * 0.2f;
    Poly q{RDV_KIND_FLAT, Shade(k, 24), nullptr, 0, 0, 4,
           {{x, y0, 1, 0, 0}, {x, y0 + box, 1, 0, 0}, {x + box, y0 + box, 1, 0, 0}, {x + box, y0, 1, 0, 0}}};
    if ((r = Submit(q)) != RDV_OK) return r;
  }
  return rdv_.DrawLine(0, t, w - 1, t, kBarEdge);
}

int32_t Scene::DrawOverlayLines(int frame) {
  const float s = float(width_) / 160.0f;
  // A sweeping line in the sky and the progress of the run in the status bar.
  const double a = frame * 0.11;
  const float cx = float(width_) * 0.5f, cy = 14 * s;
  int32_t r = rdv_.DrawLine(cx, cy, float(cx + 12 * s * Cos(a)), float(cy + 8 * s * Sin(a)), kWhite);
  if (r != RDV_OK) return r;
  const float t = float(barTop_), h = float(height_) - t;
  // Grows with the frame number and starts again every 100 frames, however long the run is: at
  // width 640, frame 50 gives 144 pixels.
  const float len = float((frame % 100) * (width_ * 0.45) / 100.0);
  for (int k = 1; k < 4; ++k) {
    const float y = t + h * k / 4.0f;
    if ((r = rdv_.DrawLine(4, y, 4 + len, y, k == 2 ? kYellow : kBarEdge)) != RDV_OK) return r;
  }
  return RDV_OK;
}

// Collects and sorts the polygons, then submits them in one scene, or in two for scene mode 1.
// Returns the first error met.
int32_t Scene::DrawFrame(int frame) {
  Collect(frame);
  int32_t r = rdv_.BeginScene(viewport_, sceneMode_);
  if (r != RDV_OK) return r;
  int32_t first = RDV_OK;
  // Keeps the first error and lets the drawing go on, so that EndScene is still reached.
  auto note = [&](int32_t result) {
    if (result != RDV_OK && first == RDV_OK) first = result;
  };
  polygons_ = 0;
  // Lines and outlines are written at once and ignore the coverage, so in
  // scene mode 1 the background would paint over them: they go into a
  // second scene in mode 0 on top of the finished frame.
  const bool overlayAfter = sceneMode_ == 1;
  for (const Poly& p : polys_) {
    if (overlayAfter && (p.mode & RDV_MODE_KIND) == RDV_KIND_OUTLINE) continue;
    note(Submit(p));
    ++polygons_;
  }
  // Comes after the polygons, so the bar covers whatever reaches below barTop_. In scene mode 1
  // Setup has drawn it already.
  if (sceneMode_ == 0) note(DrawStatusBar());
  if (!overlayAfter) note(DrawOverlayLines(frame));
  note(rdv_.EndScene());
  // Only after EndScene is the background in place. When the first scene failed, the overlay is
  // left out and that error is returned.
  if (overlayAfter && first == RDV_OK) {
    // first is still RDV_OK here, so returning r directly hides no earlier error.
    if ((r = rdv_.BeginScene(viewport_, 0)) != RDV_OK) return r;
    for (const Poly& p : polys_) {
      if ((p.mode & RDV_MODE_KIND) != RDV_KIND_OUTLINE) continue;
      note(Submit(p));
      ++polygons_;
    }
    note(DrawOverlayLines(frame));
    note(rdv_.EndScene());
  }
  return first;
}

}  // namespace renderclient
