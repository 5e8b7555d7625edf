// The built driver library as a client sees it: loaded by bare name with
// LoadLibraryA, its 41 exports bound with GetProcAddress, and nothing else in
// its dynamic symbol table. Built once for `soft` and once for `softchk`.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "elf_exports.h"
#include "fake_ddraw.h"
#include "rdv.h"
#include "windows.h"

#ifndef SOFT_DRIVER_NAME
#error "SOFT_DRIVER_NAME names the library under test"
#endif

namespace softtest {
namespace {

using fakedd::FakePalette;
using fakedd::FakeSurface;

// Both directions are compared: a name missing from the library and an extra symbol in its dynamic
// table each make the sets differ.
TEST(SoftLibrary, ExportsExactlyTheFortyOneNames) {
  const std::set<std::string> expected(std::begin(kRdvExportNames), std::end(kRdvExportNames));
  // A set drops duplicates, so a size of 41 also proves that no name is listed twice in
  // kRdvExportNames.
  ASSERT_EQ(expected.size(), 41u);
  EXPECT_EQ(velmor::test::ExportedNames(SOFT_DRIVER_NAME ".so"), expected);
}

// Each test loads the library in SetUp and unloads it in TearDown. The slot procs[i] belongs to
// kRdvExportNames[i], and Bind relies on this pairing to turn a name into a typed pointer.
class SoftClient : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA(SOFT_DRIVER_NAME);
    ASSERT_NE(module, nullptr);
    // A fatal failure here skips the test body, so a test that runs can count on a non-null
    // address for each listed export.
    for (int i = 0; i < kRdvExportCount; ++i) {
      procs[i] = reinterpret_cast<void*>(GetProcAddress(module, kRdvExportNames[i]));
      ASSERT_NE(procs[i], nullptr) << kRdvExportNames[i];
    }
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when module may still be null.
    if (module != nullptr) FreeLibrary(module);
  }
  // Finds the name by linear search and casts the stored address. The cast checks nothing, so Fn
  // must match the export's real signature. A name outside the list gives null, which the tests
  // would call without looking.
  template <typename Fn>
  Fn Bind(const char* name) {
    for (int i = 0; i < kRdvExportCount; ++i)
      if (std::strcmp(kRdvExportNames[i], name) == 0) return reinterpret_cast<Fn>(procs[i]);
    return nullptr;
  }
  HMODULE module = nullptr;
  void* procs[kRdvExportCount] = {};
};

TEST_F(SoftClient, DrawsASceneThroughTheBoundExports) {
  auto initialize = Bind<RdvInitializeFn>("RDV_Initialize");
  auto createViewport = Bind<RdvIndexOutFn>("RDV_CreateViewport");
  auto setViewport = Bind<RdvSetViewportFn>("RDV_SetViewport");
  auto beginScene = Bind<RdvBeginSceneFn>("RDV_BeginScene");
  auto endScene = Bind<RdvVoidFn>("RDV_EndScene");
  auto startPoly = Bind<RdvStartDrawPolyFn>("RDV_StartDrawPoly");
  auto addVertex = Bind<RdvAddVertexFn>("RDV_AddVertex");
  auto endPoly = Bind<RdvVoidFn>("RDV_EndDrawPoly");
  auto drawLine = Bind<RdvDrawLineFn>("RDV_DrawLine");
  auto usingHardware = Bind<RdvVoidFn>("RDV_UsingHardware");
  auto setPalette = Bind<RdvSetPaletteFn>("RDV_SetPalette");
  auto fillTable = Bind<RdvFillTranslucencyTableFn>("RDV_FillTranslucencyTable");
  auto release = Bind<RdvVoidFn>("RDV_Release");

  FakeSurface surface(16, 16);
  FakePalette palette;
  // In this grey ramp index i is also brightness i, so blend results can be read directly as table
  // entries.
  for (int i = 0; i < 256; ++i) palette.entries[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  ASSERT_EQ(initialize(nullptr, &surface), RDV_OK);
  EXPECT_EQ(usingHardware(), 0);
  EXPECT_EQ(setPalette(&palette), RDV_OK);
  std::vector<uint8_t> table(65536);
  EXPECT_EQ(fillTable(table.data(), 0.5f), RDV_OK);
  // Source 10 and destination 20 at factor 0.5 meet at 10 + (20 - 10) * 0.5 = 15, which is entry
  // 15 of the ramp.
  EXPECT_EQ(table[10 * 256 + 20], 15);
  int32_t index = -1;
  ASSERT_EQ(createViewport(&index), RDV_OK);
  ViewportDesc full{nullptr, 0, 1};
  // One viewport has been created so far, and 7 is not its number. The call has to answer with the
  // viewport error although the surface argument is null as well.
  EXPECT_EQ(setViewport(7, nullptr, &full), RDV_ERR_NULL_VIEWPORT);
  ASSERT_EQ(setViewport(index, &surface, &full), RDV_OK);
  ASSERT_EQ(beginScene(index, 0), RDV_OK);
  ASSERT_EQ(startPoly(RDV_KIND_FLAT | RDV_MODE_FILL, 7, 0, 0, 1, nullptr), RDV_OK);
  // The corners run counter-clockwise on the screen: down the left side, along the bottom and up
  // the right. The opposite order would be culled and leave the surface empty.
  for (auto [x, y] : {std::pair{0.f, 0.f}, {0.f, 10.f}, {10.f, 10.f}, {10.f, 0.f}})
    addVertex(x, y, 1, 0, 0, 0xFFFFFFFFu, 0);
  ASSERT_EQ(endPoly(), RDV_OK);
  // Only the low byte of the colour is written, so 0x103 draws as 3. Both end points belong to the
  // line, which fills columns 0 to 15 of row 12.
  EXPECT_EQ(drawLine(0, 12, 15, 12, 0x103), RDV_OK);
  ASSERT_EQ(endScene(), RDV_OK);
  // The polygon stops before column 10 and row 10, while the line reaches its last column.
  // Checking the whole surface also catches stray writes between them.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(surface.At(x, y), y == 12 ? 3 : (x < 10 && y < 10 ? 7 : 0)) << x << "," << y;
  EXPECT_TRUE(surface.GuardsIntact());
  EXPECT_EQ(release(), RDV_OK);
}

// The platform's own DirectDraw objects: an off-screen 8-bit surface with a
// palette attached, which RDV_Initialize takes as the driver's colours.
TEST_F(SoftClient, DrawsIntoAPlatformSurfaceAndTakesItsPalette) {
  IDirectDraw* dd = nullptr;
  ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC sd{};
  // DirectDraw identifies the version of a structure by its dwSize, so the field has to be filled
  // in before the call.
  sd.dwSize = sizeof sd;
  sd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  sd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  sd.dwWidth = 40;
  sd.dwHeight = 30;
  sd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  sd.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  sd.ddpfPixelFormat.dwRGBBitCount = 8;
  IDirectDrawSurface* surface = nullptr;
  ASSERT_EQ(dd->CreateSurface(&sd, &surface, nullptr), DD_OK);
  PALETTEENTRY colours[256];
  // The ramp is inverted and has no repeated colour. A palette that never reached the driver would
  // stay black, and the lookup below would then give 255 instead of 37.
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
  IDirectDrawPalette* palette = nullptr;
  // Without DDPCAPS_ALLOW256 DirectDraw may keep the first and last entries for itself, and the
  // ramp would lose its ends.
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr), DD_OK);
  ASSERT_EQ(surface->SetPalette(palette), DD_OK);

  ASSERT_EQ(Bind<RdvInitializeFn>("RDV_Initialize")(dd, surface), RDV_OK);
  std::vector<uint8_t> table(65536);
  // Factor 0 keeps the source colour, so row 37 of the table holds 37 whatever the destination is.
  ASSERT_EQ(Bind<RdvFillTranslucencyTableFn>("RDV_FillTranslucencyTable")(table.data(), 0.0f), RDV_OK);
  EXPECT_EQ(table[37 * 256 + 99], 37) << "the surface's palette is the driver's";
  int32_t vp = -1;
  ASSERT_EQ(Bind<RdvIndexOutFn>("RDV_CreateViewport")(&vp), RDV_OK);
  // Right and bottom are inclusive: the viewport covers columns 8 to 31 and rows 4 to 23, as the
  // pixel check below spells out.
  RECT rect{8, 4, 31, 23};
  ViewportDesc desc{&rect, 0, 1};
  ASSERT_EQ(Bind<RdvSetViewportFn>("RDV_SetViewport")(vp, surface, &desc), RDV_OK);
  ASSERT_EQ(Bind<RdvBeginSceneFn>("RDV_BeginScene")(vp, 0), RDV_OK);
  auto startPoly = Bind<RdvStartDrawPolyFn>("RDV_StartDrawPoly");
  auto addVertex = Bind<RdvAddVertexFn>("RDV_AddVertex");
  ASSERT_EQ(startPoly(RDV_KIND_FLAT | RDV_MODE_FILL, 9, 0, 0, 1, nullptr), RDV_OK);
  // The polygon covers the full 40 by 30 surface, so the viewport's clipping alone decides where
  // colour 9 ends.
  for (auto [x, y] : {std::pair{0.f, 0.f}, {0.f, 30.f}, {40.f, 30.f}, {40.f, 0.f}}) addVertex(x, y, 1, 0, 0, 0, 0);
  ASSERT_EQ(Bind<RdvVoidFn>("RDV_EndDrawPoly")(), RDV_OK);
  ASSERT_EQ(Bind<RdvVoidFn>("RDV_EndScene")(), RDV_OK);

  DDSURFACEDESC locked{};
  locked.dwSize = sizeof locked;
  ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK) << "the scene gave its lock back";
  // Rows are lPitch bytes apart, which can be more than the 40 visible pixels.
  const uint8_t* pixels = static_cast<const uint8_t*>(locked.lpSurface);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 8 && x <= 31 && y >= 4 && y <= 23;
      ASSERT_EQ(pixels[y * locked.lPitch + x] == 9, inside) << x << "," << y;
    }
  surface->Unlock(locked.lpSurface);
  // The driver is released while the surface still exists. The palette is then detached, so that
  // the surface gives up its own reference before the last ones are dropped.
  Bind<RdvVoidFn>("RDV_Release")();
  surface->SetPalette(nullptr);
  palette->Release();
  surface->Release();
  dd->Release();
}

#if defined(SOFT_EXPECT_ASSERTIONS)
TEST_F(SoftClient, NullPaletteStopsTheCheckedBuildWithTheStandardReport) {
  auto setPalette = Bind<RdvSetPaletteFn>("RDV_SetPalette");
  // The threadsafe style starts the test binary again for the death test, so SetUp loads the
  // library anew in the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(setPalette(nullptr),
               "Assertion failed: lp_palette != NULL, file RENDER\\\\soft\\\\src\\\\soft_palette, line 43");
}
#else
// The same null argument comes back as an error code here, and the process goes on.
TEST_F(SoftClient, NullPaletteIsRefusedByTheReleaseBuild) {
  EXPECT_EQ(Bind<RdvSetPaletteFn>("RDV_SetPalette")(nullptr), RDV_ERR_FAILED);
}
#endif

}  // namespace
}  // namespace softtest
