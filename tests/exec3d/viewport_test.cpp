// Viewport slots: creation, binding to a surface and rectangle, release, and
// their failures.
#include "d3d_exec.h"
#include "exec3d_fixture.h"

namespace exec3dtest {
namespace {

// Drives the RDV viewport calls against a fake Direct3D world, checking the returned code, the
// objects left behind and the debug text. SetUp initializes the renderer after the base fixture's
// own set-up, so a test starts with no slot taken. A test creates a slot, binds it with
// RDV_SetViewport, then compares the D3DVIEWPORT that reached the fake viewport with the slot's
// entry in d3d::g_Viewports. Failures are injected by call name through world.Fail.
class ViewportTest : public Exec3dTest {
 protected:
  void SetUp() override {
    Exec3dTest::SetUp();
    InitOrFail();
  }
};

TEST_F(ViewportTest, ThreeSlotsLowestFirst) {
  int32_t index = -1;
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(RDV_CreateViewport(&index), RDV_ERR_FAILED);
  // Frees the middle slot, so the next creation must fill the gap at 1.
  EXPECT_EQ(RDV_ReleaseViewport(1), RDV_OK);
  EXPECT_EQ(world.viewports[1]->refs, 0);
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(world.device.viewports.size(), 4u) << "each viewport is added to the device";
  // world.viewports runs in order of creation, not of slot: the object now in slot 1 is the fourth
  // made, at position 3.
  EXPECT_EQ(world.device.viewports[3], world.viewports[3].get());
}

TEST_F(ViewportTest, SetViewportDescribesTheRectangleOrTheWholeSurface) {
  int32_t index = -1;
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  // Right and bottom are inclusive: 639 - 0 + 1 gives the width of 640 expected below.
  RECT rect{0, 0, 639, 479};
  ViewportDesc desc{&rect, 0.25f, 10.0f};
  ASSERT_EQ(RDV_SetViewport(index, world.render.get(), &desc), RDV_OK);
  // A reference, so vp shows the result of each later RDV_SetViewport on this slot.
  const D3DVIEWPORT& vp = world.viewports[0]->data;
  EXPECT_EQ(vp.dwSize, 44u);
  EXPECT_EQ(vp.dwX, 0u);
  EXPECT_EQ(vp.dwY, 0u);
  EXPECT_EQ(vp.dwWidth, 640u);
  EXPECT_EQ(vp.dwHeight, 480u);
  EXPECT_EQ(vp.dvScaleX, 1.0f);
  EXPECT_EQ(vp.dvScaleY, 1.0f);
  EXPECT_EQ(vp.dvMaxX, 639.0f);
  EXPECT_EQ(vp.dvMaxY, 479.0f);
  EXPECT_EQ(vp.dvMinZ, 0.25f);
  EXPECT_EQ(vp.dvMaxZ, 10.0f);
  EXPECT_EQ(d3d::g_Viewports[index].minZ, 0.25f);
  EXPECT_EQ(d3d::g_Viewports[index].maxZ, 10.0f);
  // Again inclusive: 309 - 10 + 1 = 300 and 219 - 20 + 1 = 200.
  RECT inner{10, 20, 309, 219};
  desc.rect = &inner;
  ASSERT_EQ(RDV_SetViewport(index, world.render.get(), &desc), RDV_OK);
  EXPECT_EQ(vp.dwX, 10u);
  EXPECT_EQ(vp.dwY, 20u);
  EXPECT_EQ(vp.dwWidth, 300u);
  EXPECT_EQ(vp.dwHeight, 200u);
  FakeSurface* small = world.MakeClientSurface(320, 200);
  // Without a rectangle the size comes from the surface, and the origin must go back to 0 from the
  // 10 of the last binding.
  desc.rect = nullptr;
  ASSERT_EQ(RDV_SetViewport(index, small, &desc), RDV_OK);
  EXPECT_EQ(vp.dwX, 0u);
  EXPECT_EQ(vp.dwWidth, 320u);
  EXPECT_EQ(vp.dwHeight, 200u);
  EXPECT_EQ(d3d::g_Viewports[index].surface, small);
}

TEST_F(ViewportTest, ArgumentsAreCheckedNullsFirst) {
  int32_t index = -1;
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  ViewportDesc desc{nullptr, 0, 1};
  EXPECT_EQ(RDV_SetViewport(5, world.render.get(), &desc), RDV_ERR_VIEWPORT);
  // Slot and surface are both bad here; the null error wins, so the null check must come before
  // the range check.
  EXPECT_EQ(RDV_SetViewport(5, nullptr, &desc), RDV_ERR_NULL_VIEWPORT);
  EXPECT_EQ(RDV_SetViewport(7, nullptr, &desc), RDV_ERR_NULL_VIEWPORT);
  EXPECT_EQ(RDV_SetViewport(0, world.render.get(), nullptr), RDV_ERR_NULL_VIEWPORT);
  EXPECT_EQ(RDV_SetViewport(-1, world.render.get(), &desc), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_SetViewport(1, world.render.get(), &desc), RDV_ERR_VIEWPORT) << "a slot never created";
  EXPECT_EQ(RDV_ReleaseViewport(3), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_ReleaseViewport(-1), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_ReleaseViewport(2), RDV_OK) << "never created: nothing changes";
  EXPECT_EQ(world.Calls("Viewport::SetViewport"), 0);
}

TEST_F(ViewportTest, CreationFailuresLeaveTheSlotFree) {
  int32_t index = -1;
  world.Fail("D3D::CreateViewport", DDERR_OUTOFMEMORY);
  EXPECT_EQ(RDV_CreateViewport(&index), RDV_ERR_FAILED);
  EXPECT_EQ(index, 0) << "the index is written all the same";
  EXPECT_EQ(Debug(), "RDV_CreateViewport: CreateViewport error.\n");
  velmor::testing::ClearDebugSink();
  // An injected failure is used up by one call: this attempt gets past CreateViewport, and the
  // third succeeds with nothing reset.
  world.Fail("Device::AddViewport", DDERR_GENERIC);
  index = -1;
  EXPECT_EQ(RDV_CreateViewport(&index), RDV_ERR_FAILED);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Debug(), "RDV_CreateViewport: AddViewport error.\n");
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(world.viewports[0]->refs, 0) << "the object of the failed attempt was given back";
}

TEST_F(ViewportTest, SetViewportFailuresKeepTheSurface) {
  int32_t index = -1;
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  ViewportDesc desc{nullptr, 0, 1};
  world.Fail("RenderSurface::GetSurfaceDesc", DDERR_SURFACELOST);
  EXPECT_EQ(RDV_SetViewport(index, world.render.get(), &desc), RDV_ERR_FAILED);
  EXPECT_EQ(Debug(), "RDV_SetViewport: GetSurfaceDesc error.\n");
  // The slot had no earlier binding, so the surface is stored even when its description can't be
  // read.
  EXPECT_EQ(d3d::g_Viewports[index].surface, world.render.get());
  velmor::testing::ClearDebugSink();
  world.Fail("Viewport::SetViewport", DDERR_INVALIDPARAMS);
  EXPECT_EQ(RDV_SetViewport(index, world.render.get(), &desc), RDV_ERR_FAILED);
  EXPECT_EQ(Debug(), "RDV_SetViewport: SetViewport2 error.\n");
}

}  // namespace
}  // namespace exec3dtest
