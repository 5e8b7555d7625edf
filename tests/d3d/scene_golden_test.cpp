// A small scene through the device: a perspective-textured floor and a
// Gouraud-shaded triangle under depth testing, a colour-keyed fence, a
// translucent pane, a fogged quad and a line. Drawn once through execute
// buffers and once through DrawPrimitive, the two pictures must be the same,
// and equal to the reference image kept in fixtures/ (VELMOR_UPDATE_GOLDEN=1
// rewrites it from this build instead).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "d3d_fixture.h"
#include "png_reader.h"
#include "png_writer.h"

namespace d3d_test {
namespace {

// The targets, the viewports and the stored reference share this size; after a change the
// reference has to be rewritten.
constexpr DWORD kSceneW = 64, kSceneH = 48;

// One draw of the scene: its states and its polygon (a fan) or line.
struct Item {
  // States stay set for the items that follow, so an item lists only what it changes. Reordering
  // or removing an item can therefore alter later ones.
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
  std::vector<D3DTLVERTEX> vertices;
  bool line = false;
};

// Both drawing paths call this with the same handles, so they receive identical vertices and
// states. The order of the items is part of the picture: the pane blends with what is already
// drawn, and the fogged quad first undoes the pane's blending and depth-write states.
std::vector<Item> Scene(D3DTEXTUREHANDLE checker, D3DTEXTUREHANDLE fence, D3DTEXTUREHANDLE glass) {
  const DWORD white = 0xFFFFFFFFu;
  std::vector<Item> items;
  // The floor: near at the bottom (1/w 1, depth 0.2), far at the horizon.
  items.push_back({{{D3DRENDERSTATE_TEXTUREHANDLE, checker}, {D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE}},
                   {TL(-20, 47.9f, white, 0, 4, 0.2f, 1.0f), TL(84, 47.9f, white, 4, 4, 0.2f, 1.0f),
                    TL(44, 20, white, 4, 0, 0.9f, 0.2f), TL(20, 20, white, 0, 0, 0.9f, 0.2f)}});
  // A shaded triangle standing in the floor: its lower part is in front.
  items.push_back({{{D3DRENDERSTATE_TEXTUREHANDLE, 0}},
                   {TL(8, 8, 0xFFFF0000u, 0, 0, 0.3f), TL(30, 44, 0xFF00FF00u, 0, 0, 0.3f),
                    TL(2, 40, 0xFF0000FFu, 0, 0, 0.95f)}});
  // The keyed fence, bilinear, in front of everything.
  items.push_back({{{D3DRENDERSTATE_TEXTUREHANDLE, fence},
                    {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR},
                    {D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_LINEAR}},
                   {TL(34, 6, white, 0, 0, 0.1f), TL(60, 10, white, 2, 0, 0.1f), TL(60, 34, white, 2, 2, 0.1f),
                    TL(34, 30, white, 0, 2, 0.1f)}});
  // A translucent pane, half alpha, that writes no depth.
  items.push_back({{{D3DRENDERSTATE_TEXTUREHANDLE, glass},
                    {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST},
                    {D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_NEAREST},
                    {D3DRENDERSTATE_ALPHABLENDENABLE, TRUE},
                    {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
                    {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA},
                    {D3DRENDERSTATE_ZWRITEENABLE, FALSE}},
                   {TL(14, 14, 0x80FFFFFFu, 0, 0, 0.05f), TL(40, 14, 0x80FFFFFFu, 1, 0, 0.05f),
                    TL(40, 36, 0x80FFFFFFu, 1, 1, 0.05f), TL(14, 36, 0x80FFFFFFu, 0, 1, 0.05f)}});
  // A fogged quad, fog thickening to the right, untextured.
  Item fog{{{D3DRENDERSTATE_ALPHABLENDENABLE, FALSE},
            {D3DRENDERSTATE_ZWRITEENABLE, TRUE},
            {D3DRENDERSTATE_TEXTUREHANDLE, 0},
            {D3DRENDERSTATE_FOGENABLE, TRUE},
            {D3DRENDERSTATE_FOGCOLOR, 0x00C0C0C0u}},
           {TL(2, 2, 0xFF2040FFu), TL(30, 2, 0xFF2040FFu), TL(30, 7, 0xFF2040FFu), TL(2, 7, 0xFF2040FFu)}};
  // Vertex fog is carried in the alpha of the specular colour, where 0 means fog colour only. Just
  // the right-hand corners 1 and 2 are set; the left ones keep the value TL gave them. This must
  // precede the push_back, which copies the item.
  fog.vertices[1].specular = fog.vertices[2].specular = 0x00000000u;
  items.push_back(fog);
  // A line over it all, without depth.
  items.push_back({{{D3DRENDERSTATE_FOGENABLE, FALSE}, {D3DRENDERSTATE_ZENABLE, FALSE}},
                   {TL(1, 46, 0xFFFFFF00u), TL(62, 12, 0xFFFF00FFu)},
                   true});
  return items;
}

// Target 0 is drawn through execute buffers and target 1 through DrawPrimitive, so neither picture
// can cover up a fault in the other. The textures are made once and shared by both.
class Golden : public World {
 protected:
  void SetUp() override {
    // The base set-up comes first because the surfaces, palette and texture handles below are made
    // from its DirectDraw object and device.
    World::SetUp();
    // Two targets of the scene's size, each with its z-buffer.
    for (int i = 0; i < 2; ++i) {
      targets[i] = Keep(Surface(kSceneW, kSceneH, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY));
      DDSURFACEDESC d{};
      d.dwSize = sizeof d;
      d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
      d.dwWidth = kSceneW;
      d.dwHeight = kSceneH;
      d.dwZBufferBitDepth = 16;
      d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
      LPDIRECTDRAWSURFACE z = nullptr;
      ASSERT_EQ(dd->CreateSurface(&d, &z, nullptr), DD_OK);
      Keep(z);
      // The z-buffer is attached before a device is created on the target, since the scene relies
      // on depth testing from its first item.
      ASSERT_EQ(targets[i]->AddAttachedSurface(z), DD_OK);
    }
    MakeTextures();
  }

  LPDIRECTDRAWSURFACE Texture(DWORD w, DWORD h, const DDPIXELFORMAT& f, const std::vector<uint8_t>& bytes) {
    LPDIRECTDRAWSURFACE s = Keep(Surface(w, h, f, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY));
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // The bytes are rows packed without gaps, so their number must be a multiple of h. The 2 x 2
    // glass has 8 bytes, 4 a row. Rows are copied singly because the surface's pitch may be wider
    // than a row.
    const size_t row = bytes.size() / h;
    for (DWORD y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, &bytes[y * row], row);
    s->Unlock(nullptr);
    return s;
  }

  D3DTEXTUREHANDLE Handle(LPDIRECTDRAWSURFACE s) {
    IDirect3DTexture* t = nullptr;
    EXPECT_EQ(s->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(&t)), D3D_OK);
    Keep(t);
    D3DTEXTUREHANDLE h = 0;
    EXPECT_EQ(t->GetHandle(device, &h), D3D_OK);
    return h;
  }

  void MakeTextures() {
    PALETTEENTRY pal[256] = {};
    pal[0] = {0, 0, 0, 0};
    pal[1] = {230, 200, 60, 0};
    pal[2] = {60, 90, 160, 0};
    pal[3] = {40, 180, 70, 0};
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, pal, &palette, nullptr), DD_OK);
    Keep(palette);
    std::vector<uint8_t> checker(64), fence(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Shifting by one groups the texels in pairs, which makes squares of 2 x 2: texels 0,0 to
        // 1,1 give 0 and take colour 2, while texel 2,0 gives 1 and takes colour 1.
        checker[y * 8 + x] = ((x >> 1) ^ (y >> 1)) & 1 ? 1 : 2;
        // The bars lie on columns and rows 0 and 4, which leaves holes of 3 x 3 texels filled with
        // index 0.
        fence[y * 8 + x] = (x % 4 == 0 || y % 4 == 0) ? 3 : 0;  // 0 is the key
      }
    LPDIRECTDRAWSURFACE c = Texture(8, 8, Indexed8(), checker), f = Texture(8, 8, Indexed8(), fence);
    ASSERT_EQ(c->SetPalette(palette), DD_OK);
    ASSERT_EQ(f->SetPalette(palette), DD_OK);
    DDCOLORKEY key{0, 0};
    ASSERT_EQ(f->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    // Glass: 2 x 2 of 5-6-5 tints.
    LPDIRECTDRAWSURFACE g = Texture(2, 2, Format565(), {0xFF, 0x07, 0xE0, 0xFF, 0x1F, 0xF8, 0xFF, 0xFF});
    // The order matches the parameters of Scene: checker, fence, glass.
    handles[0] = Handle(c);
    handles[1] = Handle(f);
    handles[2] = Handle(g);
  }

  // States common to both families at the start: culling off, z cleared.
  void Start(IDirect3DViewport* v) {
    // Clears colour and depth over the whole picture, through a viewport that ViewportFor has
    // already added to a device and sized. Each caller sets the cull mode itself.
    D3DRECT all{0, 0, LONG(kSceneW), LONG(kSceneH)};
    ASSERT_EQ(v->Clear(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), D3D_OK);
  }

  IDirect3DViewport* ViewportFor(IUnknown* dev, bool second) {
    IDirect3DViewport* v = nullptr;
    EXPECT_EQ(d3d->CreateViewport(&v, nullptr), D3D_OK);
    Keep(v);
    // The flag must match the interface that dev really points to, because the casts are
    // unchecked: true for IDirect3DDevice2, false for IDirect3DDevice.
    if (second) EXPECT_EQ(static_cast<IDirect3DDevice2*>(dev)->AddViewport(static_cast<IDirect3DViewport2*>(v)), D3D_OK);
    else EXPECT_EQ(static_cast<IDirect3DDevice*>(dev)->AddViewport(v), D3D_OK);
    D3DVIEWPORT r{};
    r.dwSize = sizeof r;
    r.dwWidth = kSceneW;
    r.dwHeight = kSceneH;
    // Together with the zeroed minimum this gives a depth range of 0 to 1, which holds the scene's
    // depths of 0.05 to 0.95.
    r.dvMaxZ = 1;
    EXPECT_EQ(v->SetViewport(&r), D3D_OK);
    return v;
  }

  // The scene through one execute buffer.
  std::vector<uint16_t> ThroughExecuteBuffers() {
    IDirect3DDevice* dev = nullptr;
    EXPECT_EQ(targets[0]->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&dev)), D3D_OK);
    Keep(dev);
    IDirect3DViewport* v = ViewportFor(dev, false);
    Start(v);
    // The recorder takes its vertices when it is constructed, so a first pass over the scene
    // gathers them all and a second records the instructions.
    std::vector<D3DTLVERTEX> all;
    for (const Item& it : Scene(handles[0], handles[1], handles[2]))
      all.insert(all.end(), it.vertices.begin(), it.vertices.end());
    Recorder r(all);
    r.State(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    // Index of the current item's first vertex in the gathered list: the floor has 0..3, the
    // triangle 4..6, the fence starts at 7. Both passes must visit the items in the same order for
    // this to hold.
    WORD at = 0;
    for (const Item& it : Scene(handles[0], handles[1], handles[2])) {
      for (const auto& [state, value] : it.states) r.State(state, value);
      const WORD n = WORD(it.vertices.size());
      r.Copy(at, at, n);
      if (it.line) {
        r.Lines({{{at}, {WORD(at + 1)}}});
      } else {
        std::vector<D3DTRIANGLE> fan;
        // Spells out the fan that DrawPrimitive builds by itself: four vertices from 0 give 0,1,2
        // and 0,2,3. Another diagonal would interpolate differently and the two pictures would no
        // longer match.
        for (WORD k = 1; k + 1 < n; ++k) fan.push_back({{at}, {WORD(at + k)}, {WORD(at + k + 1)}, 0});
        r.Triangles(fan);
      }
      at = WORD(at + n);
    }
    r.Exit();
    IDirect3DExecuteBuffer* b = Keep(r.Into(dev, 8192));
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->Execute(b, v, D3DEXECUTE_CLIPPED), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    return ScenePixels(targets[0]);
  }

  // The scene through DrawPrimitive, one call a polygon.
  std::vector<uint16_t> ThroughDrawPrimitive() {
    IDirect3D2* d3d2 = nullptr;
    EXPECT_EQ(dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d2)), D3D_OK);
    Keep(d3d2);
    IDirect3DDevice2* dev = nullptr;
    EXPECT_EQ(d3d2->CreateDevice(IID_IDirect3DHALDevice, targets[1], &dev), D3D_OK);
    Keep(dev);
    IDirect3DViewport* v = ViewportFor(dev, true);
    Start(v);
    // DrawPrimitive takes no viewport argument as Execute does, so the current one is set first,
    // after it was added to the device.
    EXPECT_EQ(dev->SetCurrentViewport(static_cast<IDirect3DViewport2*>(v)), D3D_OK);
    EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    // Each item is copied because DrawPrimitive takes a non-const pointer to the vertices.
    for (Item it : Scene(handles[0], handles[1], handles[2])) {
      for (const auto& [state, value] : it.states) EXPECT_EQ(dev->SetRenderState(state, value), D3D_OK);
      EXPECT_EQ(dev->DrawPrimitive(it.line ? D3DPT_LINELIST : D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, it.vertices.data(),
                                   DWORD(it.vertices.size()), D3DDP_WAIT | D3DDP_DONOTCLIP),
                D3D_OK);
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    return ScenePixels(targets[1]);
  }

  std::vector<uint16_t> ScenePixels(LPDIRECTDRAWSURFACE s) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    // The result is packed without the surface's pitch, so pictures from different surfaces can be
    // compared directly and pixel x, y is at y * kSceneW + x.
    std::vector<uint16_t> out(size_t(kSceneW) * kSceneH);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    for (DWORD y = 0; y < kSceneH; ++y)
      std::memcpy(out.data() + size_t(y) * kSceneW, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, kSceneW * 2);
    s->Unlock(nullptr);
    return out;
  }

  LPDIRECTDRAWSURFACE targets[2] = {};
  D3DTEXTUREHANDLE handles[3] = {};
};

// 5-6-5 pixels as 8-bit RGB, each channel widened by repeating its top bits.
std::vector<uint8_t> ToRgb(const std::vector<uint16_t>& px) {
  std::vector<uint8_t> rgb;
  for (uint16_t p : px) {
    // Repeating the top bits maps full intensity to 255 and zero to 0: red 31 gives 248 | 7 = 255,
    // and green 32 gives 128 | 2 = 130.
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    rgb.insert(rgb.end(), {uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2))});
  }
  return rgb;
}

TEST_F(Golden, BothFamiliesDrawTheReferenceScene) {
  const auto executed = ThroughExecuteBuffers();
  const auto primitives = ThroughDrawPrimitive();
  // The two paths must agree before the reference is touched, so a picture on which they differ is
  // never written as the new one.
  ASSERT_EQ(executed, primitives);
  int background = 0;
  for (uint16_t p : executed) background += p == 0;
  // Two black pictures would also be equal, so fewer than half of the 3072 pixels, 1536, may be
  // black.
  ASSERT_LT(background, int(kSceneW * kSceneH) / 2) << "the scene drew";

  const std::vector<uint8_t> rgb = ToRgb(executed);
  const std::string reference = (std::filesystem::path(D3D_FIXTURES) / "scene.png").string();
  const char* update = std::getenv("VELMOR_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(D3D_FIXTURES);
    velmor::png::Image image;
    image.format = velmor::png::Image::kRgb;
    image.width = int(kSceneW);
    image.height = int(kSceneH);
    // The image only points into rgb, which has to stay alive and unchanged until the write is
    // done.
    image.pixels = rgb.data();
    image.pitch = ptrdiff_t(kSceneW) * 3;
    ASSERT_TRUE(velmor::png::Write(reference, image)) << reference;
    // The run ends as skipped and not as passed, because nothing was compared with a reference.
    GTEST_SKIP() << "reference rewritten: " << reference;
  }
  ReadImage stored;
  ASSERT_TRUE(ReadPng(reference, &stored)) << reference << " (VELMOR_UPDATE_GOLDEN=1 writes it)";
  // The sizes are checked first because the loop below indexes the stored bytes by the length of
  // rgb.
  ASSERT_EQ(stored.width, int(kSceneW));
  ASSERT_EQ(stored.height, int(kSceneH));
  const std::vector<uint8_t>& want = stored.rgb;
  size_t differing = 0, first = 0;
  // Colour bytes are counted, not pixels, so one wrong pixel can add up to 3. The first difference
  // is kept as a pixel number: byte 200 is pixel 66, reported as x 2, y 1.
  for (size_t i = 0; i < rgb.size(); ++i)
    if (rgb[i] != want[i] && differing++ == 0) first = i / 3;
  EXPECT_EQ(differing, 0u) << "first difference at x " << first % kSceneW << ", y " << first / kSceneW;
}

}  // namespace
}  // namespace d3d_test
