// Scenes on the DrawPrimitive device (the current viewport, the fatal
// brackets), render states set at once with the first failing result, and
// the viewport calls of the second interface family.
#include "dp_internal.h"
#include "prim3d_fixture.h"

namespace prim3dtest {
namespace {

using Prim3dScene = Prim3dTest;

// Two viewports exist, so the slot passed in has to decide which one becomes current; the second
// one made is the fake's viewports[1].
TEST_F(Prim3dScene, OpensOnTheSlotsViewportAsTheCurrentOne) {
  InitOrFail();
  MakeViewport();
  RECT rect{10, 20, 309, 219};
  const int32_t second = MakeViewport(&rect, 4.0f);
  // Drops the calls of start-up and viewport creation, so the comparison below covers
  // RDV_BeginScene alone, in order.
  world.log.clear();
  ASSERT_EQ(RDV_BeginScene(second, 0), RDV_OK);
  EXPECT_EQ(world.log, (std::vector<std::string>{"Viewport::GetViewport", "Device2::SetCurrentViewport",
                                                 "Device2::BeginScene"}));
  EXPECT_EQ(world.device2.current, static_cast<IDirect3DViewport2*>(world.viewports[1].get()));
  EXPECT_EQ(d3d::g_Scene.clip.left, 10.0f);
  // The rectangle's edges are inclusive: bottom row 219 gives a clip edge of 219 + 1 = 220, while
  // left 10 stays as it is.
  EXPECT_EQ(d3d::g_Scene.clip.bottom, 220.0f);
  EXPECT_EQ(d3d::g_Scene.depthDivisor, 4.0f);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_FALSE(world.device2.inScene);
}

TEST_F(Prim3dScene, RefusedScenesTouchNoDevice) {
  InitOrFail();
  int32_t unset = -1;
  ASSERT_EQ(RDV_CreateViewport(&unset), RDV_OK);
  world.log.clear();
  // Both the mode and the viewport are unusable here, and the mode's error is the one returned, so
  // the mode has to be judged first.
  EXPECT_EQ(RDV_BeginScene(unset, 1), RDV_ERR_SCENE_MODE);
  EXPECT_EQ(RDV_BeginScene(3, 0), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_BeginScene(unset, 0), RDV_ERR_VIEWPORT) << "no RDV_SetViewport yet";
  // Nothing to end either: the device would refuse, and its refusal is fatal.
  EXPECT_EQ(RDV_EndScene(), RDV_OK);
  // The empty log covers all four calls above: the refusals and the idle RDV_EndScene are settled
  // from the driver's own state, without even a viewport query.
  EXPECT_EQ(world.log, std::vector<std::string>{});
}

// The failures of the scene brackets that end the process, each after its
// debug message (none for EndScene).
TEST_F(Prim3dScene, FailingBracketsAreFatal) {
  const struct {
    const char* call;
    bool end;
    const char* debug;
  } cases[] = {
      {"Device2::SetCurrentViewport", false, "RDV_BeginScene: SetCurrentViewport error.\n"},
      {"Device2::BeginScene", false, "RDV_BeginScene: BeginScene error.\n"},
      {"Device2::EndScene", true, ""},
  };
  for (const auto& c : cases) {
    const std::string debug = ExpectFatal([&] {
      InitOrFail();
      viewport = MakeViewport();
      // The failure is armed only after start-up and MakeViewport have succeeded. In the EndScene
      // case RDV_BeginScene still has to work, since RDV_EndScene makes no device call without an
      // open scene.
      world.Fail(c.call, D3DERR_SCENE_BEGIN_FAILED);
      RDV_BeginScene(viewport, 0);
      if (c.end) RDV_EndScene();
    });
    EXPECT_TRUE(IsFatalReport(debug, c.debug, "dp_scene", "D3DERR_SCENE_BEGIN_FAILED")) << c.call;
  }
}

// The device states each driver state sets, as the device took them.
TEST_F(Prim3dScene, RenderStatesAreSetAtOnceInsideAndOutsideAScene) {
  InitOrFail();
  // Values are not all passed through. State 2 turns 3 into 4 and stops at 8 for both 9 and
  // 0xFFFFFFFF, so the largest value must not wrap round to 0. State 9 turns 0 and 1 into 1 and 2,
  // for two device states at once. State 5 passes 0x123456 on as decimal 1193046. State 11 ignores
  // its value and sets handle 0, as no polygon has been drawn yet. State 12 is accepted but
  // reaches no device state.
  const struct {
    uint32_t state, value;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 1, {"state 7=1"}},
      {1, 0, {"state 14=0"}},
      {2, 3, {"state 23=4"}},
      {2, 9, {"state 23=8"}},
      {2, 0xFFFFFFFF, {"state 23=8"}},
      {3, 1, {"state 27=1", "state 19=5", "state 20=6"}},
      {4, 1, {"state 28=1", "state 35=0"}},
      {5, 0x123456, {"state 34=1193046"}},
      {6, 1, {"state 2=1"}},
      {7, 2, {"state 9=2"}},
      {8, 1, {"state 29=1"}},
      {9, 1, {"state 17=2", "state 18=2"}},
      {9, 0, {"state 17=1", "state 18=1"}},
      {10, 1, {"state 26=1"}},
      {11, 0xFFFFFFFF, {"state 1=0"}},
      {12, 5, {}},
  };
  for (const auto& c : cases) {
    Forget();
    EXPECT_EQ(RDV_SetRenderState(c.state, c.value), RDV_OK) << c.state;
    EXPECT_EQ(Calls(), c.calls) << "state " << c.state << " = " << c.value;
  }
}

// Linear filtering is asked for whatever the device's description says.
TEST_F(Prim3dScene, FilteringIsNotTestedAgainstTheCapabilities) {
  // Set before InitOrFail, so that a driver reading the description at start-up would already find
  // nearest filtering only.
  world.hardware.dpcTriCaps.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST;
  InitOrFail();
  Forget();
  EXPECT_EQ(RDV_SetRenderState(9, 1), RDV_OK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"state 17=2", "state 18=2"}));
}

// A refused state returns its result and stops the states after it.
TEST_F(Prim3dScene, TheFirstRefusedStateIsTheResultAndTheRestAreNotSet) {
  const struct {
    uint32_t state;
    D3DRENDERSTATETYPE refused;
    std::vector<std::string> tried;
  } cases[] = {
      {3, D3DRENDERSTATE_ALPHABLENDENABLE, {"state 27=1"}},
      {3, D3DRENDERSTATE_SRCBLEND, {"state 27=1", "state 19=5"}},
      {4, D3DRENDERSTATE_FOGENABLE, {"state 28=1"}},
      {9, D3DRENDERSTATE_TEXTUREMAG, {"state 17=2"}},
      {0, D3DRENDERSTATE_ZENABLE, {"state 7=1"}},
  };
  InitOrFail();
  for (const auto& c : cases) {
    // Assigning the whole set replaces the refusal of the case before. The states taken so far are
    // cleared too, because their number is checked below.
    world.device2.refused = {{c.refused, D3DERR_SETVIEWPORTDATA_FAILED}};
    world.device2.states.clear();
    Forget();
    EXPECT_EQ(RDV_SetRenderState(c.state, 1), D3DERR_SETVIEWPORTDATA_FAILED) << c.state;
    EXPECT_EQ(Calls(), c.tried) << "state " << c.state;
    // The fake records a refused call in its calls but not in its states. With SRCBLEND refused,
    // states 27 and 19 are both tried and only 27 is taken: 2 - 1 = 1.
    EXPECT_EQ(world.device2.states.size(), c.tried.size() - 1) << "only those before the refused one were taken";
  }
}

// State 11 takes the handle of the last polygon's texture; after an
// untextured polygon its value names no texture, and handle 0 is set.
TEST_F(Prim3dScene, TheTextureStateTakesTheLastTexturedPolygonsHandle) {
  OpenScene();
  const int32_t t = MakeTexture(8, 8);
  const std::string handle = HandleOf(t);
  ASSERT_EQ(Polygon(RDV_KIND_TEXTURED, t, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK);
  Forget();
  EXPECT_EQ(RDV_SetRenderState(11, 0), RDV_OK);
  ASSERT_EQ(Polygon(RDV_KIND_FLAT, t, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK);
  EXPECT_EQ(RDV_SetRenderState(11, 0), RDV_OK);
  // The first entry is state 11 after the textured polygon. The next two come from the flat
  // polygon, which sets handle 0 itself before its fan although it was passed texture t. The last
  // is state 11 again, now without a texture.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"state 1=" + handle, "state 1=0", "fan 3", "state 1=0"}));
  // State 11 asks for a handle only when the last polygon had a texture, so a textured one is
  // drawn again. This has to precede the armed failure, because drawing asks for the handle as
  // well.
  ASSERT_EQ(Polygon(RDV_KIND_TEXTURED, t, {{1, 1}, {1, 9}, {9, 9}}), RDV_OK);
  world.Fail("Texture::GetHandle", D3DERR_TEXTURE_GETSURF_FAILED);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([] { RDV_SetRenderState(11, 0); }), "", "dp_scene",
                            "D3DERR_TEXTURE_GETSURF_FAILED"));
  // The same failing call met while drawing is also fatal, but is reported from the polygon unit
  // instead of the scene unit.
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { Polygon(RDV_KIND_TEXTURED, t, {{1, 1}, {1, 9}, {9, 9}}); }), "",
                            "dp_poly", "D3DERR_TEXTURE_GETSURF_FAILED"));
}

TEST_F(Prim3dScene, ViewportsComeFromTheSecondFamily) {
  InitOrFail();
  RECT rect{0, 0, 639, 479};
  const int32_t index = MakeViewport(&rect, 8.0f);
  EXPECT_EQ(world.Calls("D3D2::CreateViewport"), 1);
  EXPECT_EQ(world.Calls("Device2::AddViewport"), 1);
  EXPECT_EQ(world.Calls("Viewport::SetViewport"), 0);
  // The size is that of D3DVIEWPORT2's eleven 4-byte fields, 44 bytes. Width and height count both
  // edges, 639 - 0 + 1 = 640 and 479 - 0 + 1 = 480, and the depth given to MakeViewport, 8,
  // becomes dvMaxZ.
  const D3DVIEWPORT2& v = world.viewports[size_t(index)]->data2;
  EXPECT_EQ(v.dwSize, 44u);
  EXPECT_EQ(v.dwX, 0u);
  EXPECT_EQ(v.dwY, 0u);
  EXPECT_EQ(v.dwWidth, 640u);
  EXPECT_EQ(v.dwHeight, 480u);
  EXPECT_EQ(v.dvClipX, 1.0f);
  EXPECT_EQ(v.dvClipY, 1.0f);
  EXPECT_EQ(v.dvClipWidth, 1.0f);
  EXPECT_EQ(v.dvClipHeight, 1.0f);
  EXPECT_EQ(v.dvMinZ, 0.0f);
  EXPECT_EQ(v.dvMaxZ, 8.0f);
}

// Unlike the scene brackets, these failures return RDV_ERR_FAILED after their debug message, and
// the process goes on.
TEST_F(Prim3dScene, ViewportFailures) {
  InitOrFail();
  const struct {
    const char* call;
    bool create;  // the failure is in RDV_CreateViewport
    const char* debug;
  } cases[] = {
      {"D3D2::CreateViewport", true, "RDV_CreateViewport: CreateViewport error.\n"},
      {"Device2::AddViewport", true, "RDV_CreateViewport: AddViewport error.\n"},
      {"Viewport::SetViewport2", false, "RDV_SetViewport: SetViewport2 error.\n"},
  };
  for (const auto& c : cases) {
    velmor::testing::ClearDebugSink();
    // An armed failure must not outlast its case: AddViewport is reached only if CreateViewport
    // works again, and SetViewport2 only if both do.
    world.Fail(c.call, DDERR_GENERIC);
    int32_t index = -1;
    const int32_t created = RDV_CreateViewport(&index);
    EXPECT_EQ(created, c.create ? RDV_ERR_FAILED : RDV_OK) << c.call;
    ViewportDesc desc{nullptr, 0.0f, 1.0f};
    if (!c.create) {
      EXPECT_EQ(RDV_SetViewport(index, world.render.get(), &desc), RDV_ERR_FAILED) << c.call;
    }
    EXPECT_EQ(Debug(), c.debug);
    RDV_ReleaseViewport(index);
  }
}

}  // namespace
}  // namespace prim3dtest
