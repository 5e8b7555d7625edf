// The table behind RDV_SetRenderState, shared by both Direct3D drivers: which
// device render states each of the driver's state numbers sets. exec3d
// records them into its execute buffer, prim3d sets them at once.
#define RENDER_UNIT "RENDER\\d3d\\src\\d3d_states"

#include "d3d_internal.h"

namespace d3d {

bool RenderStateTakesTexture(uint32_t state, uint32_t value) {
  return state == 11 && static_cast<int32_t>(value) >= 0;
}

int ExpandRenderState(uint32_t state, uint32_t value, bool linearFiltering, D3DTEXTUREHANDLE handle,
                      RenderStateValue out[kMaxStatesPerCall]) {
  int count = 0;
  auto add = [&](D3DRENDERSTATETYPE type, DWORD arg) { out[count++] = RenderStateValue{type, arg}; };
  switch (state) {
    case 0: add(D3DRENDERSTATE_ZENABLE, value); break;
    case 1: add(D3DRENDERSTATE_ZWRITEENABLE, value); break;
    // Compared unsigned: 0 to 6 name D3DCMP_NEVER to D3DCMP_GREATEREQUAL, anything else is ALWAYS.
    case 2: add(D3DRENDERSTATE_ZFUNC, value <= 6 ? value + 1 : DWORD(D3DCMP_ALWAYS)); break;
    case 3:
      add(D3DRENDERSTATE_ALPHABLENDENABLE, value);
      add(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
      add(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
    case 4:
      add(D3DRENDERSTATE_FOGENABLE, value);
      add(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE);
      break;
    case 5: add(D3DRENDERSTATE_FOGCOLOR, value); break;
    case 6: add(D3DRENDERSTATE_ANTIALIAS, value); break;
    case 7: add(D3DRENDERSTATE_SHADEMODE, value); break;
    case 8: add(D3DRENDERSTATE_SPECULARENABLE, value); break;
    case 9: {
      const DWORD filter = value == 1 && linearFiltering ? D3DFILTER_LINEAR : D3DFILTER_NEAREST;
      add(D3DRENDERSTATE_TEXTUREMAG, filter);
      add(D3DRENDERSTATE_TEXTUREMIN, filter);
      break;
    }
    case 10: add(D3DRENDERSTATE_DITHERENABLE, value); break;
    // A negative value selects no texture; otherwise the caller's handle.
    case 11: add(D3DRENDERSTATE_TEXTUREHANDLE, RenderStateTakesTexture(state, value) ? handle : 0); break;
    default: break;
  }
  return count;
}

}  // namespace d3d
