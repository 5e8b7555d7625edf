// Runs the render client's scene through a driver table that records draw
// calls for the rasterizer core instead of drawing (see scene_recording.h).
#include "scene_recording.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "scene.h"

namespace d3dbench {

using velmor::d3d::raster::BlendFactor;
using velmor::d3d::raster::Cull;
using velmor::d3d::raster::TexelFormat;

// Turns the driver calls of one scene run into stored draw commands and plays them back on a
// rasterizer. Record installs a driver table whose functions reach the Internals through g_rec;
// StartDrawPoly, AddVertex and EndDrawPoly gather one polygon and append it as a command to the
// current frame. Textures and states build up in the SceneRecording, so commands refer to states
// by index and states point at textures. Replay then needs neither the scene nor the table, only a
// frame that Record has filled.
struct SceneRecording::Internals {
  SceneRecording* out = nullptr;
  PALETTEENTRY palette[256];
  uint8_t transparent = 0;
  std::map<std::tuple<int, bool, bool>, int> stateIds;  // (texture, keyed, blended)
  // Record points this at the next frame before each DrawFrame; the draw functions append through
  // it, so they may run only after that.
  std::vector<DrawCommand>* frame = nullptr;
  uint32_t mode = 0;
  // A texture index for textured polygons, otherwise a palette index.
  int32_t value = 0;
  std::vector<TLVertex> poly;

  // Packs a palette entry as ARGB: entry (16, 32, 48) with alpha 255 gives 0xFF102030. The mask
  // wraps the index, so 300 reads entry 44.
  uint32_t Colour(int index, uint32_t alpha) const {
    const PALETTEENTRY& e = palette[index & 0xFF];
    return (alpha << 24) | (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
  }

  const Texture& TextureAt(int i) const { return *out->textures_[size_t(i)]; }

  int AddTexture(const TextureDesc& d) {
    // The texels are copied, so the caller's map may go away. When the outer vector grows, the
    // inner ones are moved and keep their buffers, so the pointer taken below stays valid.
    out->texels_.emplace_back(d.map, d.map + size_t(d.width) * d.height);
    auto t = std::make_unique<Texture>();
    t->texels = out->texels_.back().data();
    t->width = t->pitch = d.width;
    t->height = d.height;
    t->format = TexelFormat::kPalette8;
    t->keyed = d.transparent != 0;
    // The key is a range of one index, taken as it stands now: a later SetTransparentColor doesn't
    // change textures already made.
    t->keyLow = t->keyHigh = transparent;
    uint8_t rgbx[256][4];
    for (int i = 0; i < 256; ++i)
      rgbx[i][0] = palette[i].peRed, rgbx[i][1] = palette[i].peGreen, rgbx[i][2] = palette[i].peBlue, rgbx[i][3] = 0;
    t->SetPalette(rgbx);
    // Held by pointer, so the addresses stored in states survive growth of this vector.
    out->textures_.push_back(std::move(t));
    return int(out->textures_.size()) - 1;
  }

  // Returns one shared index per distinct combination, adding a state on first use. Texture -1
  // means untextured.
  int StateFor(int texture, bool keyed, bool blended) {
    const auto key = std::make_tuple(texture, keyed, blended);
    auto it = stateIds.find(key);
    if (it != stateIds.end()) return it->second;
    RasterState s;
    s.cull = Cull::kNone;  // as a Direct3D driver sets it; the scene sends visible faces only
    s.perspective = true;
    s.texture = texture >= 0 ? out->textures_[size_t(texture)].get() : nullptr;
    s.colorKey = keyed;
    s.blend = blended;
    s.srcBlend = BlendFactor::kSrcAlpha;
    s.destBlend = BlendFactor::kInvSrcAlpha;
    out->states_.push_back(s);
    const int id = int(out->states_.size()) - 1;
    stateIds[key] = id;
    return id;
  }
};

namespace {

// The table's functions take no context argument, so they find the recording here. It is set only
// while Record runs, which allows one recording at a time.
SceneRecording::Internals* g_rec = nullptr;

int32_t Ok() { return RDV_OK; }

int32_t CreateTexture(const TextureDesc* d, int32_t* index) {
  *index = g_rec->AddTexture(*d);
  return RDV_OK;
}

int32_t StartDrawPoly(uint32_t mode, int32_t value, float, float, float, const uint8_t*) {
  g_rec->mode = mode;
  g_rec->value = value;
  g_rec->poly.clear();
  return RDV_OK;
}

int32_t AddVertex(float x, float y, float z, float u, float v, uint32_t, uint32_t) {
  SceneRecording::Internals& r = *g_rec;
  const uint32_t kind = r.mode & RDV_MODE_KIND;
  const bool translucent = (r.mode & RDV_MODE_TRANSPARENCY) == RDV_MODE_TRANSLUCENT;
  uint32_t colour = 0xFFFFFFFFu;
  float tu = 0, tv = 0;
  if (kind == RDV_KIND_TEXTURED) {
    const Texture& t = r.TextureAt(r.value);
    // Texel coordinates become fractions of the texture: u = 32 on a 64-wide texture gives 0.5.
    tu = u / float(t.width);
    tv = v / float(t.height);
    // White leaves the texel colours to the texture; alpha 0x80 is 128 of 255, about half.
    if (translucent) colour = 0x80FFFFFFu;
  } else {
    colour = r.Colour(r.value, translucent ? 140 : 255);
  }
  // Depth is z / 16 capped at 1, so z = 8 gives 0.5 and anything from 16 on gives 1. The
  // reciprocal of z serves perspective correction.
  r.poly.push_back(TLVertex{x, y, std::min(z / 16.0f, 1.0f), 1.0f / z, colour, 0xFF000000u, tu, tv});
  return RDV_OK;
}

int32_t EndDrawPoly() {
  SceneRecording::Internals& r = *g_rec;
  const uint32_t kind = r.mode & RDV_MODE_KIND;
  const bool translucent = (r.mode & RDV_MODE_TRANSPARENCY) == RDV_MODE_TRANSLUCENT;
  const bool textured = kind == RDV_KIND_TEXTURED;
  const int texture = textured ? r.value : -1;
  // The texture is looked up only for textured polygons, since the value is otherwise a colour.
  const bool keyed = textured && r.TextureAt(texture).keyed;
  DrawCommand c;
  c.state = r.StateFor(texture, keyed, translucent);
  const size_t n = r.poly.size();
  if (kind == RDV_KIND_OUTLINE) {
    c.lines = true;
    // The modulo closes the outline: four vertices give 0-1, 1-2, 2-3 and 3-0.
    for (size_t i = 0; i < n; ++i) c.vertices.insert(c.vertices.end(), {r.poly[i], r.poly[(i + 1) % n]});
  } else {
    // A fan around vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4). Fewer than three
    // leave the command empty.
    for (size_t i = 1; i + 1 < n; ++i) c.vertices.insert(c.vertices.end(), {r.poly[0], r.poly[i], r.poly[i + 1]});
  }
  r.frame->push_back(std::move(c));
  return RDV_OK;
}

int32_t DrawLine(float x0, float y0, float x1, float y1, int32_t colour) {
  SceneRecording::Internals& r = *g_rec;
  DrawCommand c;
  c.lines = true;
  c.state = r.StateFor(-1, false, false);
  const uint32_t argb = r.Colour(colour, 255);
  // Both ends get depth 0 and reciprocal 1, as the call carries no z.
  c.vertices = {TLVertex{x0, y0, 0, 1, argb, 0xFF000000u, 0, 0}, TLVertex{x1, y1, 0, 1, argb, 0xFF000000u, 0, 0}};
  r.frame->push_back(std::move(c));
  return RDV_OK;
}

renderclient::DriverTable RecordingTable() {
  renderclient::DriverTable t{};
  t.Initialize = [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE) { return int32_t(RDV_OK); };
  for (RdvVoidFn* f : {&t.Release, &t.GetCaps, &t.GetDisplayModeList, &t.SetDisplayMode, &t.RestoreDisplayMode,
                       &t.CreatePalette, &t.GetPalette, &t.ReleasePalette, &t.CreateSurface, &t.GetSurface,
                       &t.SetSurface, &t.ReleaseSurface, &t.GetViewport, &t.GetRenderState, &t.EndScene,
                       &t.DrawMesh, &t.UsingHardware, &t.ClearTextures})
    *f = Ok;
  t.EndDrawPoly = EndDrawPoly;
  t.SetPalette = [](LPDIRECTDRAWPALETTE) { return int32_t(RDV_OK); };
  t.CreateTexture = CreateTexture;
  t.GetTexture = [](int32_t, TextureEntry*) { return int32_t(RDV_OK); };
  t.SetTexture = [](int32_t, LPDIRECTDRAWSURFACE) { return int32_t(RDV_OK); };
  t.ReleaseTexture = t.ReleaseViewport = t.ClearStaticSpans = t.DisableBackground = [](int32_t) {
    return int32_t(RDV_OK);
  };
  t.SetTransparentColor = [](int32_t i) {
    g_rec->transparent = uint8_t(i);
    return int32_t(RDV_OK);
  };
  t.CreateViewport = [](int32_t* i) {
    *i = 0;
    return int32_t(RDV_OK);
  };
  t.SetViewport = [](int32_t, LPDIRECTDRAWSURFACE, const ViewportDesc*) { return int32_t(RDV_OK); };
  t.BeginScene = [](int32_t, int32_t) { return int32_t(RDV_OK); };
  t.SetRenderState = [](uint32_t, uint32_t) { return int32_t(RDV_OK); };
  t.StartDrawPoly = StartDrawPoly;
  t.AddVertex = AddVertex;
  t.SetRenderMask = [](uint32_t) { return int32_t(RDV_OK); };
  t.GetRenderMask = [](int16_t*) { return int32_t(RDV_OK); };
  t.AddStaticSpan = [](int32_t, int32_t, int32_t, int32_t) { return int32_t(RDV_OK); };
  t.DrawLine = DrawLine;
  t.FillTranslucencyTable = [](uint8_t*, float) { return int32_t(RDV_OK); };
  t.SetBackground = [](int32_t, int32_t) { return int32_t(RDV_OK); };
  return t;
}

}  // namespace

bool SceneRecording::Record(int width, int height, int frames) {
  Internals in;
  in.out = this;
  renderclient::Scene::BuildPalette(in.palette);
  g_rec = &in;
  // Sized before recording starts, so the pointers taken to single frames stay valid.
  frames_.assign(size_t(frames), {});
  renderclient::Scene scene;
  bool ok = scene.Setup(RecordingTable(), nullptr, width, height, 0) == RDV_OK;
  // Stops at the first failure; the frames after it stay empty.
  for (int f = 0; ok && f < frames; ++f) {
    in.frame = &frames_[size_t(f)];
    ok = scene.DrawFrame(f) == RDV_OK;
  }
  // Runs even after a failed set-up, and before g_rec is cleared, so table calls made from it
  // still find the recording.
  scene.Teardown();
  g_rec = nullptr;
  return ok;
}

void SceneRecording::Replay(Rasterizer& r, int frame) const {
  // No state has index -1, so the first command always sets its state; after that, only a change
  // does.
  int current = -1;
  for (const DrawCommand& c : frames_[size_t(frame)]) {
    if (c.state != current) {
      r.SetState(states_[size_t(c.state)]);
      current = c.state;
    }
    const TLVertex* v = c.vertices.data();
    if (c.lines) {
      for (size_t i = 0; i + 1 < c.vertices.size(); i += 2) r.DrawLine(v[i], v[i + 1]);
    } else {
      for (size_t i = 0; i + 2 < c.vertices.size(); i += 3) r.DrawTriangle(v[i], v[i + 1], v[i + 2]);
    }
  }
}

// Counts from the stored triples: a textured five-sided polygon holds nine vertices and adds
// three.
int SceneRecording::TexturedTriangles(int frame) const {
  int n = 0;
  for (const DrawCommand& c : frames_[size_t(frame)])
    if (!c.lines && states_[size_t(c.state)].texture != nullptr) n += int(c.vertices.size() / 3);
  return n;
}

}  // namespace d3dbench
