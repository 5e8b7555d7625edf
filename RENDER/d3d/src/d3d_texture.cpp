// Texture management of the Direct3D drivers: the texture pixel format chosen
// at initialization, the 200 texture slots, and the making of each texture:
// the client's 8-bit texels are resampled to a size the device accepts,
// converted to the chosen format through the current palette into a
// system-memory surface, and loaded into a video-memory texture surface.
// Nothing is converted per frame.
#include "d3d_unit.h"
#define RENDER_UNIT D3D_SHARED_UNIT("d3d_texture", "dp_texture")

#include <cstdio>
#include <cstring>

#include "d3d_internal.h"
#include "dx_err.h"
#include "render_assert.h"
#include "windows.h"

namespace d3d {

IDirectDraw* g_lpDD;
GUID g_DeviceGuid;
RENDER_GUARDED(D3DDEVICEDESC, g_DeviceDesc, );
RENDER_GUARDED(DDSURFACEDESC, g_TextureFormat, );

RENDER_GUARDED(TextureEntry, g_TextureTable, [kTextureSlots]);
RENDER_GUARDED(IDirectDrawSurface*, g_lpTextureSurfs, [kTextureSlots]);
RENDER_GUARDED(IDirect3DTexture*, g_lpD3DTextures, [kTextureSlots]);

namespace {

constexpr DWORD kTextureDescFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;  // 0x1007

bool TextureFormatFound() { return g_TextureFormat.dwSize != 0; }
bool PaletteIndexedFormat() { return (g_TextureFormat.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8) != 0; }

// How one 8-bit colour channel lands in a 16-bit texel: the channel's mask
// spans bits lo..hi (of bits 0 to 15); the byte keeps its top hi - lo + 1
// bits and moves to lo. A mask wider than 8 bits takes the byte's bits
// shifted up instead (the shift would otherwise be negative); a channel
// without mask bits contributes nothing.
struct ChannelPacking {
  int width;  // 0: no bits
  int lo;
};

ChannelPacking PackingOf(DWORD mask) {
  int lo = -1, hi = -1;
  for (int bit = 0; bit < 16; ++bit)
    if ((mask >> bit) & 1u) {
      if (lo < 0) lo = bit;
      hi = bit;
    }
  if (lo < 0) return {0, 0};
  return {hi - lo + 1, lo};
}

uint32_t PackChannel(uint8_t value, ChannelPacking p) {
  if (p.width == 0) return 0;
  const uint32_t bits = p.width <= 8 ? uint32_t(value) >> (8 - p.width) : uint32_t(value) << (p.width - 8);
  return bits << p.lo;
}

struct Packing16 {
  ChannelPacking red, green, blue;
};

Packing16 TexturePacking() {
  const DDPIXELFORMAT& pf = g_TextureFormat.ddpfPixelFormat;
  return {PackingOf(pf.dwRBitMask), PackingOf(pf.dwGBitMask), PackingOf(pf.dwBBitMask)};
}

uint16_t PackColour(const PALETTEENTRY& c, const Packing16& p) {
  return static_cast<uint16_t>(PackChannel(c.peRed, p.red) | PackChannel(c.peGreen, p.green) |
                               PackChannel(c.peBlue, p.blue));
}

// The texture size a device accepts for a client size: powers of two when it
// asks for them (at most 256), square when it asks for that, at most 256.
void SurfaceSize(int32_t clientWidth, int32_t clientHeight, int32_t* width, int32_t* height) {
  int32_t w = clientWidth, h = clientHeight;
  const DWORD caps = g_DeviceDesc.dpcTriCaps.dwTextureCaps;
  if (caps & D3DPTEXTURECAPS_POW2) {
    auto floorPow2 = [](int32_t v) {
      int32_t p = 1;
      for (int i = 1; i <= 8 && (int32_t(1) << i) <= v; ++i) p = int32_t(1) << i;
      return p;
    };
    w = floorPow2(w);
    h = floorPow2(h);
  }
  if (caps & D3DPTEXTURECAPS_SQUAREONLY) w = h = w < h ? w : h;
  *width = w < kMaxTextureSize ? w : kMaxTextureSize;
  *height = h < kMaxTextureSize ? h : kMaxTextureSize;
}

// Converts the client's texels into the locked surface, nearest-neighbour:
// surface texel (j, i) takes client texel (width * j / W, height * i / H).
void FillTextureSurface(const TextureDesc* texture, IDirectDrawSurface* surface) {
  DDSURFACEDESC sd;
  std::memset(&sd, 0, sizeof sd);
  sd.dwSize = sizeof sd;
  HRESULT hr = surface->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr);
  if (FAILED(hr)) DX_FATAL(hr);
  const int32_t W = static_cast<int32_t>(sd.dwWidth), H = static_cast<int32_t>(sd.dwHeight);
  uint8_t* memory = static_cast<uint8_t*>(sd.lpSurface);
  const bool indexed = PaletteIndexedFormat();
  // Every row written lies within the rows the lock reported.
  RENDER_ASSERT(memory != NULL && sd.lPitch >= W * (indexed ? 1 : 2));
  Packing16 packing{};
  if (indexed) {
    hr = surface->SetPalette(g_lpPalette);
    if (FAILED(hr)) DX_FATAL(hr);
  } else {
    packing = TexturePacking();
  }
  const int32_t cw = texture->width, ch = texture->height;
  for (int32_t i = 0; i < H; ++i) {
    // Source positions as 32-bit floats; rounding may reach the client's own
    // size for very large textures, so they stay inside its last row and column.
    int32_t r = static_cast<int32_t>(static_cast<float>(double(ch) * i / H));
    if (r > ch - 1) r = ch - 1;
    const uint8_t* source = texture->map + size_t(r) * size_t(cw);
    uint8_t* row = memory + ptrdiff_t(i) * sd.lPitch;
    for (int32_t j = 0; j < W; ++j) {
      int32_t c = static_cast<int32_t>(static_cast<float>(double(cw) * j / W));
      if (c > cw - 1) c = cw - 1;
      const uint8_t texel = source[c];
      if (indexed) {
        row[j] = texel;
      } else {
        const uint16_t value = PackColour(g_ColorTable[texel], packing);
        row[2 * j] = static_cast<uint8_t>(value & 0xFF);  // little-endian
        row[2 * j + 1] = static_cast<uint8_t>(value >> 8);
      }
    }
  }
  hr = surface->Unlock(sd.lpSurface);
  if (FAILED(hr)) DX_FATAL(hr);
}

// The colour key of a texture: the transparent palette index for
// palette-indexed textures; for 16-bit textures the 16-bit colour that index
// converts to, so that exactly the transparent texels match.
DWORD ColourKeyValue() {
  if (PaletteIndexedFormat()) return g_TransparentIndex;
  return PackColour(g_ColorTable[g_TransparentIndex], TexturePacking());
}

int32_t AddD3DTexture(const TextureDesc* texture, int32_t id) {
  if (g_lpPalette == nullptr) {
    OutputDebugStringA("\tAddD3DTexture: Palette has not been set.\n");
    return RDV_ERR_NO_PALETTE;
  }
  if (!TextureFormatFound()) {
    OutputDebugStringA("\tAddD3DTexture: No valid texture format found.\n");
    return RDV_ERR_TEXTURE_FORMAT;
  }
  TextureEntry& entry = g_TextureTable[id];
  int32_t width, height;
  SurfaceSize(texture->width, texture->height, &width, &height);
  entry.width = width;
  entry.height = height;
  entry.uScale = static_cast<float>(width) / static_cast<float>(texture->width);
  entry.vScale = static_cast<float>(height) / static_cast<float>(texture->height);

  DDSURFACEDESC sd;
  std::memset(&sd, 0, sizeof sd);
  sd.dwSize = sizeof sd;
  sd.dwFlags = kTextureDescFlags;
  sd.dwWidth = static_cast<DWORD>(width);
  sd.dwHeight = static_cast<DWORD>(height);
  sd.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  sd.ddpfPixelFormat = g_TextureFormat.ddpfPixelFormat;
  IDirectDrawSurface* source = nullptr;
  HRESULT hr = g_lpDD->CreateSurface(&sd, &source, nullptr);
  if (FAILED(hr)) {
    OutputDebugStringA("\tAddD3DTexture: CreateSurface error.\n");
    DX_FATAL(hr);
  }
  FillTextureSurface(texture, source);
  IDirect3DTexture* sourceTexture = nullptr;
  hr = source->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<LPVOID*>(&sourceTexture));
  if (FAILED(hr)) {
    OutputDebugStringA("\tAddD3DTexture: QueryInterface error.\n");
    DX_FATAL(hr);
  }
  // The load source and its surface go whichever way the rest ends.
  auto releaseSource = [&] {
    sourceTexture->Release();
    source->Release();
  };

  std::memset(&sd, 0, sizeof sd);
  sd.dwSize = sizeof sd;
  hr = source->GetSurfaceDesc(&sd);
  if (FAILED(hr)) DX_FATAL(hr);
  sd.dwFlags = kTextureDescFlags;
  sd.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD;
  hr = g_lpDD->CreateSurface(&sd, &g_lpTextureSurfs[id], nullptr);
  if (hr == DDERR_OUTOFVIDEOMEMORY) {
    g_lpTextureSurfs[id] = nullptr;
    OutputDebugStringA("\tAddD3DTexture: Out of video memory.\n");
    releaseSource();
    return RDV_ERR_VIDEO_MEMORY;
  }
  if (FAILED(hr)) {
    OutputDebugStringA("\tAddD3DTexture: CreateSurface error.\n");
    DX_FATAL(hr);
  }
  IDirectDrawSurface* target = g_lpTextureSurfs[id];
  if (PaletteIndexedFormat()) {
    hr = target->SetPalette(g_lpPalette);
    if (FAILED(hr)) {
      OutputDebugStringA("\tAddD3DTexture: SetPalette error.\n");
      DX_FATAL(hr);
    }
  }
  if (texture->transparent != 0) {
    // Taken now: a later RDV_SetTransparentColor leaves existing textures alone.
    DDCOLORKEY key;
    key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = ColourKeyValue();
    hr = target->SetColorKey(DDCKEY_SRCBLT, &key);
    if (FAILED(hr)) {
      OutputDebugStringA("\tAddD3DTexture: SetColorKey error.\n");
      DX_FATAL(hr);
    }
  }
  hr = target->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<LPVOID*>(&g_lpD3DTextures[id]));
  if (FAILED(hr)) {
    OutputDebugStringA("\tAddD3DTexture: QueryInterface error.\n");
    DX_FATAL(hr);
  }
  hr = g_lpD3DTextures[id]->Load(sourceTexture);
  releaseSource();
  if (FAILED(hr)) {
    OutputDebugStringA("\tAddD3DTexture: Could not load texture.\n");
    return RDV_ERR_TEXTURE_LOAD;
  }
  return RDV_OK;
}

void ReleaseTextureSlot(int32_t id) {
  if (g_lpD3DTextures[id] != nullptr) {
    g_lpD3DTextures[id]->Release();
    g_lpD3DTextures[id] = nullptr;
  }
  if (g_lpTextureSurfs[id] != nullptr) {
    g_lpTextureSurfs[id]->Release();
    g_lpTextureSurfs[id] = nullptr;
  }
  g_TextureTable[id].inUse = 0;
}

}  // namespace

// An 8-bit palette-indexed format wins whenever the device offers one, even
// after a 16-bit format was taken; otherwise the first 16-bit format offered.
HRESULT CALLBACK TextureFormatCallback(LPDDSURFACEDESC desc, LPVOID) {
  if (desc->ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8) {
    std::memcpy(&g_TextureFormat, desc, sizeof g_TextureFormat);
    return DDENUMRET_CANCEL;
  }
  if (!TextureFormatFound() && desc->ddpfPixelFormat.dwRGBBitCount == 16)
    std::memcpy(&g_TextureFormat, desc, sizeof g_TextureFormat);
  return DDENUMRET_OK;
}

int32_t InitializeTextureModel(IDirectDrawSurface* lpSurface, IDirect3DDevice* textureDevice) {
  for (TextureEntry& entry : g_TextureTable) entry.inUse = 0;
  if (lpSurface == nullptr) {
    OutputDebugStringA("InitializeTextureModel: NULL parameter.\n");
    return RDV_ERR_NULL_VIEWPORT;  // 6
  }
  DDSURFACEDESC sd;
  std::memset(&sd, 0, sizeof sd);
  sd.dwSize = sizeof sd;
  HRESULT hr = lpSurface->GetSurfaceDesc(&sd);
  if (FAILED(hr)) {
    OutputDebugStringA("InitializeTextureModel: GetSurfaceDesc error.\n");
    if (textureDevice != nullptr) DX_FATAL(hr);
    return RDV_ERR_FAILED;
  }
  if (sd.ddpfPixelFormat.dwRGBBitCount != 16) {
    OutputDebugStringA("InitializeTextureModel: RGBBitCount != 16, ");
    char count[32];
    std::snprintf(count, sizeof count, "%i.\n", static_cast<int>(sd.ddpfPixelFormat.dwRGBBitCount));
    OutputDebugStringA(count);
    return RDV_ERR_FAILED;
  }
  IDirect3DDevice* device = textureDevice;
  if (device == nullptr) {
    hr = lpSurface->QueryInterface(g_DeviceGuid, reinterpret_cast<LPVOID*>(&device));
    if (FAILED(hr) || device == nullptr) {
      OutputDebugStringA("InitializeTextureModel: QueryInterface error.\n");
      return RDV_ERR_FAILED;
    }
  }
  hr = device->EnumTextureFormats(TextureFormatCallback, nullptr);
  if (textureDevice == nullptr) device->Release();
  if (FAILED(hr)) {
    OutputDebugStringA("InitializeTextureModel: Hardware doesn't support texture mapping.\n");
    return RDV_ERR_NO_TEXTURING;
  }
  if (!TextureFormatFound()) {
    OutputDebugStringA("InitializeTextureModel: Couldn't find valid texture format.\n");
    return RDV_ERR_TEXTURE_FORMAT;
  }
  return RDV_OK;
}

int32_t CheckTextureSlot(int32_t index) {
  if (index < 0 || index >= kTextureSlots) return RDV_ERR_TEXTURE_INDEX;
  if (g_TextureTable[index].inUse == 0 || g_lpD3DTextures[index] == nullptr) return RDV_ERR_FAILED;
  return RDV_OK;
}

HRESULT TextureHandle(int32_t index, IDirect3DDevice* device, D3DTEXTUREHANDLE* handle) {
  *handle = 0;
  if (index < 0 || index >= kTextureSlots || g_lpD3DTextures[index] == nullptr) return D3D_OK;
  return g_lpD3DTextures[index]->GetHandle(device, handle);
}

}  // namespace d3d

using namespace d3d;

// A description the driver cannot use (null, a size below 1, no texels) is
// refused with 1 before a slot is taken; the checked build stops on it.
RDV_API int32_t RDV_CreateTexture(const TextureDesc* texture, int32_t* index) {
  RENDER_ASSERT(texture != NULL);
  RENDER_ASSERT(texture->width > 0);
  RENDER_ASSERT(texture->height > 0);
  RENDER_ASSERT(texture->map != NULL);
  if (texture == nullptr || texture->width <= 0 || texture->height <= 0 || texture->map == nullptr)
    return RDV_ERR_FAILED;
  int32_t slot = 0;
  while (slot < kTextureSlots && g_TextureTable[slot].inUse != 0) ++slot;
  if (slot == kTextureSlots) return RDV_ERR_TEXTURE_INDEX;
  if (index != nullptr) *index = slot;
  TextureEntry& entry = g_TextureTable[slot];
  entry.width = texture->width;
  entry.height = texture->height;
  entry.map = texture->map;
  entry.transparent = texture->transparent;
  entry.inUse = 1;
  // The slot stays taken whatever happens next; RDV_ReleaseTexture frees it.
  return AddD3DTexture(texture, slot);
}

RDV_API int32_t RDV_GetTexture(int32_t index, TextureEntry* entry) {
  if (index < 0 || index >= kTextureSlots) return RDV_ERR_TEXTURE_INDEX;
  if (g_TextureTable[index].inUse == 0) return RDV_ERR_FAILED;
  if (entry != nullptr) *entry = g_TextureTable[index];
  return RDV_OK;
}

// Loads the slot's texels from a client surface with a palette. 18 for an
// index outside 0..199, 1 for a free slot, one without a texture surface, or
// a null surface.
RDV_API int32_t RDV_SetTexture(int32_t index, LPDIRECTDRAWSURFACE surface) {
  if (index < 0 || index >= kTextureSlots) return RDV_ERR_TEXTURE_INDEX;
  if (g_TextureTable[index].inUse == 0 || g_lpTextureSurfs[index] == nullptr ||
      g_lpD3DTextures[index] == nullptr || surface == nullptr)
    return RDV_ERR_FAILED;
  IDirectDrawPalette* palette = nullptr;
  HRESULT hr = surface->GetPalette(&palette);
  if (FAILED(hr)) DX_FATAL(hr);
  hr = g_lpTextureSurfs[index]->SetPalette(palette);
  if (palette != nullptr) palette->Release();  // GetPalette's reference; the texture surface holds its own
  if (FAILED(hr)) DX_FATAL(hr);
  IDirect3DTexture* source = nullptr;
  hr = surface->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<LPVOID*>(&source));
  if (FAILED(hr)) {
    OutputDebugStringA("\tAddD3DTexture: QueryInterface error.\n");
    DX_FATAL(hr);
  }
  hr = g_lpD3DTextures[index]->Load(source);
  source->Release();
  if (FAILED(hr)) {
    OutputDebugStringA("\tAddD3DTexture: Could not load texture.\n");
    return RDV_ERR_TEXTURE_LOAD;
  }
  return RDV_OK;
}

RDV_API int32_t RDV_ReleaseTexture(int32_t index) {
  if (index < 0 || index >= kTextureSlots || g_TextureTable[index].inUse == 0) return RDV_OK;
  ReleaseTextureSlot(index);
  return RDV_OK;
}

RDV_API int32_t RDV_ClearTextures(void) {
  for (int32_t i = 0; i < kTextureSlots; ++i) RDV_ReleaseTexture(i);
  return RDV_OK;
}
