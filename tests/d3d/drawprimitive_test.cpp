// The DrawPrimitive family: every primitive type against the triangles and
// lines it stands for, its flags and errors, render states set and read back
// (and refused), viewports made current, and the scene bracket.
#include "d3d_fixture.h"

namespace d3d_test {
namespace {

// Draws through the second family of interfaces and compares the pixels or result codes with what
// each call should give. SetUp adds an IDirect3D2, a device interface and a viewport to the World
// fixture; the device is the one World already made for the target, so render states are shared.
// Draw puts one primitive in a scene of its own, and tests then read the target through Pixels or
// At. A test that opens a scene itself must end it before calling Draw, because a nested
// BeginScene is refused.
class DrawPrimitive : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d2)), D3D_OK);
    ASSERT_EQ(d3d2->CreateDevice(IID_IDirect3DHALDevice, target, &device2), D3D_OK);
    ASSERT_EQ(d3d2->CreateViewport(&viewport2, nullptr), D3D_OK);
    // The viewport must be added before it is made current, since SetCurrentViewport refuses one
    // that does not belong to the device.
    ASSERT_EQ(device2->AddViewport(viewport2), D3D_OK);
    D3DVIEWPORT2 v{};
    v.dwSize = sizeof v;
    v.dwWidth = kW;
    v.dwHeight = kH;
    // The clip volume runs from -1 to 1 across and from 1 down to -1, hence a width and height of
    // 2.
    v.dvClipX = -1;
    v.dvClipY = 1;
    v.dvClipWidth = v.dvClipHeight = 2;
    v.dvMaxZ = 1;
    ASSERT_EQ(viewport2->SetViewport2(&v), D3D_OK);
    ASSERT_EQ(device2->SetCurrentViewport(viewport2), D3D_OK);
    ASSERT_EQ(device2->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
  }
  void TearDown() override {
    // The checks allow for a SetUp that stopped part-way. The references added here go before
    // World releases the objects beneath them.
    if (viewport2) viewport2->Release();
    if (device2) device2->Release();
    if (d3d2) d3d2->Release();
    World::TearDown();
  }

  // Draws inside a scene.
  HRESULT Draw(D3DPRIMITIVETYPE type, std::vector<D3DTLVERTEX> v, DWORD flags = D3DDP_WAIT) {
    EXPECT_EQ(device2->BeginScene(), D3D_OK);
    const HRESULT hr = device2->DrawPrimitive(type, D3DVT_TLVERTEX, v.data(), DWORD(v.size()), flags);
    // The scene is ended even when the draw failed, so a refused call does not leave a scene open
    // for the next one.
    EXPECT_EQ(device2->EndScene(), D3D_OK);
    return hr;
  }

  IDirect3D2* d3d2 = nullptr;
  IDirect3DDevice2* device2 = nullptr;
  IDirect3DViewport2* viewport2 = nullptr;
};

// Each primitive type draws exactly what its triangles drawn one by one as
// lists draw.
TEST_F(DrawPrimitive, PrimitiveTypesAreTheirTriangles) {
  // Each corner has its own colour, so under flat shading a triangle that takes its colour from
  // the wrong vertex changes the picture.
  const std::vector<D3DTLVERTEX> ring = {TL(3, 2, 0xFFFF0000u), TL(20, 3, 0xFF00FF00u), TL(28, 12, 0xFF0000FFu),
                                         TL(18, 21, 0xFFFFFF00u), TL(5, 17, 0xFF00FFFFu)};
  const std::vector<D3DTLVERTEX> strip = {TL(2, 2), TL(3, 20), TL(12, 3), TL(14, 21), TL(26, 5), TL(29, 22)};
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    std::vector<D3DTLVERTEX> vertices;
    std::vector<std::vector<int>> as;  // the same as a list of these (triangles or lines)
    D3DPRIMITIVETYPE asType;
  } cases[] = {
      // A fan's triangles are (1, 2, 0), (2, 3, 0), ...: flat shading takes the colour of vertex 1, 2, ...
      {"fan", D3DPT_TRIANGLEFAN, ring, {{1, 2, 0}, {2, 3, 0}, {3, 4, 0}}, D3DPT_TRIANGLELIST},
      // A strip turns every other triangle round.
      {"strip", D3DPT_TRIANGLESTRIP, strip, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}}, D3DPT_TRIANGLELIST},
      {"line strip", D3DPT_LINESTRIP, ring, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, D3DPT_LINELIST},
  };
  // Both shadings are needed: Gouraud blends the three corners whatever their order, while flat
  // shading also depends on which vertex comes first.
  for (DWORD shade : {DWORD(D3DSHADE_GOURAUD), DWORD(D3DSHADE_FLAT)})
    for (const Case& c : cases) {
      ASSERT_EQ(device2->SetRenderState(D3DRENDERSTATE_SHADEMODE, shade), D3D_OK);
      Fill(target, 0);
      ASSERT_EQ(Draw(c.type, c.vertices), D3D_OK) << c.name;
      const auto once = Pixels();
      Fill(target, 0);
      // Spells the primitive out as a plain list: for the fan, {2, 3, 0} appends ring[2], ring[3]
      // and ring[0], and its three triangles make nine vertices.
      std::vector<D3DTLVERTEX> list;
      for (const auto& p : c.as)
        for (int i : p) list.push_back(c.vertices[size_t(i)]);
      ASSERT_EQ(Draw(c.asType, list), D3D_OK) << c.name;
      EXPECT_EQ(once, Pixels()) << c.name << " shade " << shade;
      // Two empty pictures would also be equal, so the first must have more than 20 lit pixels for
      // the match to count.
      int lit = 0;
      for (uint16_t p : once) lit += p != 0;
      EXPECT_GT(lit, 20) << c.name;
    }
}

TEST_F(DrawPrimitive, PointsAndLines) {
  ASSERT_EQ(Draw(D3DPT_POINTLIST, {TL(1, 1), TL(30, 20)}), D3D_OK);
  EXPECT_EQ(At(1, 1), 0xFFFF);
  EXPECT_EQ(At(30, 20), 0xFFFF);
  // Pairs; an odd vertex at the end is left over.
  ASSERT_EQ(Draw(D3DPT_LINELIST, {TL(2, 5), TL(6, 5), TL(2, 8), TL(6, 8), TL(9, 9)}), D3D_OK);
  // LASTPIXEL starts as TRUE, which leaves the end point out: the line from 2 to 6 lights x = 2 to
  // 5. Nothing clears the target here, so the zero checks below rely on a new surface starting
  // black.
  for (int x = 2; x < 6; ++x) EXPECT_EQ(At(x, 5), 0xFFFF);
  EXPECT_EQ(At(6, 5), 0);
  EXPECT_EQ(At(9, 9), 0);
  ASSERT_EQ(device2->SetRenderState(D3DRENDERSTATE_LASTPIXEL, FALSE), D3D_OK);  // now the end point is drawn
  // Uses a row not drawn on before, so the lit end point can only come from this line.
  ASSERT_EQ(Draw(D3DPT_LINELIST, {TL(2, 11), TL(6, 11)}), D3D_OK);
  EXPECT_EQ(At(6, 11), 0xFFFF);
}

TEST_F(DrawPrimitive, ArgumentsAndTheSceneBracket) {
  std::vector<D3DTLVERTEX> tri = {TL(0, 0), TL(10, 0), TL(0, 10)};
  // Outside a scene nothing is drawn.
  EXPECT_EQ(device2->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, tri.data(), 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
  // Opened by hand, because the calls below share one scene and Draw would open its own.
  ASSERT_EQ(device2->BeginScene(), D3D_OK);
  EXPECT_EQ(device2->BeginScene(), D3DERR_SCENE_IN_SCENE);
  // Each case spoils one argument of an otherwise valid call. They run inside a scene, so the
  // error comes from the argument and not from a missing BeginScene.
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    D3DVERTEXTYPE vt;
    void* vertices;
    DWORD count, flags;
  } cases[] = {
      {"untransformed vertices", D3DPT_TRIANGLELIST, D3DVT_VERTEX, tri.data(), 3, 0},
      {"lit vertices", D3DPT_TRIANGLELIST, D3DVT_LVERTEX, tri.data(), 3, 0},
      {"no vertices", D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, nullptr, 3, 0},
      {"count 0", D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, tri.data(), 0, 0},
      {"unknown flag", D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, tri.data(), 3, 0x100},
      {"unknown type", D3DPRIMITIVETYPE(7), D3DVT_TLVERTEX, tri.data(), 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device2->DrawPrimitive(c.type, c.vt, c.vertices, c.count, c.flags), DDERR_INVALIDPARAMS) << c.name;
  // The four known flags are accepted together, in contrast to the unknown 0x100 above.
  EXPECT_EQ(device2->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, tri.data(), 3,
                                   D3DDP_WAIT | D3DDP_DONOTCLIP | D3DDP_OUTOFORDER | D3DDP_DONOTUPDATEEXTENTS),
            D3D_OK);
  ASSERT_EQ(device2->EndScene(), D3D_OK);
  EXPECT_EQ(device2->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  // Too many vertices for the device.
  D3DDEVICEDESC hw = velmor::testing::DefaultDeviceDescription();
  // The triangle has three vertices, one more than this limit. The fixture's TearDown puts the
  // default description back.
  hw.dwMaxVertexCount = 2;
  velmor::testing::SetDeviceDescription(hw);
  EXPECT_EQ(Draw(D3DPT_TRIANGLELIST, tri), DDERR_INVALIDPARAMS);
}

TEST_F(DrawPrimitive, CurrentViewport) {
  IDirect3DViewport2* v = nullptr;
  ASSERT_EQ(device2->GetCurrentViewport(&v), D3D_OK);
  EXPECT_EQ(v, viewport2);
  // GetCurrentViewport added a reference, which has to be given back although the fixture holds
  // its own.
  v->Release();
  // Only a viewport of this device can be made current; deleting it leaves none.
  IDirect3DViewport2* loose = nullptr;
  ASSERT_EQ(d3d2->CreateViewport(&loose, nullptr), D3D_OK);
  Keep(loose);
  // The viewport exists but has not been added to the device yet; the same call succeeds further
  // down, after AddViewport.
  EXPECT_EQ(device2->SetCurrentViewport(loose), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device2->AddViewport(viewport2), DDERR_INVALIDPARAMS);  // already added
  ASSERT_EQ(device2->DeleteViewport(viewport2), D3D_OK);
  EXPECT_EQ(device2->DeleteViewport(viewport2), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device2->GetCurrentViewport(&v), DDERR_NOTFOUND);
  // With the current viewport deleted there is nothing to draw into, so even a valid point is
  // refused and the target stays black for the pixel check below.
  EXPECT_EQ(Draw(D3DPT_POINTLIST, {TL(1, 1)}), DDERR_INVALIDPARAMS);
  // Limited to the current viewport's rectangle.
  ASSERT_EQ(device2->AddViewport(loose), D3D_OK);
  D3DVIEWPORT2 r{};
  r.dwSize = sizeof r;
  // The rectangle is half open: 10 + 5 and 4 + 6 give x from 10 to 14 and y from 4 to 9, which is
  // 30 pixels.
  r.dwX = 10;
  r.dwY = 4;
  r.dwWidth = 5;
  r.dwHeight = 6;
  ASSERT_EQ(loose->SetViewport2(&r), D3D_OK);
  ASSERT_EQ(device2->SetCurrentViewport(loose), D3D_OK);
  // The fan reaches past every edge of the surface, so only the viewport can be what limits the
  // lit area.
  ASSERT_EQ(Draw(D3DPT_TRIANGLEFAN, {TL(-5, -5), TL(50, -5), TL(50, 50), TL(-5, 50)}), D3D_OK);
  // One copy serves all 768 comparisons, where At would lock and copy the surface for each.
  const auto px = Pixels();
  for (int y = 0; y < int(kH); ++y)
    for (int x = 0; x < int(kW); ++x)
      ASSERT_EQ(px[size_t(y) * kW + x] != 0, x >= 10 && x < 15 && y >= 4 && y < 10) << x << "," << y;
}

TEST_F(DrawPrimitive, RenderStatesRoundTripAndRefusal) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
    HRESULT result;
  } cases[] = {
      {D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER, D3D_OK},
      {D3DRENDERSTATE_ZFUNC, 9, DDERR_INVALIDPARAMS},
      {D3DRENDERSTATE_ZFUNC, 0, DDERR_INVALIDPARAMS},
      {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEARMIPLINEAR, D3D_OK},
      {D3DRENDERSTATE_SRCBLEND, 14, DDERR_INVALIDPARAMS},
      {D3DRENDERSTATE_FOGCOLOR, 0x123456, D3D_OK},
      {D3DRENDERSTATE_STIPPLEPATTERN00, 0xAAAA5555u, D3D_OK},
      {D3DRENDERSTATETYPE(42), 1, DDERR_INVALIDPARAMS},
      {D3DRENDERSTATETYPE(0), 1, DDERR_INVALIDPARAMS},
      {D3DRENDERSTATETYPE(200), 1, DDERR_INVALIDPARAMS},
  };
  // The cases run in order on one device, so the order matters: the first sets ZFUNC to GREATER,
  // and the refused 9 and 0 must then leave GREATER in place.
  for (const Case& c : cases) {
    DWORD before = 0;
    // States the device does not know cannot be read either, so for them only the result of the
    // set is checked.
    const bool known = device2->GetRenderState(c.state, &before) == D3D_OK;
    EXPECT_EQ(device2->SetRenderState(c.state, c.value), c.result) << c.state << " = " << c.value;
    DWORD after = 0;
    if (known) {
      ASSERT_EQ(device2->GetRenderState(c.state, &after), D3D_OK);
      EXPECT_EQ(after, c.result == D3D_OK ? c.value : before) << c.state;
    }
  }
  // Address sets both directions.
  ASSERT_EQ(device2->SetRenderState(D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_CLAMP), D3D_OK);
  DWORD u = 0, v = 0;
  device2->GetRenderState(D3DRENDERSTATE_TEXTUREADDRESSU, &u);
  device2->GetRenderState(D3DRENDERSTATE_TEXTUREADDRESSV, &v);
  EXPECT_EQ(u, DWORD(D3DTADDRESS_CLAMP));
  EXPECT_EQ(v, DWORD(D3DTADDRESS_CLAMP));
  EXPECT_EQ(device2->GetRenderState(D3DRENDERSTATE_ZFUNC, nullptr), DDERR_INVALIDPARAMS);

  // A refused state answers with the test's result and keeps its value.
  velmor::testing::RefuseRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, DDERR_UNSUPPORTED);
  EXPECT_EQ(device2->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE), DDERR_UNSUPPORTED);
  // Starts at 1 so that a read which wrote nothing would not pass for FALSE.
  DWORD blend = 1;
  ASSERT_EQ(device2->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &blend), D3D_OK);
  EXPECT_EQ(blend, DWORD(FALSE));
  // Arming the state with D3D_OK lifts the refusal, and the same set then succeeds.
  velmor::testing::RefuseRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, D3D_OK);
  EXPECT_EQ(device2->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE), D3D_OK);
}

TEST_F(DrawPrimitive, DefaultStatesOfANewDevice) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } cases[] = {
      {D3DRENDERSTATE_TEXTUREHANDLE, 0},      {D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE},
      {D3DRENDERSTATE_ZENABLE, TRUE},         // a z-buffer is attached
      {D3DRENDERSTATE_ZWRITEENABLE, TRUE},    {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
      {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
      {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}, {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST},
      {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRENDERSTATE_LASTPIXEL, TRUE},
      {D3DRENDERSTATE_COLORKEYENABLE, TRUE},  {D3DRENDERSTATE_TEXTUREADDRESSU, D3DTADDRESS_WRAP},
  };
  // CULLMODE was set by SetUp; a device on a surface without a z-buffer starts without depth.
  for (const Case& c : cases) {
    // None of the expected values is 0xDEAD, so a read that leaves the variable alone is noticed.
    DWORD v = 0xDEAD;
    ASSERT_EQ(device2->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << c.state;
  }
  LPDIRECTDRAWSURFACE plain = Keep(Surface(8, 8, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY));
  IDirect3DDevice2* d = nullptr;
  // The new surface gets a device of its own, so the culling chosen in SetUp does not reach it and
  // the default of D3DCULL_CCW can be seen.
  ASSERT_EQ(d3d2->CreateDevice(IID_IDirect3DHALDevice, plain, &d), D3D_OK);
  // Kept after its surface and so released after it, which works because the device holds its own
  // reference to the surface.
  Keep(d);
  // Neither starting value equals the expected one, so both reads must really store a result.
  DWORD z = 0xDEAD, cull = 0;
  d->GetRenderState(D3DRENDERSTATE_ZENABLE, &z);
  d->GetRenderState(D3DRENDERSTATE_CULLMODE, &cull);
  EXPECT_EQ(z, DWORD(FALSE));
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
}

}  // namespace
}  // namespace d3d_test
