// Viewports: both record forms set and read back, their checks, and clearing
// the render target and z-buffer within them.
#include "d3d_fixture.h"

namespace d3d_test {
namespace {

using Viewports = World;

// The two record forms write one shared state: what goes in through one interface is read back
// through the other. A field that a form lacks, such as dvScaleX in the second, must survive a
// write through that form.
TEST_F(Viewports, BothFormsShareTheRectangleAndDepthRange) {
  IDirect3DViewport2* v2 = nullptr;
  ASSERT_EQ(viewport->QueryInterface(IID_IDirect3DViewport2, reinterpret_cast<void**>(&v2)), D3D_OK);
  Keep(v2);
  D3DVIEWPORT first{};
  first.dwSize = sizeof first;
  first.dwX = 10;
  first.dwY = 20;
  first.dwWidth = 300;
  first.dwHeight = 200;
  first.dvScaleX = 2.5f;
  first.dvMaxX = 639;
  first.dvMinZ = 0.25f;
  first.dvMaxZ = 0.75f;
  ASSERT_EQ(viewport->SetViewport(&first), D3D_OK);
  D3DVIEWPORT back{};
  back.dwSize = sizeof back;
  ASSERT_EQ(viewport->GetViewport(&back), D3D_OK);
  // The record was zeroed and has only four-byte fields, so memcmp meets no padding and also
  // checks the fields left at zero.
  EXPECT_EQ(std::memcmp(&back, &first, sizeof back), 0);
  D3DVIEWPORT2 second{};
  second.dwSize = sizeof second;
  ASSERT_EQ(v2->GetViewport2(&second), D3D_OK);
  EXPECT_EQ(second.dwX, 10u);
  EXPECT_EQ(second.dwHeight, 200u);
  EXPECT_EQ(second.dvMaxZ, 0.75f);
  // second still holds what GetViewport2 returned, so writing it back changes just dwX and the
  // clip width.
  second.dwX = 1;
  second.dvClipWidth = 2;
  ASSERT_EQ(v2->SetViewport2(&second), D3D_OK);
  ASSERT_EQ(viewport->GetViewport(&back), D3D_OK);
  EXPECT_EQ(back.dwX, 1u);
  EXPECT_EQ(back.dvScaleX, 2.5f);  // the first form's own fields stay as given

  // Both records are 44 bytes long, so 40 and 48 miss by one four-byte field on either side. The
  // getters check dwSize too, so a caller must fill it in before asking.
  struct Case {
    DWORD size;
  } sizes[] = {{0}, {40}, {48}};
  for (const Case& c : sizes) {
    D3DVIEWPORT v{};
    v.dwSize = c.size;
    D3DVIEWPORT2 w{};
    w.dwSize = c.size;
    EXPECT_EQ(viewport->SetViewport(&v), DDERR_INVALIDPARAMS) << c.size;
    EXPECT_EQ(viewport->GetViewport(&v), DDERR_INVALIDPARAMS) << c.size;
    EXPECT_EQ(v2->SetViewport2(&w), DDERR_INVALIDPARAMS) << c.size;
    EXPECT_EQ(v2->GetViewport2(&w), DDERR_INVALIDPARAMS) << c.size;
  }
  EXPECT_EQ(viewport->SetViewport(nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(Viewports, ClearFillsTargetAndDepthWithinTheViewport) {
  Fill(target, 0x1234);
  Fill(depth, 0x0101);
  D3DVIEWPORT v{};
  v.dwSize = sizeof v;
  v.dwX = 4;
  v.dwY = 2;
  v.dwWidth = 10;
  v.dwHeight = 10;
  ASSERT_EQ(viewport->SetViewport(&v), D3D_OK);
  // Rectangles are in target coordinates, exclude their right and bottom edges, and are cut to the
  // viewport, x 4 to 13 and y 2 to 11. The first leaves x 4 to 7, y 2 to 5; the second leaves x 12
  // to 13, y 10 to 11.
  D3DRECT rects[] = {{0, 0, 8, 6}, {12, 10, 100, 100}};
  ASSERT_EQ(viewport->Clear(2, rects, D3DCLEAR_TARGET), D3D_OK);
  const auto px = Pixels();
  for (int y = 0; y < int(kH); ++y)
    for (int x = 0; x < int(kW); ++x) {
      const bool first = x >= 4 && x < 8 && y >= 2 && y < 6, second = x >= 12 && x < 14 && y >= 10 && y < 12;
      ASSERT_EQ(px[size_t(y) * kW + x], first || second ? 0 : 0x1234) << x << "," << y;
    }
  for (uint16_t z : Pixels(depth)) ASSERT_EQ(z, 0x0101);  // the target only
  ASSERT_EQ(viewport->Clear(1, rects, D3DCLEAR_ZBUFFER), D3D_OK);
  const auto zs = Pixels(depth);
  // Pixel (5,3) lies in the one rectangle passed and gets the largest 16-bit depth. Pixel (9,3) is
  // inside the viewport but right of the rectangle, so it keeps its old value.
  EXPECT_EQ(zs[size_t(3) * kW + 5], 0xFFFF);
  EXPECT_EQ(zs[size_t(3) * kW + 9], 0x0101);
  EXPECT_EQ(viewport->Clear(1, nullptr, D3DCLEAR_TARGET), DDERR_INVALIDPARAMS);
  EXPECT_EQ(viewport->Clear(1, rects, 0x8), DDERR_INVALIDPARAMS);
  // A viewport of no device has nothing to clear.
  IDirect3DViewport* loose = nullptr;
  ASSERT_EQ(d3d->CreateViewport(&loose, nullptr), D3D_OK);
  Keep(loose);
  EXPECT_EQ(loose->Clear(1, rects, D3DCLEAR_TARGET), DDERR_INVALIDPARAMS);
}

TEST_F(Viewports, AViewportBelongsToOneDeviceUntilDeleted) {
  LPDIRECTDRAWSURFACE other = Keep(Surface(8, 8, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY));
  IDirect3DDevice* second = nullptr;
  ASSERT_EQ(other->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&second)), D3D_OK);
  Keep(second);
  // The viewport already sits on device, so the second device can neither take it nor remove it
  // until device has deleted it.
  EXPECT_EQ(second->AddViewport(viewport), DDERR_INVALIDPARAMS);
  EXPECT_EQ(second->DeleteViewport(viewport), DDERR_INVALIDPARAMS);
  ASSERT_EQ(device->DeleteViewport(viewport), D3D_OK);
  ASSERT_EQ(second->AddViewport(viewport), D3D_OK);
  EXPECT_EQ(device->AddViewport(nullptr), DDERR_INVALIDPARAMS);
  // The device keeps its viewports alive after the client lets them go.
  IDirect3DViewport* held = nullptr;
  ASSERT_EQ(d3d->CreateViewport(&held, nullptr), D3D_OK);
  ASSERT_EQ(device->AddViewport(held), D3D_OK);
  // The client holds one reference from CreateViewport and the device one from AddViewport, so
  // this release leaves one. That keeps held usable for the DeleteViewport call, but not after it.
  EXPECT_EQ(held->Release(), 1u);
  EXPECT_EQ(device->DeleteViewport(held), D3D_OK);
}

}  // namespace
}  // namespace d3d_test
