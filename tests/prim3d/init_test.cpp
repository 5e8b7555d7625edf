// Device search, the DrawPrimitive device and the texture device, the
// opening render states set on the device, initialization failures and
// release.
#include <cstring>

#include "dp_internal.h"
#include "prim3d_fixture.h"

namespace prim3dtest {
namespace {

using Prim3dInit = Prim3dTest;

// Runs the driver's initialization against a fake DirectDraw and Direct3D world, then checks what
// it asked of that world, what it answered and which references it kept. Failures are arranged in
// the world beforehand, so each test sets up its refusals first and initializes afterwards.
// Evidence comes from the world's call log, the debug text, the driver's global interface pointers
// and the reference counts of the fake objects. Release closes the cycle: it must also work after
// a failed initialization and when called twice.
TEST_F(Prim3dInit, FindsAHardwareDeviceAndMakesBothDeviceInterfacesOnTheSurface) {
  InitOrFail();
  ASSERT_EQ(world.d3d2.lastSearch.size(), sizeof(D3DFINDDEVICESEARCH));
  D3DFINDDEVICESEARCH search;
  std::memcpy(&search, world.d3d2.lastSearch.data(), sizeof search);
  EXPECT_EQ(search.dwSize, 92u);
  EXPECT_EQ(search.dwFlags, DWORD(D3DFDS_HARDWARE)) << "hardware only, no triangle capabilities asked for";
  EXPECT_EQ(search.bHardware, TRUE);
  // Builds the expected request from zeros plus the three fields checked above, so the byte
  // comparison catches a stray value in any other field without naming them one by one.
  D3DFINDDEVICESEARCH zero;
  std::memset(&zero, 0, sizeof zero);
  zero.dwSize = search.dwSize;
  zero.dwFlags = search.dwFlags;
  zero.bHardware = search.bHardware;
  EXPECT_EQ(std::memcmp(&search, &zero, sizeof search), 0) << "every other byte is 0";
  EXPECT_EQ(world.d3d2.lastResultSize, 428u);
  EXPECT_TRUE(world.d3d2.createdKind == IID_IDirect3DHALDevice);
  EXPECT_EQ(world.d3d2.createdOn, world.render.get());
  EXPECT_EQ(d3d::g_lpDevice, static_cast<IDirect3DDevice2*>(&world.device2));
  EXPECT_EQ(d3d::g_lpTextureDevice, static_cast<IDirect3DDevice*>(&world.device));
  // One reference is the world's own and one is the driver's; after RDV_Release the count is back
  // to 1.
  EXPECT_EQ(world.device.refs, 2) << "the texture device stays referenced";
  EXPECT_EQ(world.log, (std::vector<std::string>{
                           "DirectDraw::QueryInterface", "D3D2::FindDevice", "D3D2::CreateDevice",
                           "RenderSurface::QueryInterface", "Device2::SetRenderState", "Device2::SetRenderState",
                           "Device2::SetRenderState", "Device2::SetRenderState", "Device2::SetRenderState",
                           "Device2::SetRenderState", "RenderSurface::GetSurfaceDesc", "Device::EnumTextureFormats"}))
      << "formats are enumerated on the texture device, without a further QueryInterface";
  EXPECT_EQ(world.Calls("D3D::FindDevice"), 0) << "nothing of the first Direct3D interface";
}

// The opening states, in this order, each tried whatever the one before answered.
TEST_F(Prim3dInit, SetsTheOpeningStatesDirectlyInOrder) {
  // The refusal has to be in place before initialization, which is when the states are set. The
  // refused state sits in the middle of the sequence, so the calls listed after it show that the
  // driver carried on.
  world.device2.refused[D3DRENDERSTATE_SUBPIXEL] = DDERR_UNSUPPORTED;
  InitOrFail();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"state 22=1", "state 29=0", "state 31=1", "state 4=1", "state 17=1",
                                               "state 18=1"}));
  EXPECT_EQ(world.device2.states[D3DRENDERSTATE_CULLMODE], DWORD(D3DCULL_NONE));
  EXPECT_EQ(world.device2.states.count(D3DRENDERSTATE_SUBPIXEL), 0u) << "refused, and not examined";
}

// Every failure of initialization: its debug text and result, the
// RenderMask left alone, and whatever was made released by RDV_Release (the
// fixture checks that).
struct InitFailure {
  const char* name;
  // Runs on the fresh world before Init, to make one step fail.
  std::function<void(FakeWorld&)> arrange;
  int32_t result;
  // The whole debug output, not a part of it: a failing FindDevice call must give both of its
  // lines.
  const char* debug;
  bool keepsDirect3D;  // g_lpD3D still held after the failure
};

// Each row gets its own fixture and world, so a failure arranged for one row cannot reach the
// next.
class Prim3dInitFailure : public Prim3dTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(Prim3dInitFailure, ReportsAndReturns) {
  const InitFailure& c = GetParam();
  c.arrange(world);
  // A recognizable value set before Init, so that any write to the mask on a failure path shows up
  // below.
  RDV_SetRenderMask(0x1234);
  EXPECT_EQ(Init(), c.result);
  EXPECT_EQ(Debug(), c.debug);
  int16_t mask = 0;
  RDV_GetRenderMask(&mask);
  EXPECT_EQ(uint16_t(mask), 0x1234);
  // Has to be read before RDV_Release, which clears the pointer.
  EXPECT_EQ(d3d::g_lpD3D != nullptr, c.keepsDirect3D);
  EXPECT_EQ(RDV_Release(), RDV_OK);
}

// The rows follow the order of initialization. Up to the device search a failure leaves g_lpD3D
// null; from CreateDevice on it stays held until RDV_Release. The number in the FindDevice text is
// DDERR_NOTFOUND, 0x887600FF, printed as a signed decimal. With only 8 and 32 bit depths offered,
// the search call itself succeeds, so just the second line appears.
INSTANTIATE_TEST_SUITE_P(
    Rows, Prim3dInitFailure,
    ::testing::Values(
        InitFailure{"QueryInterfaceFails", [](FakeWorld& w) { w.Fail("DirectDraw::QueryInterface", E_NOINTERFACE); },
                    1, "Initialize3DDevice: QueryInterface error.\n", false},
        InitFailure{"NullInterface", [](FakeWorld& w) { w.nullD3D = true; }, 1,
                    "Initialize3DDevice: Invalid D3D interface obtained.\n", false},
        InitFailure{"FindDeviceFails", [](FakeWorld& w) { w.Fail("D3D2::FindDevice", DDERR_NOTFOUND); }, 1,
                    "Initialize3DDevice: FindDevice error:-2005532417\n"
                    "Initialize3DDevice: Compatible device not found.\n",
                    false},
        InitFailure{"NoSixteenBitRendering", [](FakeWorld& w) { w.hardware.dwDeviceRenderBitDepth = DDBD_8 | DDBD_32; },
                    1, "Initialize3DDevice: Compatible device not found.\n", false},
        InitFailure{"CreateDeviceFails", [](FakeWorld& w) { w.Fail("D3D2::CreateDevice", DDERR_GENERIC); }, 1,
                    "Initialize3DDevice: CreateDevice error.\n", true},
        InitFailure{"TextureDeviceQueryFails",
                    [](FakeWorld& w) { w.Fail("RenderSurface::QueryInterface", E_NOINTERFACE); }, 1,
                    "Initialize3DDevice: QueryInterface error.\n", true},
        InitFailure{"EightBitRenderSurface",
                    [](FakeWorld& w) { w.MakeRenderSurface(fakedd::SurfaceFormat::Indexed8(640, 480)); }, 1,
                    "InitializeTextureModel: RGBBitCount != 16, 8.\n", true},
        InitFailure{"NoTextureMapping",
                    [](FakeWorld& w) { w.Fail("Device::EnumTextureFormats", D3DERR_TEXTURE_NO_SUPPORT); }, 27,
                    "InitializeTextureModel: Hardware doesn't support texture mapping.\n", true},
        InitFailure{"NoUsableTextureFormat", [](FakeWorld& w) { w.textureFormats = {}; }, 24,
                    "InitializeTextureModel: Couldn't find valid texture format.\n", true}),
    [](const ::testing::TestParamInfo<InitFailure>& info) { return std::string(info.param.name); });

// The texture device stays referenced until RDV_Release whatever the texture
// model answered.
TEST_F(Prim3dInit, TheTextureDeviceIsKeptWhenTextureMappingFails) {
  world.Fail("Device::EnumTextureFormats", D3DERR_TEXTURE_NO_SUPPORT);
  EXPECT_EQ(Init(), 27);
  EXPECT_EQ(world.device.refs, 2);
  EXPECT_EQ(RDV_Release(), RDV_OK);
  EXPECT_EQ(world.device.refs, 1);
}

// Unlike the failures in the table, this one does not return a result: it ends in the fatal
// report, which carries the driver's message, the unit name and the description of
// DDERR_SURFACELOST.
TEST_F(Prim3dInit, AFailingSurfaceDescriptionOfTheTextureModelIsFatal) {
  world.Fail("RenderSurface::GetSurfaceDesc", DDERR_SURFACELOST);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { Init(); }), "InitializeTextureModel: GetSurfaceDesc error.\n",
                            "dp_texture",
                            "Access to this surface is being refused because the surface is gone. The "
                            "DIRECTDRAWSURFACE object representing this surface should have Restore called on it."));
}

#if !defined(RENDER_CHECKED)
// Holds only without RENDER_CHECKED, since the checked build stops on an assertion for the same
// arguments. The empty log shows that both arguments are tested before either object is used.
TEST_F(Prim3dInit, ANullObjectIsRefusedBeforeAnyCall) {
  EXPECT_EQ(RDV_Initialize(nullptr, world.render.get()), 1);
  EXPECT_EQ(RDV_Initialize(&world.dd, nullptr), 1);
  EXPECT_EQ(Debug(), "Initialize3DDevice: NULL parameter passed.\nInitialize3DDevice: NULL parameter passed.\n");
  EXPECT_TRUE(world.log.empty());
}
#endif

// The palette, texture and viewport give the second initialization something to let go of. A count
// of 2 is the world's reference plus one from the driver; had the first round leaked, it would be
// 3. Viewports and surfaces made along the way must drop to 0.
TEST_F(Prim3dInit, InitializingAgainReleasesTheFirstObjects) {
  InitOrFail();
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  MakeTexture(8, 8);
  MakeViewport();
  InitOrFail();
  EXPECT_EQ(world.device2.refs, 2);
  EXPECT_EQ(world.device.refs, 2);
  EXPECT_EQ(world.d3d2.refs, 2);
  EXPECT_EQ(world.viewports[0]->refs, 0);
  for (const auto& s : world.surfaces) EXPECT_EQ(s->refs, 0);
}

// The scene is ended first, so release is tested with a texture and viewport alive but no scene
// open. The pointers must be null afterwards, or the second release would act on interfaces
// already given up.
TEST_F(Prim3dInit, ReleaseLetsGoOfEverythingAndClearsTheReferences) {
  OpenScene();
  MakeTexture(16, 16);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(RDV_Release(), RDV_OK);
  EXPECT_EQ(world.Unreleased(), "");
  EXPECT_EQ(d3d::g_lpDevice, nullptr);
  EXPECT_EQ(d3d::g_lpTextureDevice, nullptr);
  EXPECT_EQ(d3d::g_lpD3D, nullptr);
  EXPECT_EQ(RDV_Release(), RDV_OK) << "a second release finds nothing to release";
}

TEST_F(Prim3dInit, TheExportsThatDoNothingAnswerZero) {
  InitOrFail();
  ExpectTheNoOpExportsDoNothing();
}

}  // namespace
}  // namespace prim3dtest
