// The render client's animated scene: a palette, textures and translucency
// tables built in code, and a frame of polygons and lines that uses every
// mode of a render driver (flat, outline, lines; opaque, keyed and
// translucent textures; affine, plane-affine, perspective with each stepping)
// in scene mode 0 (painter's order) or 1 (front to back with static spans as
// a status bar and a background).
#pragma once

#include <cstdint>
#include <vector>

#include "driver_table.h"

namespace renderclient {

class Scene {
 public:
  // The client's fixed palette.
  static void BuildPalette(PALETTEENTRY out[256]);

  // Registers textures, fills the tables, binds viewport 0 to the surface
  // (the whole surface), and in scene mode 1 sets the static spans and the
  // background and draws the status bar once. The palette must already be
  // attached to the surface or given to the driver. Returns the first failing
  // driver result, 0 on success.
  int32_t Setup(const DriverTable& rdv, IDirectDrawSurface* surface, int width, int height, int sceneMode);

  // Draws frame number `frame` as one scene. Returns the first failing driver result.
  int32_t DrawFrame(int frame);

  // Releases the textures and the viewport.
  void Teardown();

  int polygonsLastFrame() const { return polygons_; }

 private:
  struct Vtx {
    float x, y, z, u, v;
  };
  struct Poly {
    uint32_t mode;
    int32_t value;
    const uint8_t* table;
    int layer;    // 0 farthest (drawn first in scene mode 0)
    float depth;  // within a layer
    int n;
    Vtx v[8];
  };

  void MakeTextures();
  void Collect(int frame);
  void AddQuad3D(uint32_t mode, int32_t value, const uint8_t* table, int layer, const float p[4][3],
                 const float uv[4][2], bool twoSided);
  void AddPoly(Poly p, bool twoSided);
  int32_t Submit(const Poly& p);
  int32_t DrawStatusBar();
  int32_t DrawOverlayLines(int frame);

  DriverTable rdv_{};
  IDirectDrawSurface* surface_ = nullptr;
  int width_ = 0, height_ = 0, sceneMode_ = 0;
  int32_t viewport_ = -1;
  int barTop_ = 0;
  std::vector<Poly> polys_;
  int polygons_ = 0;
  PALETTEENTRY palette_[256] = {};  // the client's palette, for vertex colours

  enum { kChecker, kBrick, kFence, kGlass, kRings, kTextureCount };
  std::vector<uint8_t> texels_[kTextureCount];
  int32_t tex_[kTextureCount] = {-1, -1, -1, -1, -1};
  std::vector<uint8_t> halfTable_ = std::vector<uint8_t>(kRdvTranslucencyTableSize);
  std::vector<uint8_t> shadeTable_ = std::vector<uint8_t>(kRdvTranslucencyTableSize);
};

}  // namespace renderclient
