// The render client's scene as draw calls of the Direct3D device's rasterizer
// core: the scene is run once through a recording driver table, each polygon
// becoming a fan of transformed-and-lit triangles under the state a Direct3D
// driver would give it (perspective-correct texturing, textures through their
// palette, colour keys for keyed textures, alpha blending at half strength for
// translucent ones), each line a line. Replaying a frame then costs only the
// core's own work.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raster.h"

namespace d3dbench {

using velmor::d3d::raster::Rasterizer;
using velmor::d3d::raster::RasterState;
using velmor::d3d::raster::Texture;
using velmor::d3d::raster::TLVertex;

struct DrawCommand {
  bool lines = false;            // pairs of vertices; else triples
  int state = 0;                 // index into the recording's states
  std::vector<TLVertex> vertices;
};

class SceneRecording {
 public:
  // Records `frames` frames of the scene (scene mode 0) at width x height.
  bool Record(int width, int height, int frames);

  int Frames() const { return int(frames_.size()); }
  // Draws frame `frame` into the rasterizer's target.
  void Replay(Rasterizer& r, int frame) const;
  // Textured triangles of a frame.
  int TexturedTriangles(int frame) const;

  // Used by the recording driver table.
  struct Internals;

 private:
  std::vector<std::vector<DrawCommand>> frames_;
  std::vector<RasterState> states_;
  std::vector<std::unique_ptr<Texture>> textures_;
  std::vector<std::vector<uint8_t>> texels_;
};

}  // namespace d3dbench
