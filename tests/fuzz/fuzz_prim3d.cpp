// The DrawPrimitive driver through its exports, as a careless or hostile
// client would call them, on the recording fake device: any order, indices,
// render modes, masks and states, vertices (NaN and infinities included),
// viewports of any rectangle, textures of odd sizes. Every polygon must reach
// the device in pieces the driver's vertex array holds, with no finite vertex
// outside the scene's clip rectangle; no write may land outside a texture
// surface, and RDV_Release must give back every object.
#include <cmath>
#include <memory>
#include <vector>

#include "d3d_internal.h"
#include "dp_internal.h"
#include "fake_d3d.h"
#include "fuzz_support.h"
#include "rdv.h"

namespace {

using faked3d::FakeWorld;
using faked3d::Primitive;

constexpr int kMaxTextures = 8;

struct Client {
  FakeWorld world;
  std::vector<std::unique_ptr<uint8_t[]>> maps;  // the texel maps handed to the driver, kept to the end
  bool sceneOpen = false;                        // the device's BeginScene would refuse a second one (fatal)
  size_t checked = 0;                            // device calls already checked
};

float Coordinate(fuzz::Input& in) {
  if ((in.U8() & 7) == 0) return in.Float();
  return static_cast<float>(static_cast<int16_t>(in.U16())) / 64.0f;
}

int32_t Size(fuzz::Input& in) {
  const uint8_t v = in.U8();
  if (v < 200) return 1 + v % 64;
  static const int32_t kOdd[] = {0, -1, 255, 256, 300, 512, 1000, INT32_MIN};
  return kOdd[v % 8];
}

void CreateTexture(Client& c, fuzz::Input& in) {
  TextureDesc desc{Size(in), Size(in), in.U8() % 2, nullptr};
  if (desc.width > 0 && desc.height > 0 && int64_t{desc.width} * desc.height > (1 << 18)) return;
  const size_t bytes = desc.width > 0 && desc.height > 0 ? size_t(desc.width) * size_t(desc.height) : 1;
  c.maps.push_back(std::make_unique<uint8_t[]>(bytes));
  for (size_t i = 0; i < bytes; ++i) c.maps.back()[i] = static_cast<uint8_t>(i * 7);
  desc.map = c.maps.back().get();
  int32_t index = -1;
  if (c.maps.size() <= kMaxTextures) RDV_CreateTexture(&desc, &index);
}

void SetViewport(Client& c, fuzz::Input& in) {
  RECT rect;
  rect.left = in.Range(-40, 120);
  rect.top = in.Range(-40, 120);
  rect.right = in.Range(-40, 120);
  rect.bottom = in.Range(-40, 120);
  ViewportDesc desc{(in.U8() & 1) != 0 ? &rect : nullptr, in.Float(), in.Float()};
  RDV_SetViewport(in.Range(-1, 3), c.world.render.get(), &desc);
}

void Polygon(fuzz::Input& in) {
  const uint32_t mode = in.U16();
  const int32_t value = in.Range(-2, kMaxTextures + 2);
  RDV_StartDrawPoly(mode, value, 0, 0, 1, nullptr);
  const int count = in.Range(0, 24);
  for (int i = 0; i < count; ++i) {
    const float x = Coordinate(in), y = Coordinate(in);
    const float z = (in.U8() & 3) == 0 ? in.Float() : 0.5f + static_cast<float>(in.U8()) / 64.0f;
    RDV_AddVertex(x, y, z, Coordinate(in), Coordinate(in), in.U32(), in.U32());
  }
  if ((in.U8() & 15) != 0) RDV_EndDrawPoly();
}

// What reached the device since the last check.
void CheckDrawn(Client& c) {
  const std::vector<faked3d::DeviceCall>& calls = c.world.device2.calls;
  const d3d::ClipRect& r = d3d::g_Scene.clip;
  for (; c.checked < calls.size(); ++c.checked) {
    if (!calls[c.checked].draw) continue;
    const Primitive& p = *calls[c.checked].draw;
    FUZZ_CHECK(p.vertexType == D3DVT_TLVERTEX && p.flags == (D3DDP_WAIT | D3DDP_DONOTCLIP));
    FUZZ_CHECK(p.type == D3DPT_TRIANGLEFAN || p.type == D3DPT_LINESTRIP);
    FUZZ_CHECK(!p.vertices.empty() && p.vertices.size() <= size_t(d3d::kMaxPrimitiveVertices));
    FUZZ_CHECK(p.type != D3DPT_TRIANGLEFAN || p.vertices.size() >= 3);
    for (const D3DTLVERTEX& v : p.vertices) {
      FUZZ_CHECK(!std::isfinite(v.sx) || (v.sx >= r.left && v.sx <= r.right));
      FUZZ_CHECK(!std::isfinite(v.sy) || (v.sy >= r.top && v.sy <= r.bottom));
    }
  }
}

void Call(Client& c, fuzz::Input& in) {
  switch (in.U8() % 16) {
    case 0:
    case 1: Polygon(in); break;
    case 2: CreateTexture(c, in); break;
    case 3: RDV_ReleaseTexture(in.Range(-2, kMaxTextures + 2)); break;
    case 4: {
      int32_t index = -1;
      RDV_CreateViewport(&index);
      break;
    }
    case 5: SetViewport(c, in); break;
    case 6: RDV_ReleaseViewport(in.Range(-1, 3)); break;
    case 7: {
      const int32_t index = in.Range(-1, 3), mode = in.Range(-1, 1);
      if (!c.sceneOpen && RDV_BeginScene(index, mode) == RDV_OK) c.sceneOpen = true;
      break;
    }
    case 8:
      RDV_EndScene();
      c.sceneOpen = false;
      break;
    case 9: RDV_SetRenderMask(in.U32()); break;
    case 10: {
      const uint32_t state = in.U8() % 14;
      RDV_SetRenderState(state, in.U32());
      break;
    }
    case 11: RDV_SetTransparentColor(in.Range(-2, 257)); break;
    case 12: RDV_AddVertex(Coordinate(in), Coordinate(in), in.Float(), in.Float(), in.Float(), 0, 0); break;
    case 13: RDV_EndDrawPoly(); break;
    case 14: RDV_ClearTextures(); break;
    case 15:
      // Starting again: the client closes its scene first, as it must.
      RDV_EndScene();
      c.sceneOpen = false;
      RDV_Initialize(&c.world.dd, c.world.render.get());
      RDV_SetPalette(&c.world.palette);
      break;
  }
  CheckDrawn(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Client c;
  c.world.logCalls = true;
  c.world.MakeRenderSurface(fakedd::SurfaceFormat::Rgb565(96, 80));
  for (int i = 0; i < 256; ++i) c.world.palette.entries[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
  FUZZ_CHECK(RDV_Initialize(&c.world.dd, c.world.render.get()) == RDV_OK);
  FUZZ_CHECK(RDV_SetPalette(&c.world.palette) == RDV_OK);
  while (!in.Empty()) Call(c, in);
  RDV_EndScene();
  RDV_Release();
  for (const auto& s : c.world.surfaces) FUZZ_CHECK(s->GuardsIntact());
  FUZZ_CHECK(c.world.Unreleased().empty());
  return 0;
}
