// The software driver through its 41 exports, as a careless or hostile
// client would call them: any order, any indices, render modes, masks,
// vertices (NaN and infinities included), lines, static spans, viewports of
// any rectangle over surfaces of any small size and pitch, and textures the
// client frees as soon as the driver has let go of them. No write may land
// outside a surface, and no read may reach memory the client has freed.
#include <array>
#include <memory>
#include <vector>

#include "fake_ddraw.h"
#include "fuzz_support.h"
#include "rdv.h"

namespace {

using fakedd::FakePalette;
using fakedd::FakeSurface;

constexpr int kSurfaces = 2;
constexpr int kMaxTextures = 8;

// A translucency table of the client's: every blend some other index.
const uint8_t* TheTable() {
  static uint8_t* table = [] {
    auto* t = new uint8_t[kRdvTranslucencyTableSize];
    for (int i = 0; i < kRdvTranslucencyTableSize; ++i) t[i] = static_cast<uint8_t>(i * 31 >> 8);
    return t;
  }();
  return table;
}

// The client's side of one input: its surfaces, palette, translucency table
// and the texel maps it has handed to the driver.
struct Client {
  std::array<std::unique_ptr<FakeSurface>, kSurfaces> surfaces;
  FakePalette palette;
  const uint8_t* table = TheTable();
  // Texel maps by the driver's slot. A released slot's map stays alive
  // while a scene is open, as the driver's contract asks (its deferred
  // polygons are drawn when the scene ends), and is freed at once after.
  std::vector<std::pair<int32_t, std::unique_ptr<uint8_t[]>>> maps;
  std::vector<std::unique_ptr<uint8_t[]>> released;
  bool sceneOpen = false;

  void FreeMap(int32_t slot) {
    for (auto it = maps.begin(); it != maps.end(); ++it) {
      if (it->first == slot) {
        released.push_back(std::move(it->second));
        maps.erase(it);
        break;
      }
    }
    if (!sceneOpen) released.clear();
  }
  void FreeAllMaps() {
    while (!maps.empty()) FreeMap(maps.front().first);
  }
  void SceneEnded() {
    sceneOpen = false;
    released.clear();
  }
  void CheckSurfaces() const {
    for (const auto& s : surfaces) FUZZ_CHECK(s->GuardsIntact());
  }
};

// Coordinates: mostly within a few screens of the surface, sometimes any
// float at all.
float Coordinate(fuzz::Input& in) {
  if ((in.U8() & 7) == 0) return in.Float();
  return static_cast<float>(static_cast<int16_t>(in.U16())) / 16.0f;
}

int32_t PowerOfTwoOrNot(fuzz::Input& in) {
  const uint8_t v = in.U8();
  if (v < 200) return 1 << (v % 9);  // 1 .. 256
  static const int32_t kOdd[] = {0, -1, 3, 100, 512, 1024, 65536, INT32_MIN};
  return kOdd[v % 8];
}

void CreateTexture(Client& client, fuzz::Input& in) {
  TextureDesc desc{};
  desc.width = PowerOfTwoOrNot(in);
  desc.height = PowerOfTwoOrNot(in);
  desc.transparent = in.U8() % 3;
  // The client always hands a map as large as its description says; sizes
  // it cannot back are not asked for.
  if (desc.width > 0 && desc.height > 0 && int64_t{desc.width} * desc.height > (1 << 16)) return;
  const size_t bytes = desc.width > 0 && desc.height > 0 ? static_cast<size_t>(desc.width) * desc.height : 1;
  auto map = std::make_unique<uint8_t[]>(bytes);
  const uint8_t seed = in.U8(), step = in.U8();
  for (size_t i = 0; i < bytes; ++i) map[i] = static_cast<uint8_t>(seed + i * step);
  desc.map = map.get();
  int32_t index = -1;
  if (client.maps.size() < kMaxTextures && RDV_CreateTexture(&desc, &index) == RDV_OK) {
    FUZZ_CHECK(index >= 0 && index < kRdvTextureSlots);
    client.FreeMap(index);
    client.maps.emplace_back(index, std::move(map));
  }
}

void SetViewport(Client& client, fuzz::Input& in) {
  const int32_t index = in.Range(-1, 5);
  RECT rect;
  rect.left = in.Range(-40, 120);
  rect.top = in.Range(-40, 120);
  rect.right = in.Range(-40, 120);
  rect.bottom = in.Range(-40, 120);
  ViewportDesc desc{(in.U8() & 1) != 0 ? &rect : nullptr, in.Float(), in.Float()};
  const uint8_t which = in.U8();
  LPDIRECTDRAWSURFACE surface = which < 240 ? client.surfaces[which % kSurfaces].get() : nullptr;
  RDV_SetViewport(index, surface, which == 255 ? nullptr : &desc);
}

void Polygon(Client& client, fuzz::Input& in) {
  const uint32_t mode = in.U16() | (in.U8() == 0 ? in.U16() << 16 : 0);
  const int32_t value = (in.U8() & 1) != 0 ? in.Range(-2, kMaxTextures + 2) : in.I32();
  const uint8_t* table = (in.U8() & 3) != 0 ? client.table : nullptr;
  RDV_StartDrawPoly(mode, value, in.Float(), in.Float(), in.Float(), table);
  const int count = in.Range(0, 24);
  for (int i = 0; i < count; ++i) {
    const float x = Coordinate(in), y = Coordinate(in);
    const float z = (in.U8() & 3) == 0 ? in.Float() : 0.5f + static_cast<float>(in.U8()) / 256.0f;
    const float u = Coordinate(in), v = Coordinate(in);
    RDV_AddVertex(x, y, z, u, v, in.U32(), in.U32());
  }
  if ((in.U8() & 15) != 0) RDV_EndDrawPoly();  // sometimes left open
}

// One export call, chosen by the input.
void Call(Client& client, fuzz::Input& in) {
  switch (in.U8() % 27) {
    case 0: Polygon(client, in); break;
    case 1: Polygon(client, in); break;
    case 2: CreateTexture(client, in); break;
    case 3: {
      const int32_t index = in.Range(-2, kMaxTextures + 2);
      if (RDV_ReleaseTexture(index) == RDV_OK) client.FreeMap(index);
      break;
    }
    case 4:
      RDV_ClearTextures();
      client.FreeAllMaps();
      break;
    case 5: {
      int32_t index = -1;
      RDV_CreateViewport((in.U8() & 15) != 0 ? &index : nullptr);
      break;
    }
    case 6: SetViewport(client, in); break;
    case 7: RDV_ReleaseViewport(in.Range(-1, 5)); break;
    case 8:
      if (RDV_BeginScene(in.Range(-1, 5), in.Range(-1, 2)) == RDV_OK) client.sceneOpen = true;
      break;
    case 9:
      RDV_EndScene();
      client.SceneEnded();
      break;
    case 10: RDV_SetRenderMask(in.U32()); break;
    case 11: {
      int16_t mask = 0;
      RDV_GetRenderMask(&mask);
      break;
    }
    case 12: RDV_AddStaticSpan(in.Range(-1, 5), in.Range(-8, 120), in.Range(-8, 120), in.Range(-8, 140)); break;
    case 13: RDV_ClearStaticSpans(in.Range(-1, 5)); break;
    case 14: RDV_SetBackground(in.Range(-1, 5), in.I32()); break;
    case 15: RDV_DisableBackground(in.Range(-1, 5)); break;
    case 16: RDV_SetTransparentColor(in.Range(-2, 257)); break;
    case 17: RDV_DrawLine(Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in), in.I32()); break;
    case 18:
      // RDV_FillTranslucencyTable is left to the driver's unit tests: one
      // fill costs as much as thousands of polygons here, and its one float
      // argument has few kinds of value.
      RDV_FillTranslucencyTable(nullptr, in.Float());
      break;
    case 19: RDV_SetPalette((in.U8() & 7) != 0 ? &client.palette : nullptr); break;
    case 20: {
      TextureEntry entry{};
      RDV_GetTexture(in.Range(-2, kRdvTextureSlots + 1), &entry);
      break;
    }
    case 21: RDV_SetTexture(in.Range(-2, kMaxTextures + 2), client.surfaces[in.U8() % kSurfaces].get()); break;
    case 22: RDV_SetRenderState(in.U32(), in.U32()); break;
    case 23: {
      // The exports without arguments, every one.
      RDV_GetCaps(), RDV_GetDisplayModeList(), RDV_SetDisplayMode(), RDV_RestoreDisplayMode();
      RDV_CreatePalette(), RDV_GetPalette(), RDV_ReleasePalette(), RDV_CreateSurface(), RDV_GetSurface();
      RDV_SetSurface(), RDV_ReleaseSurface(), RDV_GetViewport(), RDV_GetRenderState(), RDV_DrawMesh();
      RDV_UsingHardware();
      break;
    }
    case 24:
      // The scene is closed and every slot let go: the client frees its maps.
      RDV_Initialize(nullptr, nullptr);
      client.SceneEnded();
      client.FreeAllMaps();
      break;
    case 25: RDV_AddVertex(Coordinate(in), Coordinate(in), in.Float(), in.Float(), in.Float(), 0, 0); break;
    case 26: RDV_EndDrawPoly(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Client client;
  for (auto& surface : client.surfaces) {
    const int width = in.Range(1, 96), height = in.Range(1, 96);
    surface = std::make_unique<FakeSurface>(width, height, width + in.Range(0, 8), 0);
  }
  RDV_Initialize(nullptr, nullptr);
  // A stray write stays in the guard bytes: checking them once at the end
  // finds it as surely as after every call.
  while (!in.Empty()) Call(client, in);
  RDV_EndScene();
  RDV_Release();
  client.CheckSurfaces();
  return 0;
}
