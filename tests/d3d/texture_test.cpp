// Textures on the device: the formats it offers, texture interfaces of
// surfaces and their handles, loading one texture from another, drawing
// through the surface's palette and colour key, and handles of released
// textures; and the z-buffer surfaces DirectDraw makes for the device.
#include "d3d_fixture.h"

namespace d3d_test {
namespace {

class Textures : public World {
 protected:
  // A 2 x 2 texture surface of the given layout (video memory, loaded
  // targets; system memory, load sources).
  LPDIRECTDRAWSURFACE Make(const DDPIXELFORMAT& f, bool video = true) {
    return Keep(Surface(2, 2, f, DDSCAPS_TEXTURE | (video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD
                                                          : DDSCAPS_SYSTEMMEMORY)));
  }
  IDirect3DTexture* TextureOf(LPDIRECTDRAWSURFACE s) {
    IDirect3DTexture* t = nullptr;
    EXPECT_EQ(s->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(&t)), D3D_OK);
    return Keep(t);
  }
  void Write(LPDIRECTDRAWSURFACE s, const std::vector<uint8_t>& bytes) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const size_t row = bytes.size() / d.dwHeight;
    for (DWORD y = 0; y < d.dwHeight; ++y)
      std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, bytes.data() + y * row, row);
    s->Unlock(nullptr);
  }
  // A textured quad over the whole target, through an execute buffer.
  void DrawTextured(D3DTEXTUREHANDLE h) {
    std::vector<D3DTLVERTEX> v = {TL(0, 0, 0xFFFFFFFFu, 0, 0), TL(kW, 0, 0xFFFFFFFFu, 1, 0),
                                  TL(kW, kH, 0xFFFFFFFFu, 1, 1), TL(0, kH, 0xFFFFFFFFu, 0, 1)};
    IDirect3DExecuteBuffer* b = Recorder(v)
                                    .State(D3DRENDERSTATE_TEXTUREHANDLE, h)
                                    .State(D3DRENDERSTATE_ZENABLE, FALSE)
                                    .Copy(0, 0, 4)
                                    .Triangles({{{0}, {3}, {2}, 0}, {{0}, {2}, {1}, 0x1F}})
                                    .Exit()
                                    .Into(device);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(device->Execute(b, viewport, D3DEXECUTE_UNCLIPPED), D3D_OK);
    b->Release();
  }

  IDirect3DDevice2* device2_ = nullptr;
};

TEST_F(Textures, EnumeratesTheOfferedFormatsInOrder) {
  struct Seen {
    std::vector<DDPIXELFORMAT> formats;
    size_t stopAfter = 100;
  };
  auto collect = [](LPDDSURFACEDESC d, LPVOID context) CALLBACK -> HRESULT {
    auto* s = static_cast<Seen*>(context);
    EXPECT_EQ(d->dwSize, sizeof(DDSURFACEDESC));
    EXPECT_NE(d->dwFlags & DDSD_PIXELFORMAT, 0u);
    EXPECT_NE(d->ddsCaps.dwCaps & DDSCAPS_TEXTURE, 0u);
    s->formats.push_back(d->ddpfPixelFormat);
    return s->formats.size() < s->stopAfter ? D3DENUMRET_OK : D3DENUMRET_CANCEL;
  };
  Seen all;
  ASSERT_EQ(device->EnumTextureFormats(collect, &all), D3D_OK);
  const auto defaults = velmor::testing::DefaultTextureFormats();
  ASSERT_EQ(all.formats.size(), defaults.size());
  bool indexed = false, rgb565 = false;
  for (const DDPIXELFORMAT& f : all.formats) {
    indexed = indexed || (f.dwFlags & DDPF_PALETTEINDEXED8) != 0;
    rgb565 = rgb565 || (f.dwRGBBitCount == 16 && f.dwRBitMask == 0xF800);
  }
  EXPECT_TRUE(indexed);
  EXPECT_TRUE(rgb565);
  // The test's list, and a callback that stops early.
  velmor::testing::SetTextureFormats({Format565(), Indexed8(), Rgb16(0x7C00, 0x03E0, 0x001F)});
  Seen two;
  two.stopAfter = 2;
  ASSERT_EQ(device->EnumTextureFormats(collect, &two), D3D_OK);
  ASSERT_EQ(two.formats.size(), 2u);
  EXPECT_EQ(two.formats[0].dwRBitMask, 0xF800u);
  EXPECT_NE(two.formats[1].dwFlags & DDPF_PALETTEINDEXED8, 0u);
  velmor::testing::SetTextureFormats({});
  Seen none;
  ASSERT_EQ(device->EnumTextureFormats(collect, &none), D3D_OK);
  EXPECT_TRUE(none.formats.empty());
  EXPECT_EQ(device->EnumTextureFormats(nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(Textures, HandlesAreStablePerSurfaceAndDistinct) {
  LPDIRECTDRAWSURFACE a = Make(Format565()), b = Make(Format565());
  D3DTEXTUREHANDLE ha = 0, ha2 = 0, hb = 0;
  ASSERT_EQ(TextureOf(a)->GetHandle(device, &ha), D3D_OK);
  ASSERT_EQ(TextureOf(a)->GetHandle(device, &ha2), D3D_OK);  // a second interface of the same surface
  ASSERT_EQ(TextureOf(b)->GetHandle(device, &hb), D3D_OK);
  EXPECT_NE(ha, 0u);
  EXPECT_EQ(ha, ha2);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(TextureOf(a)->GetHandle(nullptr, &ha), DDERR_INVALIDPARAMS);
  EXPECT_EQ(TextureOf(a)->GetHandle(device, nullptr), DDERR_INVALIDPARAMS);
  // Z-buffers and layouts the device does not read have no texture interface.
  IDirect3DTexture* t = nullptr;
  EXPECT_EQ(depth->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(&t)), E_NOINTERFACE);
  LPDIRECTDRAWSURFACE odd = Keep(Surface(2, 2, Rgb16(0x001F, 0x07E0, 0xF800), DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(&t)), E_NOINTERFACE);
  // The texture interface leads back to its surface.
  IDirectDrawSurface* back = nullptr;
  ASSERT_EQ(TextureOf(a)->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&back)), DD_OK);
  EXPECT_EQ(back, a);
  back->Release();
}

TEST_F(Textures, LoadCopiesTexelsBetweenTexturesOfOneLayout) {
  LPDIRECTDRAWSURFACE src = Make(Format565(), false), dst = Make(Format565());
  Write(src, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF});  // red, green / blue, white
  ASSERT_EQ(TextureOf(dst)->Load(TextureOf(src)), D3D_OK);
  D3DTEXTUREHANDLE h = 0;
  ASSERT_EQ(TextureOf(dst)->GetHandle(device, &h), D3D_OK);
  DrawTextured(h);
  EXPECT_EQ(At(1, 1), 0xF800);
  EXPECT_EQ(At(kW - 2, 1), 0x07E0);
  EXPECT_EQ(At(1, kH - 2), 0x001F);
  EXPECT_EQ(At(kW - 2, kH - 2), 0xFFFF);
  // Another size or another layout is not loaded.
  LPDIRECTDRAWSURFACE big = Keep(Surface(4, 4, Format565(), DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY));
  LPDIRECTDRAWSURFACE other = Make(Rgb16(0x7C00, 0x03E0, 0x001F), false);
  EXPECT_EQ(TextureOf(dst)->Load(TextureOf(big)), D3DERR_TEXTURE_LOAD_FAILED);
  EXPECT_EQ(TextureOf(dst)->Load(TextureOf(other)), D3DERR_TEXTURE_LOAD_FAILED);
  EXPECT_EQ(TextureOf(dst)->Load(nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(Textures, PaletteIndexedTexturesDrawThroughTheirPalette) {
  LPDIRECTDRAWSURFACE src = Make(Indexed8(), false), dst = Make(Indexed8());
  Write(src, {0, 1, 2, 3});
  PALETTEENTRY entries[256] = {};
  entries[0] = {255, 0, 0, 0};
  entries[1] = {0, 255, 0, 0};
  entries[2] = {0, 0, 255, 0};
  entries[3] = {255, 255, 255, 0};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr), DD_OK);
  Keep(palette);
  ASSERT_EQ(src->SetPalette(palette), DD_OK);
  // The loaded texture has no palette of its own: it takes the source's.
  ASSERT_EQ(TextureOf(dst)->Load(TextureOf(src)), D3D_OK);
  D3DTEXTUREHANDLE h = 0;
  ASSERT_EQ(TextureOf(dst)->GetHandle(device, &h), D3D_OK);
  DrawTextured(h);
  EXPECT_EQ(At(1, 1), 0xF800);
  EXPECT_EQ(At(kW - 2, kH - 2), 0xFFFF);
  // A change of the palette reaches the next drawing.
  PALETTEENTRY yellow = {255, 255, 0, 0};
  ASSERT_EQ(palette->SetEntries(0, 0, 1, &yellow), DD_OK);
  DrawTextured(h);
  EXPECT_EQ(At(1, 1), Rgb565(255, 255, 0));
  // A colour key on the texture keeps the target where texels match it.
  DDCOLORKEY key{3, 3};
  ASSERT_EQ(dst->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  Fill(target, 0x1234);
  DrawTextured(h);
  EXPECT_EQ(At(kW - 2, kH - 2), 0x1234);
  EXPECT_EQ(At(1, kH - 2), 0x001F);
  // Keying off draws the keyed texels too.
  ASSERT_EQ(device->QueryInterface(IID_IDirect3DDevice2, reinterpret_cast<void**>(&device2_)), D3D_OK);
  Keep(device2_);
  ASSERT_EQ(device2_->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, FALSE), D3D_OK);
  DrawTextured(h);
  EXPECT_EQ(At(kW - 2, kH - 2), 0xFFFF);
}

TEST_F(Textures, AReleasedTexturesHandleDrawsUntextured) {
  LPDIRECTDRAWSURFACE s = Surface(2, 2, Format565(), DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
  Write(s, {0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8});
  IDirect3DTexture* t = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(&t)), D3D_OK);
  D3DTEXTUREHANDLE h = 0;
  ASSERT_EQ(t->GetHandle(device, &h), D3D_OK);
  DrawTextured(h);
  EXPECT_EQ(At(3, 3), 0xF800);
  t->Release();
  s->Release();
  DrawTextured(h);
  EXPECT_EQ(At(3, 3), 0xFFFF);  // the vertices' white
  // A handle never given out names no texture either.
  DrawTextured(h + 1000);
  EXPECT_EQ(At(3, 3), 0xFFFF);
}

TEST_F(Textures, ZBufferSurfaces) {
  auto zdesc = [](DWORD w, DWORD h, DWORD bits) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
    d.dwWidth = w;
    d.dwHeight = h;
    d.dwZBufferBitDepth = bits;
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    return d;
  };
  LPDIRECTDRAWSURFACE z = nullptr;
  DDSURFACEDESC d = zdesc(8, 8, 24);
  EXPECT_EQ(dd->CreateSurface(&d, &z, nullptr), DDERR_INVALIDPIXELFORMAT);
  d = zdesc(8, 8, 16);
  d.ddsCaps.dwCaps |= DDSCAPS_TEXTURE;
  EXPECT_EQ(dd->CreateSurface(&d, &z, nullptr), DDERR_INVALIDCAPS);
  d = zdesc(8, 8, 16);
  d.dwFlags &= ~DDSD_ZBUFFERBITDEPTH;  // and no z-buffer pixel format either
  EXPECT_EQ(dd->CreateSurface(&d, &z, nullptr), DDERR_INVALIDPARAMS);
  d.dwFlags |= DDSD_PIXELFORMAT;
  d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  d.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
  d.ddpfPixelFormat.dwZBufferBitDepth = 16;
  ASSERT_EQ(dd->CreateSurface(&d, &z, nullptr), DD_OK);
  Keep(z);
  // A new z-buffer holds the far plane.
  for (uint16_t v : Pixels(z)) ASSERT_EQ(v, 0xFFFF);
  // It attaches to a surface of its size, once; the target holds it.
  LPDIRECTDRAWSURFACE small = Keep(Surface(8, 8, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY));
  LPDIRECTDRAWSURFACE other = Keep(Surface(8, 9, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY));
  EXPECT_EQ(other->AddAttachedSurface(z), DDERR_CANNOTATTACHSURFACE);
  EXPECT_EQ(z->AddAttachedSurface(small), DDERR_CANNOTATTACHSURFACE);
  EXPECT_EQ(small->AddAttachedSurface(other), DDERR_CANNOTATTACHSURFACE);
  ASSERT_EQ(small->AddAttachedSurface(z), DD_OK);
  EXPECT_EQ(small->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
  DDSCAPS caps{DDSCAPS_ZBUFFER};
  LPDIRECTDRAWSURFACE got = nullptr;
  ASSERT_EQ(small->GetAttachedSurface(&caps, &got), DD_OK);
  EXPECT_EQ(got, z);
  got->Release();
  EXPECT_EQ(other->GetAttachedSurface(&caps, &got), DDERR_NOTFOUND);
}

TEST_F(Textures, VideoMemoryRunsOutByName) {
  velmor::testing::FailCall("CreateSurface(DDSCAPS_VIDEOMEMORY)", 1, DDERR_OUTOFVIDEOMEMORY);
  EXPECT_NE(Make(Format565(), false), nullptr);  // system memory is not touched
  LPDIRECTDRAWSURFACE s = nullptr;
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.dwWidth = d.dwHeight = 4;
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD;
  d.ddpfPixelFormat = Format565();
  EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_OUTOFVIDEOMEMORY);
  EXPECT_NE(Make(Format565()), nullptr);
}

}  // namespace
}  // namespace d3d_test
