// The match as a picture: the stands, the pitch with its markings, the
// boards, the goals with their nets, the players and the ball with their
// shadows, seen from a camera high above the near touchline that follows the
// play. Each frame is one set of polygons and lines drawn through a render
// driver's exports:
//
// - scene mode 0: one scene in painter's order, far to near;
// - scene mode 1 (the software driver): the opaque polygons front to back
//   with span coverage, the score bar's rows kept by static spans and the
//   sky as the driver's background, then a second scene in mode 0 for what
//   must lie over the finished ground: the markings, the shadows
//   (translucent), the control rings, nets, players and ball (colour-keyed).
//
// The Direct3D drivers draw no lines, so for them the markings are also
// laid on the pitch as thin polygons.
#pragma once

#include <cstdint>
#include <vector>

#include "driver_table.h"
#include "match_sim.h"

namespace match {

// The rows above the pitch's picture that the score bar takes.
inline constexpr int kBarHeight = 48;

// The texels of the textures the view draws with, as the module loaded them
// (or stood in for them): each width x height palette indices, row by row.
struct Texture {
  int width = 0, height = 0;
  bool keyed = false;
  std::vector<uint8_t> texels;
};

enum TextureId { kTexPitch, kTexCrowd, kTexBoards, kTexNet, kTexBall, kTexKeeper, kTexRing, kTexKit0, kTexKit1, kTexCount };
static_assert(kTexCount == 9, "one -1 per texture in MatchView::tex_");

struct ViewSetup {
  int width = 640, height = 480;
  int32_t sceneMode = 0;  // 0 or 1
  bool linesAsPolygons = false;  // the driver draws no lines (the Direct3D drivers)
  const PALETTEENTRY* palette = nullptr;  // 256 entries: the vertex colours of flat polygons
};

class MatchView {
 public:
  // Registers the textures (kit0 and kit1 are the two sides' runners), the
  // translucency table and the viewport on the surface; in scene mode 1 the
  // static spans of the bar and the background. The palette must already be
  // the driver's. Returns the first failing result, 0 on success.
  int32_t Setup(const renderclient::DriverTable& rdv, IDirectDrawSurface* surface, const ViewSetup& setup,
                const Texture textures[kTexCount]);
  // Frees the textures and the viewport.
  void Teardown();

  // Draws the state as one frame. controlled[i]: player i is moved by a
  // person (a ring is drawn under it). Returns the first failing result.
  int32_t Draw(const State& state, const bool controlled[kPlayers]);

  // Where the camera looks along the pitch; it follows the ball, smoothly.
  void Follow(const State& state);
  float cameraX() const { return cameraX_; }

  int polygonsLastFrame() const { return polygons_; }

 private:
  struct Vtx {
    float x, y, z, u, v;
  };
  struct Poly {
    uint32_t mode;
    int32_t value;
    const uint8_t* table;
    int layer;     // painter's order: 0 backdrop, 1 ground, 2 markings, 3 on the ground, 4 objects
    float depth;   // within a layer
    bool seeThrough;  // translucent or keyed: drawn over the finished ground in scene mode 1
    int n;
    Vtx v[8];
  };
  struct World {
    float x, y, z;
  };
  struct Line {
    float x1, y1, x2, y2;
  };

  bool Project(World p, Vtx* out) const;
  bool KeyedTexture(int32_t slot) const;
  void AddWorldPoly(uint32_t mode, int32_t value, const uint8_t* table, int layer, const World* p, const float (*uv)[2],
                    int n);
  void AddScreenPoly(Poly p);
  void AddBillboard(TextureId tex, float x, float y, float width, float height, float lift);
  void AddMarking(World a, World b);
  void Collect(const State& state, const bool controlled[kPlayers]);
  int32_t Submit(const Poly& p);
  int32_t DrawLines();

  renderclient::DriverTable rdv_{};
  ViewSetup setup_;
  int32_t viewport_ = -1;
  int32_t tex_[kTexCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};  // no slot until Setup registers them
  int texW_[kTexCount] = {}, texH_[kTexCount] = {};
  bool keyed_[kTexCount] = {};
  std::vector<uint8_t> shadowTable_;
  std::vector<Poly> polys_;
  std::vector<Line> lines_;
  int polygons_ = 0;
  float cameraX_ = 0;
  // The camera's frame, from its position and where it looks.
  World eye_{}, right_{}, up_{}, forward_{};
  float focal_ = 0, centreX_ = 0, centreY_ = 0;
};

}  // namespace match
