// The platform's Direct3D device as a hostile client would drive it: execute
// buffers of any bytes with any execute data, DrawPrimitive of any primitive
// type over any vertices (NaN, infinities and far corners included), any
// render state with any value, texture handles old and new, and viewports of
// any rectangle, on two render targets (5-6-5 with a z-buffer, 5-5-5 without).
// No read may leave a buffer, a texture or the client's vertices, no write a
// target; Execute answers as documented.
#include <algorithm>
#include <cstring>
#include <vector>

#include "d3d.h"
#include "fuzz_support.h"

namespace {

// Turns each input into at most 64 steps, each of which picks one of two render targets and
// executes a buffer, draws primitives, sets a render state or sets a viewport. TheWorld builds the
// devices, targets and textures on the first input and keeps them for the run, so states and
// viewports set by one input are still in force for the next. Set-up calls must succeed, whereas
// most calls made by the steps may be refused and their results are ignored; Execute alone checks
// for the permitted answers.
struct Target {
  LPDIRECTDRAWSURFACE surface = nullptr, depth = nullptr;
  IDirect3DDevice* device = nullptr;
  IDirect3DDevice2* device2 = nullptr;
  IDirect3DViewport2* viewport = nullptr;
  IDirect3DExecuteBuffer* buffer = nullptr;
};

// The texture handles come from the first target's device, yet SetState offers them to both
// targets.
struct World {
  IDirectDraw* dd = nullptr;
  IDirect3D2* d3d = nullptr;
  Target targets[2];
  DWORD handles[3] = {};
};

// Both the size each execute buffer is created with and the cap on what Execute writes into it.
constexpr DWORD kBufferSize = 4096;

// A null format leaves DDSD_PIXELFORMAT unset, as for the z-buffer, which is described by its bit
// depth instead.
LPDIRECTDRAWSURFACE Surface(IDirectDraw* dd, DWORD w, DWORD h, DWORD caps, const DDPIXELFORMAT* format) {
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (format != nullptr ? DDSD_PIXELFORMAT : 0);
  d.dwWidth = w;
  d.dwHeight = h;
  d.ddsCaps.dwCaps = caps;
  if (format != nullptr) d.ddpfPixelFormat = *format;
  if ((caps & DDSCAPS_ZBUFFER) != 0) {
    d.dwFlags |= DDSD_ZBUFFERBITDEPTH;
    d.dwZBufferBitDepth = 16;
  }
  LPDIRECTDRAWSURFACE s = nullptr;
  FUZZ_CHECK(dd->CreateSurface(&d, &s, nullptr) == DD_OK);
  return s;
}

DDPIXELFORMAT Rgb16(DWORD r, DWORD g, DWORD b) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = 16;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  return f;
}

// Needs the first target's device, so it can run only after the loop in TheWorld that creates the
// devices.
DWORD HandleOf(World& w, LPDIRECTDRAWSURFACE s) {
  IDirect3DTexture* t = nullptr;
  FUZZ_CHECK(s->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(&t)) == D3D_OK);
  DWORD h = 0;
  FUZZ_CHECK(t->GetHandle(w.targets[0].device, &h) == D3D_OK);
  return h;  // the texture interface is kept for the whole run
}

World& TheWorld() {
  static World* w = [] {
    auto* world = new World;
    FUZZ_CHECK(DirectDrawCreate(nullptr, &world->dd, nullptr) == DD_OK);
    FUZZ_CHECK(world->dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL) == DD_OK);
    FUZZ_CHECK(world->dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&world->d3d)) == D3D_OK);
    const DDPIXELFORMAT formats[2] = {Rgb16(0xF800, 0x07E0, 0x001F), Rgb16(0x7C00, 0x03E0, 0x001F)};
    // The second target is odd on purpose of coverage: 17 pixels of 16 bits make 34 bytes, not a
    // multiple of four, so its pitch can differ from its row length.
    const DWORD sizes[2][2] = {{32, 24}, {17, 13}};
    for (int i = 0; i < 2; ++i) {
      Target& t = world->targets[i];
      t.surface = Surface(world->dd, sizes[i][0], sizes[i][1], DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY, &formats[i]);
      if (i == 0) {
        t.depth = Surface(world->dd, sizes[i][0], sizes[i][1], DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, nullptr);
        // The z-buffer has the target's size and must be attached before CreateDevice, since the
        // device takes up the depth surface it finds on its target.
        FUZZ_CHECK(t.surface->AddAttachedSurface(t.depth) == DD_OK);
      }
      FUZZ_CHECK(world->d3d->CreateDevice(IID_IDirect3DHALDevice, t.surface, &t.device2) == D3D_OK);
      FUZZ_CHECK(t.device2->QueryInterface(IID_IDirect3DDevice, reinterpret_cast<void**>(&t.device)) == D3D_OK);
      FUZZ_CHECK(world->d3d->CreateViewport(&t.viewport, nullptr) == D3D_OK);
      FUZZ_CHECK(t.device2->AddViewport(t.viewport) == D3D_OK);
      // A viewport can be made current only once it has been added to the device.
      FUZZ_CHECK(t.device2->SetCurrentViewport(t.viewport) == D3D_OK);
      D3DEXECUTEBUFFERDESC desc{};
      desc.dwSize = sizeof desc;
      desc.dwFlags = D3DDEB_BUFSIZE;
      desc.dwBufferSize = kBufferSize;
      FUZZ_CHECK(t.device->CreateExecuteBuffer(&desc, &t.buffer, nullptr) == D3D_OK);
    }
    // Textures: palette-indexed with a palette and a key, 5-6-5, 4-4-4-4 of an odd size.
    PALETTEENTRY entries[256];
    // The casts wrap at 256, so entry 40 has red 280 - 256 = 24. The multipliers are odd, so each
    // channel takes every byte value once.
    for (int i = 0; i < 256; ++i) entries[i] = {BYTE(i * 7), BYTE(i * 13), BYTE(i * 29), 0};
    IDirectDrawPalette* palette = nullptr;
    FUZZ_CHECK(world->dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr) == DD_OK);
    DDPIXELFORMAT indexed{};
    indexed.dwSize = sizeof indexed;
    indexed.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    indexed.dwRGBBitCount = 8;
    DDPIXELFORMAT argb4444 = Rgb16(0x0F00, 0x00F0, 0x000F);
    argb4444.dwFlags |= DDPF_ALPHAPIXELS;
    argb4444.dwRGBAlphaBitMask = 0xF000;
    LPDIRECTDRAWSURFACE textures[3] = {
        Surface(world->dd, 8, 8, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, &indexed),
        Surface(world->dd, 16, 4, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, &formats[0]),
        Surface(world->dd, 5, 3, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, &argb4444)};
    FUZZ_CHECK(textures[0]->SetPalette(palette) == DD_OK);
    // A range of palette indices, 3 to 9. The fill below reaches it: byte 7 is 7 * 37 = 259,
    // stored as 3.
    DDCOLORKEY key{3, 9};
    FUZZ_CHECK(textures[0]->SetColorKey(DDCKEY_SRCBLT | DDCKEY_COLORSPACE, &key) == DD_OK);
    for (int i = 0; i < 3; ++i) {
      DDSURFACEDESC d{};
      d.dwSize = sizeof d;
      FUZZ_CHECK(textures[i]->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) == DD_OK);
      // Goes by the pitch that Lock reports, so padding at the end of a row is filled too.
      for (LONG b = 0; b < d.lPitch * LONG(d.dwHeight); ++b) static_cast<uint8_t*>(d.lpSurface)[b] = uint8_t(b * 37);
      textures[i]->Unlock(nullptr);
      world->handles[i] = HandleOf(*world, textures[i]);
    }
    return world;
  }();
  return *w;
}

void Execute(Target& t, fuzz::Input& in) {
  D3DEXECUTEBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  if (t.buffer->Lock(&desc) != D3D_OK) return;
  auto* memory = static_cast<uint8_t*>(desc.lpData);
  // Up to 255 vertices of 32 bytes, 8160 in all, which is more than the buffer holds; the copy
  // below is therefore capped at kBufferSize.
  const size_t vertexBytes = size_t(in.U8()) * sizeof(D3DTLVERTEX);
  const size_t instrBytes = in.U16() % (kBufferSize + 1);
  // Clears what an earlier step left, so a short input is followed by zeros and not by old
  // instructions.
  std::memset(memory, 0, kBufferSize);
  const size_t taken = in.Bytes(memory, std::min<size_t>(vertexBytes + instrBytes, kBufferSize));
  FUZZ_CHECK(t.buffer->Unlock() == D3D_OK);
  // Mostly execute data that describes what was written; sometimes any.
  D3DEXECUTEDATA data{};
  data.dwSize = sizeof data;
  if ((in.U8() & 3) != 0) {
    // Uses what was really copied. With 64 vertex bytes asked for and 100 taken, this gives 2
    // vertices, offset 64 and length 36; with only 50 taken, 1 vertex, offset 50 and length 0. The
    // offset never exceeds taken, so the length can't wrap.
    data.dwVertexCount = DWORD(std::min(vertexBytes, taken) / sizeof(D3DTLVERTEX));
    data.dwInstructionOffset = DWORD(std::min(vertexBytes, taken));
    data.dwInstructionLength = DWORD(taken - data.dwInstructionOffset);
  } else {
    data.dwVertexOffset = in.U32();
    data.dwVertexCount = in.U32();
    data.dwInstructionOffset = in.U32();
    data.dwInstructionLength = in.U32();
  }
  const HRESULT set = t.buffer->SetExecuteData(&data);
  FUZZ_CHECK(set == D3D_OK || set == DDERR_INVALIDPARAMS);
  IDirect3DViewport* viewport = t.viewport;
  // Runs even when SetExecuteData refused the data.
  const HRESULT hr = t.device->Execute(t.buffer, viewport, in.U8() & 3);
  FUZZ_CHECK(hr == D3D_OK || hr == D3DERR_EXECUTE_FAILED || hr == DDERR_INVALIDPARAMS);
}

void DrawPrimitive(Target& t, fuzz::Input& in) {
  // Values 0 to 7 include 0 and 7, which lie outside the defined primitive types.
  const auto type = D3DPRIMITIVETYPE(in.U8() % 8);
  const auto vertexType = D3DVERTEXTYPE((in.U8() & 7) == 0 ? 1 : 3);
  const DWORD count = in.U8() % 40;
  // Holds exactly count vertices, so a read past the last one leaves the allocation. They start
  // zeroed, which covers an input that runs short.
  std::vector<D3DTLVERTEX> vertices(count);
  in.Bytes(vertices.data(), vertices.size() * sizeof(D3DTLVERTEX));
  const DWORD flags = (in.U8() & 15) == 0 ? in.U32() : D3DDP_WAIT | D3DDP_DONOTCLIP;
  // One draw in eight is made outside a scene.
  const bool scene = (in.U8() & 7) != 0;
  if (scene) t.device2->BeginScene();
  t.device2->DrawPrimitive(type, vertexType, count > 0 ? vertices.data() : nullptr, count, flags);
  if (scene) t.device2->EndScene();
}

void SetState(World& w, Target& t, fuzz::Input& in) {
  const auto state = D3DRENDERSTATETYPE(in.U8() % 100);
  DWORD value = in.U32();
  // Three values in four become a real handle: 5 has low bits set and 5 % 3 = 2, so it gives
  // handles[2]. The rest stay arbitrary, to try stale or invented handles.
  if (state == D3DRENDERSTATE_TEXTUREHANDLE && (value & 3) != 0) value = w.handles[value % 3];
  if ((in.U8() & 1) != 0) {
    value %= 16;  // small values hit the enumerations' ranges
    // The reduction above would have spoiled a handle already chosen, so one is picked again.
    if (state == D3DRENDERSTATE_TEXTUREHANDLE) value = w.handles[value % 3];
  }
  t.device2->SetRenderState(state, value);
}

void SetViewport(Target& t, fuzz::Input& in) {
  D3DVIEWPORT2 v{};
  v.dwSize = sizeof v;
  const bool any = (in.U8() & 7) == 0;
  // Usually 0 to 39, enough for empty rectangles and for ones that pass the edges of a 32 by 24
  // target; one time in eight, any 32-bit value.
  v.dwX = any ? in.U32() : in.U8() % 40;
  v.dwY = any ? in.U32() : in.U8() % 40;
  v.dwWidth = any ? in.U32() : in.U8() % 40;
  v.dwHeight = any ? in.U32() : in.U8() % 40;
  v.dvMinZ = in.Float();
  v.dvMaxZ = in.Float();
  t.viewport->SetViewport2(&v);
  if ((in.U8() & 3) == 0) {
    // Coordinates run from -100 to 65435 and aren't sorted, so the rectangle may be inverted or
    // wholly off the target. Braces fix the order in which the four reads use up the input.
    D3DRECT r{LONG(in.U16()) - 100, LONG(in.U16()) - 100, LONG(in.U16()) - 100, LONG(in.U16()) - 100};
    t.viewport->Clear(1, &r, in.U8() & 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  fuzz::Input in(data, size);
  // Empty is tested only between steps, so a step begun on the last byte still runs to its end.
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    Target& t = w.targets[in.U8() & 1];
    switch (in.U8() % 4) {
      case 0: Execute(t, in); break;
      case 1: DrawPrimitive(t, in); break;
      case 2: SetState(w, t, in); break;
      default: SetViewport(t, in); break;
    }
  }
  return 0;
}
