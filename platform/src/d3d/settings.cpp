// The device's description and what it accepts: the defaults of a sensible
// hardware device of its time (16-bit rendering and depth, perspective-correct
// nearest and bilinear texturing, every blend factor and compare function,
// vertex fog, no transform or lighting), and the test-control API that
// changes them.
#include <cstring>
#include <mutex>

#include "common/faults.h"
#include "common/testing_export.h"
#include "d3d/d3d_internal.h"
#include "velmor_testing/d3d_device.h"

namespace velmor::d3d {

// Allocated on first use and not deleted here, so no static destructor ends its life while code
// running at exit may still take it. C++ makes the first call's initialization thread-safe. The
// setters and getters of the test-control API hold this lock while they touch Settings().
AreaLock& Direct3DLock() {
  static auto* lock = new AreaLock(AreaLock::kDirect3D, "the Direct3D lock");
  return *lock;
}

namespace {

D3DPRIMCAPS PrimCaps() {
  D3DPRIMCAPS c{};
  c.dwSize = sizeof(D3DPRIMCAPS);
  c.dwMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
  // Only what the rasterizer acts on is claimed: RenderStates::Set stores table fog and depth bias
  // without effect, so neither has a bit here.
  c.dwRasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL | D3DPRASTERCAPS_FOGVERTEX;
  c.dwZCmpCaps = c.dwAlphaCmpCaps = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                                    D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                                    D3DPCMPCAPS_ALWAYS;
  c.dwSrcBlendCaps = c.dwDestBlendCaps =
      D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
      D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA |
      D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BOTHSRCALPHA |
      D3DPBLENDCAPS_BOTHINVSRCALPHA;
  c.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARFLATRGB |
                  D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAFLATBLEND | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                  D3DPSHADECAPS_FOGFLAT | D3DPSHADECAPS_FOGGOURAUD;
  c.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                    D3DPTEXTURECAPS_TRANSPARENCY | D3DPTEXTURECAPS_BORDER;
  c.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
  c.dwTextureBlendCaps = D3DPTBLENDCAPS_DECAL | D3DPTBLENDCAPS_MODULATE | D3DPTBLENDCAPS_DECALALPHA |
                         D3DPTBLENDCAPS_MODULATEALPHA | D3DPTBLENDCAPS_DECALMASK | D3DPTBLENDCAPS_MODULATEMASK |
                         D3DPTBLENDCAPS_COPY | D3DPTBLENDCAPS_ADD;
  c.dwTextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
  return c;
}

// An alpha mask of 0 means a format without alpha: DDPF_ALPHAPIXELS is then left out, as for
// 0x7C00/0x03E0/0x001F with 0, while the same colour masks with 0x8000 get the flag.
DDPIXELFORMAT Rgb16(DWORD r, DWORD g, DWORD b, DWORD a) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  f.dwFlags = DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = 16;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  f.dwRGBAlphaBitMask = a;
  return f;
}

std::vector<DDPIXELFORMAT> DefaultFormats() {
  // The colour masks stay zero, since a palettized texel is an index and not packed channels.
  DDPIXELFORMAT indexed{};
  indexed.dwSize = sizeof(DDPIXELFORMAT);
  indexed.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  indexed.dwRGBBitCount = 8;
  return {Rgb16(0xF800, 0x07E0, 0x001F, 0), Rgb16(0x7C00, 0x03E0, 0x001F, 0), Rgb16(0x7C00, 0x03E0, 0x001F, 0x8000),
          Rgb16(0x0F00, 0x00F0, 0x000F, 0xF000), indexed};
}

// Builds a fresh value on each call and touches no shared state; the refusal list is left as
// DeviceSettings constructs it.
DeviceSettings Defaults() {
  DeviceSettings s;
  s.hardware = DefaultDescription();
  s.textureFormats = DefaultFormats();
  return s;
}

}  // namespace

D3DDEVICEDESC DefaultDescription() {
  D3DDEVICEDESC d;
  // Zeroing first makes every capability not set below read as absent; the transform and lighting
  // blocks, for instance, get nothing but their dwSize.
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof(D3DDEVICEDESC);
  d.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRANSFORMCAPS | D3DDD_LIGHTINGCAPS | D3DDD_BCLIPPING |
              D3DDD_LINECAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH | D3DDD_DEVICEZBUFFERBITDEPTH |
              D3DDD_MAXBUFFERSIZE | D3DDD_MAXVERTEXCOUNT;
  d.dcmColorModel = D3DCOLOR_RGB;
  d.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                D3DDEVCAPS_CANRENDERAFTERFLIP;
  d.dtcTransformCaps.dwSize = sizeof(D3DTRANSFORMCAPS);
  d.bClipping = FALSE;  // primitives are limited to the viewport, not clipped in 3D
  d.dlcLightingCaps.dwSize = sizeof(D3DLIGHTINGCAPS);
  d.dpcLineCaps = d.dpcTriCaps = PrimCaps();
  // A DDBD_ constant is a flag bit, not the number 16, so depths can be combined in this field.
  d.dwDeviceRenderBitDepth = DDBD_16;
  d.dwDeviceZBufferBitDepth = DDBD_16;
  d.dwMaxBufferSize = 0;          // execute buffers of any size
  d.dwMaxVertexCount = 65535;     // what 16-bit vertex indices reach
  d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
  d.dwMaxTextureWidth = d.dwMaxTextureHeight = 2048;
  return d;
}

// Hands out the one mutable instance without locking. Whoever reads or changes it must hold
// Direct3DLock() for as long as the reference is in use.
DeviceSettings& Settings() {
  static auto* settings = new DeviceSettings(Defaults());
  return *settings;
}

// D3D_OK means the state is not refused. The list is walked without taking the lock, so the caller
// must hold it, or RefuseRenderState could move the entries during the loop.
HRESULT RefusalOf(D3DRENDERSTATETYPE state) {
  for (const DeviceSettings::Refusal& r : Settings().refused)
    if (r.state == state) return r.result;
  return D3D_OK;
}

// Writes *hr only when it returns true. The 64-bit value is narrowed to 32 bits, so 0x80004005
// passed as a positive number still arrives as the negative E_FAIL.
bool Forced(const char* call, HRESULT* hr) {
  int64_t forced = 0;
  if (!ShouldFail(call, &forced)) return false;
  *hr = static_cast<HRESULT>(forced);
  return true;
}

}  // namespace velmor::d3d

namespace velmor::testing {

using d3d::Direct3DLock;
using d3d::Settings;

VELMOR_TESTING_API void SetDeviceDescription(const D3DDEVICEDESC& hardware) {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  Settings().hardware = hardware;
  // Overrides whatever size the caller filled in, so the stored description keeps a valid dwSize.
  Settings().hardware.dwSize = sizeof(D3DDEVICEDESC);
}

VELMOR_TESTING_API D3DDEVICEDESC DeviceDescription() {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // The copy is made before the guard releases the lock.
  return Settings().hardware;
}

// Needs no lock, as the description is built anew and the current settings are not read.
VELMOR_TESTING_API D3DDEVICEDESC DefaultDeviceDescription() { return d3d::DefaultDescription(); }

VELMOR_TESTING_API void SetTextureFormats(const std::vector<DDPIXELFORMAT>& formats) {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  Settings().textureFormats = formats;
}

VELMOR_TESTING_API std::vector<DDPIXELFORMAT> DefaultTextureFormats() { return d3d::Defaults().textureFormats; }

// Replaces any earlier refusal of the state; a result of D3D_OK just removes it. Refusing a state
// with E_FAIL and then with DDERR_INVALIDPARAMS leaves one entry, the second.
VELMOR_TESTING_API void RefuseRenderState(D3DRENDERSTATETYPE state, HRESULT result) {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  auto& refused = Settings().refused;
  for (auto it = refused.begin(); it != refused.end(); ++it) {
    if (it->state == state) {
      // Erasing invalidates the iterator, so the loop must stop here; one removal is enough
      // because this function keeps at most one entry per state.
      refused.erase(it);
      break;
    }
  }
  if (result != D3D_OK) refused.push_back({state, result});
}

VELMOR_TESTING_API void ResetDevice() {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // Assigns into the existing object, so references from Settings() stay valid, but those to
  // elements of its lists do not. Description, formats and refusals all go back together.
  Settings() = d3d::Defaults();
}

}  // namespace velmor::testing
