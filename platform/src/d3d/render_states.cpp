// Render states: their ranges, the defaults of a new device, and how each one
// reaches the rasterizer state.
#include "d3d/render_states.h"

#include <cstring>

namespace velmor::d3d {

namespace {

using raster::Address;
using raster::BlendFactor;
using raster::Compare;
using raster::Cull;
using raster::FillMode;
using raster::Filter;
using raster::Shade;
using raster::TextureBlend;

// The values an enumerated state takes; {0, 0} for states that take any.
struct Range {
  DWORD first, last;
};

Range RangeOf(D3DRENDERSTATETYPE s) {
  switch (s) {
    case D3DRENDERSTATE_ANTIALIAS: return {D3DANTIALIAS_NONE, D3DANTIALIAS_SORTINDEPENDENT};
    case D3DRENDERSTATE_TEXTUREADDRESS:
    case D3DRENDERSTATE_TEXTUREADDRESSU:
    case D3DRENDERSTATE_TEXTUREADDRESSV: return {D3DTADDRESS_WRAP, D3DTADDRESS_BORDER};
    case D3DRENDERSTATE_FILLMODE: return {D3DFILL_POINT, D3DFILL_SOLID};
    case D3DRENDERSTATE_SHADEMODE: return {D3DSHADE_FLAT, D3DSHADE_PHONG};
    case D3DRENDERSTATE_ROP2: return {1, 16};
    case D3DRENDERSTATE_TEXTUREMAG:
    case D3DRENDERSTATE_TEXTUREMIN: return {D3DFILTER_NEAREST, D3DFILTER_LINEARMIPLINEAR};
    case D3DRENDERSTATE_SRCBLEND:
    case D3DRENDERSTATE_DESTBLEND: return {D3DBLEND_ZERO, D3DBLEND_BOTHINVSRCALPHA};
    case D3DRENDERSTATE_TEXTUREMAPBLEND: return {D3DTBLEND_DECAL, D3DTBLEND_ADD};
    case D3DRENDERSTATE_CULLMODE: return {D3DCULL_NONE, D3DCULL_CCW};
    case D3DRENDERSTATE_ZFUNC:
    case D3DRENDERSTATE_ALPHAFUNC: return {D3DCMP_NEVER, D3DCMP_ALWAYS};
    case D3DRENDERSTATE_FOGTABLEMODE: return {D3DFOG_NONE, D3DFOG_LINEAR};
    case D3DRENDERSTATE_ZBIAS: return {0, 16};
    default: return {0, 0};
  }
}

bool Known(D3DRENDERSTATETYPE s) {
  return (s >= D3DRENDERSTATE_TEXTUREHANDLE && s <= D3DRENDERSTATE_FLUSHBATCH && s != 42) ||
         (s >= D3DRENDERSTATE_STIPPLEPATTERN00 && s < D3DRENDERSTATE_STIPPLEPATTERN00 + 32);
}

// The filter the rasterizer applies: mipmap filters sample the one level there is.
Filter FilterOf(DWORD v) {
  return v == D3DFILTER_NEAREST || v == D3DFILTER_MIPNEAREST ? Filter::kNearest : Filter::kLinear;
}

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

}  // namespace

RenderStates::RenderStates(bool depthAttached) {
  auto set = [&](D3DRENDERSTATETYPE s, DWORD v) { Set(s, v); };
  set(D3DRENDERSTATE_TEXTUREHANDLE, 0);
  set(D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_NONE);
  set(D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_WRAP);
  set(D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE);
  set(D3DRENDERSTATE_WRAPU, FALSE);
  set(D3DRENDERSTATE_WRAPV, FALSE);
  set(D3DRENDERSTATE_ZENABLE, depthAttached ? TRUE : FALSE);
  set(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  set(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  set(D3DRENDERSTATE_ROP2, 13);  // copy the pen
  set(D3DRENDERSTATE_PLANEMASK, 0xFFFFFFFFu);
  set(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  set(D3DRENDERSTATE_LASTPIXEL, TRUE);
  set(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST);
  set(D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_NEAREST);
  set(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  set(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  set(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
  set(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  set(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
  set(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS);
  set(D3DRENDERSTATE_FOGTABLEEND, FloatBits(1.0f));
  set(D3DRENDERSTATE_FOGTABLEDENSITY, FloatBits(1.0f));
  // Textures that carry a source colour key are drawn keyed unless the client
  // turns keying off: drivers of this device's time relied on the key alone.
  set(D3DRENDERSTATE_COLORKEYENABLE, TRUE);
  set(D3DRENDERSTATE_ANISOTROPY, 1);
}

HRESULT RenderStates::Get(D3DRENDERSTATETYPE state, DWORD* value) const {
  if (value == nullptr || !Known(state)) return DDERR_INVALIDPARAMS;
  *value = values_[state];
  return D3D_OK;
}

HRESULT RenderStates::Set(D3DRENDERSTATETYPE state, DWORD v) {
  if (!Known(state)) return DDERR_INVALIDPARAMS;
  const Range range = RangeOf(state);
  if (range.last != 0 && (v < range.first || v > range.last)) return DDERR_INVALIDPARAMS;
  values_[state] = v;
  raster::RasterState& r = raster_;
  switch (state) {
    case D3DRENDERSTATE_TEXTUREADDRESS:
      values_[D3DRENDERSTATE_TEXTUREADDRESSU] = values_[D3DRENDERSTATE_TEXTUREADDRESSV] = v;
      r.addressU = r.addressV = Address(v);
      break;
    case D3DRENDERSTATE_TEXTUREADDRESSU: r.addressU = Address(v); break;
    case D3DRENDERSTATE_TEXTUREADDRESSV: r.addressV = Address(v); break;
    case D3DRENDERSTATE_TEXTUREPERSPECTIVE: r.perspective = v != 0; break;
    case D3DRENDERSTATE_WRAPU: r.wrapU = v != 0; break;
    case D3DRENDERSTATE_WRAPV: r.wrapV = v != 0; break;
    case D3DRENDERSTATE_ZENABLE: r.zEnable = v != 0; break;
    case D3DRENDERSTATE_FILLMODE: r.fill = FillMode(v); break;
    // Phong shading is Gouraud shading here.
    case D3DRENDERSTATE_SHADEMODE: r.shade = v == D3DSHADE_FLAT ? Shade::kFlat : Shade::kGouraud; break;
    case D3DRENDERSTATE_ZWRITEENABLE: r.zWrite = v != 0; break;
    case D3DRENDERSTATE_ALPHATESTENABLE: r.alphaTest = v != 0; break;
    // TRUE leaves a line's last pixel undrawn.
    case D3DRENDERSTATE_LASTPIXEL: r.drawLastPixel = v == 0; break;
    case D3DRENDERSTATE_TEXTUREMAG: r.magFilter = FilterOf(v); break;
    case D3DRENDERSTATE_TEXTUREMIN: r.minFilter = FilterOf(v); break;
    case D3DRENDERSTATE_SRCBLEND: r.srcBlend = BlendFactor(v); break;
    case D3DRENDERSTATE_DESTBLEND: r.destBlend = BlendFactor(v); break;
    case D3DRENDERSTATE_TEXTUREMAPBLEND: r.textureBlend = TextureBlend(v); break;
    case D3DRENDERSTATE_CULLMODE: r.cull = Cull(v); break;
    case D3DRENDERSTATE_ZFUNC: r.zFunc = Compare(v); break;
    // A 16.16 fraction of full alpha (0x10000 is 1).
    case D3DRENDERSTATE_ALPHAREF: r.alphaRef = uint8_t(v >= 0x10000 ? 255 : (uint64_t(v) * 255 + 0x8000) >> 16); break;
    case D3DRENDERSTATE_ALPHAFUNC: r.alphaFunc = Compare(v); break;
    case D3DRENDERSTATE_DITHERENABLE: r.dither = v != 0; break;
    case D3DRENDERSTATE_ALPHABLENDENABLE: r.blend = v != 0; break;
    case D3DRENDERSTATE_FOGENABLE: r.fog = v != 0; break;
    case D3DRENDERSTATE_SPECULARENABLE: r.specular = v != 0; break;
    case D3DRENDERSTATE_FOGCOLOR: r.fogColor = v & 0xFFFFFF; break;
    case D3DRENDERSTATE_COLORKEYENABLE: r.colorKey = v != 0; break;
    case D3DRENDERSTATE_BORDERCOLOR: r.borderColor = v; break;
    // Kept and reported, without an effect on the picture: the device offers
    // vertex fog only, no antialiasing, stippling, raster operations or depth bias.
    default: break;
  }
  return D3D_OK;
}

}  // namespace velmor::d3d
