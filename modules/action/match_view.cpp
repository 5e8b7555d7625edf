// The match's picture (see match_view.h).
#include "match_view.h"

#include <algorithm>
#include <cmath>

#include "game_palette.h"
#include "screen_winding.h"

namespace match {

namespace {

constexpr uint32_t kFlat = RDV_KIND_FLAT;
constexpr uint32_t kTextured = RDV_KIND_TEXTURED | RDV_MODE_PERSPECTIVE | RDV_MODE_PRECISE;
constexpr uint32_t kKeyed = RDV_KIND_TEXTURED;  // the texture's own key makes it keyed
constexpr uint32_t kTranslucent = RDV_KIND_FLAT | RDV_MODE_TRANSLUCENT;

const uint8_t kSky = PaletteIndex(kRampSky, 10);
const uint8_t kSurround = PaletteIndex(kRampGreen, 4);
const uint8_t kWhite = PaletteIndex(kRampGrey, 15);
const uint8_t kEndBoard = PaletteIndex(kRampBlue, 5);
const uint8_t kShadow = PaletteIndex(kRampGrey, 1);

enum Layer { kBackdrop = 0, kGround = 1, kMarkings = 2, kOnGround = 3, kObjects = 4 };

constexpr float kCameraBack = 44.0f;   // behind the middle of the pitch
constexpr float kCameraHeight = 26.0f;
constexpr float kLookAcross = -2.0f;   // the point it looks at, across the pitch
constexpr float kCameraTravel = 24.0f; // how far along the pitch it follows

// The viewport's depth range holds everything in view (the far stands lie
// some 130 m from the camera).
constexpr float kFarthest = 256.0f;

float Dot3(float ax, float ay, float az, float bx, float by, float bz) { return ax * bx + ay * by + az * bz; }

}  // namespace

int32_t MatchView::Setup(const renderclient::DriverTable& rdv, IDirectDrawSurface* surface, const ViewSetup& setup,
                         const Texture textures[kTexCount]) {
  rdv_ = rdv;
  setup_ = setup;
  std::fill(std::begin(tex_), std::end(tex_), -1);
  cameraX_ = 0;  // every match starts looking at the centre spot
  focal_ = setup.width * 0.8f;
  centreX_ = setup.width * 0.5f;
  centreY_ = kBarHeight + (setup.height - kBarHeight) * 0.42f;
  int32_t r;
  if ((r = rdv_.SetTransparentColor(kIndexBlack)) != RDV_OK) return r;
  shadowTable_.assign(kRdvTranslucencyTableSize, 0);
  if ((r = rdv_.FillTranslucencyTable(shadowTable_.data(), 0.45f)) != RDV_OK) return r;
  for (int i = 0; i < kTexCount; ++i) {
    const Texture& t = textures[i];
    TextureDesc d{t.width, t.height, t.keyed ? 1 : 0, const_cast<uint8_t*>(t.texels.data())};
    if ((r = rdv_.CreateTexture(&d, &tex_[i])) != RDV_OK) return r;
    keyed_[i] = t.keyed;
    texW_[i] = t.width;
    texH_[i] = t.height;
  }
  if ((r = rdv_.CreateViewport(&viewport_)) != RDV_OK) return r;
  // Scene mode 0 keeps off the bar by its viewport; scene mode 1 by static spans.
  RECT below{0, kBarHeight, setup.width - 1, setup.height - 1};
  ViewportDesc vd{setup.sceneMode == 1 ? nullptr : &below, 0.0f, kFarthest};
  if ((r = rdv_.SetViewport(viewport_, surface, &vd)) != RDV_OK) return r;
  if (setup.sceneMode == 1) {
    for (int y = 0; y < kBarHeight; ++y)
      if ((r = rdv_.AddStaticSpan(viewport_, y, 0, setup.width)) != RDV_OK) return r;
    if ((r = rdv_.SetBackground(viewport_, kSky)) != RDV_OK) return r;
  }
  return RDV_OK;
}

void MatchView::Teardown() {
  if (viewport_ >= 0) rdv_.ReleaseViewport(viewport_);
  viewport_ = -1;
  for (int32_t& t : tex_) {
    if (t >= 0) rdv_.ReleaseTexture(t);
    t = -1;
  }
}

void MatchView::Follow(const State& state) {
  float target = std::clamp(state.ball.pos.x * 0.8f, -kCameraTravel, kCameraTravel);
  cameraX_ += (target - cameraX_) * 0.08f;
}

bool MatchView::KeyedTexture(int32_t slot) const {
  for (int i = 0; i < kTexCount; ++i)
    if (tex_[i] == slot) return keyed_[i];
  return false;
}

bool MatchView::Project(World p, Vtx* out) const {
  float dx = p.x - eye_.x, dy = p.y - eye_.y, dz = p.z - eye_.z;
  float z = Dot3(dx, dy, dz, forward_.x, forward_.y, forward_.z);
  if (z < 1.0f) return false;  // everything drawn lies well in front of the camera
  float x = Dot3(dx, dy, dz, right_.x, right_.y, right_.z), y = Dot3(dx, dy, dz, up_.x, up_.y, up_.z);
  out->x = centreX_ + focal_ * x / z;
  out->y = centreY_ - focal_ * y / z;
  out->z = z;
  return true;
}

void MatchView::AddScreenPoly(Poly p) {
  // Every polygon of the match faces the camera: turned round where it was
  // built the other way.
  renderclient::MakeCounterClockwise(p.v, p.n);
  polys_.push_back(p);
}

void MatchView::AddWorldPoly(uint32_t mode, int32_t value, const uint8_t* table, int layer, const World* p,
                             const float (*uv)[2], int n) {
  Poly q{mode, value, table, layer, 0.0f, false, n, {}};
  // Translucent polygons, and those of keyed textures, show what lies behind.
  q.seeThrough = (mode & RDV_MODE_TRANSPARENCY) != 0 ||
                 ((mode & RDV_MODE_KIND) == RDV_KIND_TEXTURED && KeyedTexture(value));
  float depth = 0;
  for (int i = 0; i < n; ++i) {
    if (!Project(p[i], &q.v[i])) return;
    q.v[i].u = uv != nullptr ? uv[i][0] : 0.0f;
    q.v[i].v = uv != nullptr ? uv[i][1] : 0.0f;
    depth += q.v[i].z;
  }
  q.depth = depth / n;
  AddScreenPoly(q);
}

// An upright picture facing the camera, standing at (x, y), lifted off the
// ground by lift metres.
void MatchView::AddBillboard(TextureId tex, float x, float y, float width, float height, float lift) {
  const float hw = width / 2, w = float(texW_[tex]), h = float(texH_[tex]);
  const World p[4] = {{x - hw, y, lift}, {x + hw, y, lift}, {x + hw, y, lift + height}, {x - hw, y, lift + height}};
  const float uv[4][2] = {{0, h}, {w, h}, {w, 0}, {0, 0}};
  AddWorldPoly(kKeyed, tex_[tex], nullptr, kObjects, p, uv, 4);
}

void MatchView::AddMarking(World a, World b) {
  Vtx pa, pb;
  if (Project(a, &pa) && Project(b, &pb)) lines_.push_back({pa.x, pa.y, pb.x, pb.y});
  if (!setup_.linesAsPolygons) return;
  // A strip 0.3 m wide along the line, lying on the turf.
  float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
  if (l <= 0) return;
  float nx = -dy / l * 0.15f, ny = dx / l * 0.15f;
  const World p[4] = {{a.x - nx, a.y - ny, 0.02f}, {b.x - nx, b.y - ny, 0.02f}, {b.x + nx, b.y + ny, 0.02f},
                      {a.x + nx, a.y + ny, 0.02f}};
  AddWorldPoly(kFlat, kWhite, nullptr, kMarkings, p, nullptr, 4);
}

void MatchView::Collect(const State& s, const bool controlled[kPlayers]) {
  polys_.clear();
  lines_.clear();
  // The camera: behind the near touchline, above it, looking across.
  eye_ = {cameraX_, -kCameraBack, kCameraHeight};
  float fx = 0, fy = kLookAcross + kCameraBack, fz = -kCameraHeight;
  float fl = std::sqrt(fy * fy + fz * fz);
  forward_ = {fx, fy / fl, fz / fl};
  right_ = {1, 0, 0};
  up_ = {0, -forward_.z, forward_.y};  // right x forward

  const float L = kHalfLength, W = kHalfWidth;
  if (setup_.sceneMode == 0) {  // scene mode 1 has the driver's background instead
    const float w = float(setup_.width), t = float(kBarHeight), b = float(setup_.height);
    const float z = kFarthest * 0.95f;
    Poly sky{kFlat, kSky, nullptr, kBackdrop, 1e9f, false, 4, {{0, t, z, 0, 0}, {0, b, z, 0, 0}, {w, b, z, 0, 0}, {w, t, z, 0, 0}}};
    AddScreenPoly(sky);
  }
  {  // the stands beyond the far boards, in six blocks of crowd
    const float cw = float(texW_[kTexCrowd]), ch = float(texH_[kTexCrowd]);
    for (int k = 0; k < 6; ++k) {
      float x0 = -72.0f + k * 24.0f, x1 = x0 + 24.0f;
      const World p[4] = {{x0, W + 3, 0}, {x1, W + 3, 0}, {x1, W + 19, 12}, {x0, W + 19, 12}};
      const float uv[4][2] = {{0, ch}, {cw * 2, ch}, {cw * 2, 0}, {0, 0}};
      AddWorldPoly(kTextured, tex_[kTexCrowd], nullptr, kBackdrop, p, uv, 4);
    }
  }
  {  // the ground round the pitch, behind the turf in painter's order
    const World p[4] = {{-80, -W - 8, 0}, {80, -W - 8, 0}, {80, W + 3, 0}, {-80, W + 3, 0}};
    AddWorldPoly(kFlat, kSurround, nullptr, kGround, p, nullptr, 4);
    polys_.back().depth = 1e8f;
  }
  {  // the turf: 8 x 4 tiles, two mown stripes each
    const float tw = float(texW_[kTexPitch]), th = float(texH_[kTexPitch]);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) {
        float x0 = -L + i * 10.0f, y0 = -W + j * 12.0f;
        const World p[4] = {{x0, y0, 0}, {x0 + 10, y0, 0}, {x0 + 10, y0 + 12, 0}, {x0, y0 + 12, 0}};
        const float uv[4][2] = {{0, th}, {tw, th}, {tw, 0}, {0, 0}};
        AddWorldPoly(kTextured, tex_[kTexPitch], nullptr, kGround, p, uv, 4);
      }
  }
  // The markings: touchlines, goal lines, halfway line, centre circle, the keepers' areas.
  AddMarking({-L, -W, 0}, {L, -W, 0});
  AddMarking({L, W, 0}, {-L, W, 0});
  AddMarking({-L, W, 0}, {-L, -W, 0});
  AddMarking({L, -W, 0}, {L, W, 0});
  AddMarking({0, -W, 0}, {0, W, 0});
  for (int k = 0; k < 16; ++k) {
    const float a0 = k * 0.3926991f, a1 = (k + 1) * 0.3926991f, r = 7.0f;
    AddMarking({r * std::cos(a0), r * std::sin(a0), 0}, {r * std::cos(a1), r * std::sin(a1), 0});
  }
  for (float sign : {-1.0f, 1.0f}) {
    const float line = sign * L, inner = sign * (L - 8);
    AddMarking({line, -11, 0}, {inner, -11, 0});
    AddMarking({inner, -11, 0}, {inner, 11, 0});
    AddMarking({inner, 11, 0}, {line, 11, 0});
  }
  {  // the boards: textured along the sides, plain at the ends beside the goals
    const float bw = float(texW_[kTexBoards]), bh = float(texH_[kTexBoards]), h = 1.0f;
    for (float y : {W + 0.5f, -W - 0.5f})
      for (int k = 0; k < 9; ++k) {
        float x0 = -L - 5 + k * 10.0f;
        const World p[4] = {{x0, y, 0}, {x0 + 10, y, 0}, {x0 + 10, y, h}, {x0, y, h}};
        const float uv[4][2] = {{0, bh}, {bw, bh}, {bw, 0}, {0, 0}};
        AddWorldPoly(kTextured, tex_[kTexBoards], nullptr, kObjects, p, uv, 4);
      }
    for (float x : {-L - 5, L + 5})
      for (float sign : {-1.0f, 1.0f}) {
        const World p[4] = {{x, sign * (W + 0.5f), 0}, {x, sign * kGoalHalfWidth, 0}, {x, sign * kGoalHalfWidth, h},
                            {x, sign * (W + 0.5f), h}};
        AddWorldPoly(kFlat, kEndBoard, nullptr, kObjects, p, nullptr, 4);
      }
  }
  // The goals: posts and bar, the net's back, roof and sides.
  for (float sign : {-1.0f, 1.0f}) {
    const float x = sign * L, back = sign * (L + kGoalDepth), g = kGoalHalfWidth, top = 2.4f, t = 0.2f;
    for (float y : {-g, g}) {
      const World post[4] = {{x - t, y, 0}, {x + t, y, 0}, {x + t, y, top}, {x - t, y, top}};
      AddWorldPoly(kFlat, kWhite, nullptr, kObjects, post, nullptr, 4);
    }
    const World bar[4] = {{x, -g, top - t}, {x, g, top - t}, {x, g, top + t}, {x, -g, top + t}};
    AddWorldPoly(kFlat, kWhite, nullptr, kObjects, bar, nullptr, 4);
    const float nw = float(texW_[kTexNet]), nh = float(texH_[kTexNet]);
    const float uvBack[4][2] = {{0, nh}, {nw * 3, nh}, {nw * 3, 0}, {0, 0}};
    const World netBack[4] = {{back, -g, 0}, {back, g, 0}, {back, g, top}, {back, -g, top}};
    AddWorldPoly(kKeyed, tex_[kTexNet], nullptr, kObjects, netBack, uvBack, 4);
    const World roof[4] = {{x, -g, top}, {x, g, top}, {back, g, top}, {back, -g, top}};
    AddWorldPoly(kKeyed, tex_[kTexNet], nullptr, kObjects, roof, uvBack, 4);
    const float uvSide[4][2] = {{0, nh}, {nw, nh}, {nw, 0}, {0, 0}};
    const World farSide[4] = {{x, g, 0}, {back, g, 0}, {back, g, top}, {x, g, top}};
    AddWorldPoly(kKeyed, tex_[kTexNet], nullptr, kObjects, farSide, uvSide, 4);
  }
  // Shadows, rings, players and the ball.
  auto shadow = [&](float x, float y, float r) {
    World p[6];
    for (int k = 0; k < 6; ++k) {
      float a = k * 1.0471976f;
      p[k] = {x + r * 1.4f * std::cos(a) + 0.4f, y + r * std::sin(a) + 0.3f, 0.03f};
    }
    AddWorldPoly(kTranslucent, kShadow, shadowTable_.data(), kOnGround, p, nullptr, 6);
  };
  for (int i = 0; i < kPlayers; ++i) {
    const Body& p = s.players[i];
    shadow(p.pos.x, p.pos.y, kPlayerRadius * 0.8f);
    if (controlled != nullptr && controlled[i]) {
      const float r = kPlayerRadius * 1.3f, rw = float(texW_[kTexRing]), rh = float(texH_[kTexRing]);
      const World ring[4] = {{p.pos.x - r, p.pos.y - r, 0.04f}, {p.pos.x + r, p.pos.y - r, 0.04f},
                             {p.pos.x + r, p.pos.y + r, 0.04f}, {p.pos.x - r, p.pos.y + r, 0.04f}};
      const float uv[4][2] = {{0, rh}, {rw, rh}, {rw, 0}, {0, 0}};
      AddWorldPoly(kKeyed, tex_[kTexRing], nullptr, kOnGround, ring, uv, 4);
    }
    const int side = i / kPerSide;
    const TextureId look = i % kPerSide == kKeeper ? kTexKeeper : (side == 0 ? kTexKit0 : kTexKit1);
    AddBillboard(look, p.pos.x, p.pos.y, 1.3f, 2.6f, 0.0f);
  }
  shadow(s.ball.pos.x, s.ball.pos.y, kBallRadius);
  AddBillboard(kTexBall, s.ball.pos.x, s.ball.pos.y, 2.4f * kBallRadius, 2.4f * kBallRadius, 0.0f);

  if (setup_.sceneMode == 0) {
    std::stable_sort(polys_.begin(), polys_.end(), [](const Poly& a, const Poly& b) {
      return a.layer != b.layer ? a.layer < b.layer : a.depth > b.depth;
    });
  } else {
    // Opaque polygons front to back for the coverage, then the rest in painter's order.
    std::stable_sort(polys_.begin(), polys_.end(), [](const Poly& a, const Poly& b) {
      bool oa = !a.seeThrough, ob = !b.seeThrough;
      if (oa != ob) return oa;
      if (oa) return a.layer != b.layer ? a.layer > b.layer : a.depth < b.depth;
      return a.layer != b.layer ? a.layer < b.layer : a.depth > b.depth;
    });
  }
}

// The vertices carry the polygon's colour for the drivers that colour flat
// polygons from their vertices; textured ones are white so that the texels
// show as they are.
int32_t MatchView::Submit(const Poly& p) {
  int32_t r = rdv_.StartDrawPoly(p.mode, p.value, 0.0f, 0.0f, -1.0f, p.table);
  if (r != RDV_OK) return r;
  const bool textured = (p.mode & RDV_MODE_KIND) == RDV_KIND_TEXTURED;
  const PALETTEENTRY& c = setup_.palette[p.value & 0xFF];
  const uint32_t colour =
      textured ? 0xFFFFFFFFu : 0xFF000000u | uint32_t(c.peRed) << 16 | uint32_t(c.peGreen) << 8 | c.peBlue;
  for (int i = 0; i < p.n; ++i) {
    r = rdv_.AddVertex(p.v[i].x, p.v[i].y, p.v[i].z, p.v[i].u, p.v[i].v, colour, 0);
    if (r != RDV_OK) return r;
  }
  ++polygons_;
  return rdv_.EndDrawPoly();
}

int32_t MatchView::DrawLines() {
  for (const Line& l : lines_) {
    int32_t r = rdv_.DrawLine(l.x1, l.y1, l.x2, l.y2, kWhite);
    if (r != RDV_OK) return r;
  }
  return RDV_OK;
}

int32_t MatchView::Draw(const State& state, const bool controlled[kPlayers]) {
  Collect(state, controlled);
  polygons_ = 0;
  int32_t first = RDV_OK;
  auto note = [&](int32_t result) {
    if (result != RDV_OK && first == RDV_OK) first = result;
  };
  int32_t r = rdv_.BeginScene(viewport_, setup_.sceneMode);
  if (r != RDV_OK) return r;
  size_t i = 0;
  if (setup_.sceneMode == 1) {
    // The opaque part, with coverage; the background fills the rest.
    for (; i < polys_.size() && !polys_[i].seeThrough; ++i) note(Submit(polys_[i]));
    note(rdv_.EndScene());
    if (first != RDV_OK) return first;
    if ((r = rdv_.BeginScene(viewport_, 0)) != RDV_OK) return r;
    note(DrawLines());
    for (; i < polys_.size(); ++i) note(Submit(polys_[i]));
  } else {
    bool linesDrawn = false;
    for (; i < polys_.size(); ++i) {
      if (!linesDrawn && polys_[i].layer > kMarkings) {
        note(DrawLines());
        linesDrawn = true;
      }
      note(Submit(polys_[i]));
    }
    if (!linesDrawn) note(DrawLines());
  }
  note(rdv_.EndScene());
  return first;
}

}  // namespace match
