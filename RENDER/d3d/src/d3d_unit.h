// The name a shared unit reports under (RENDER_UNIT, in assertion and fatal
// reports). The units this folder shares are built once for each Direct3D
// driver: in the execute-buffer driver they keep their own names, in the
// DrawPrimitive driver (built with RENDER_DRAWPRIMITIVE) they are that
// driver's units of the same job in RENDER\dp\src.
#pragma once

#if defined(RENDER_DRAWPRIMITIVE)
#define D3D_SHARED_UNIT(exec3dName, prim3dName) "RENDER\\dp\\src\\" prim3dName
#else
#define D3D_SHARED_UNIT(exec3dName, prim3dName) "RENDER\\d3d\\src\\" exec3dName
#endif
