// Driver core: initialization, viewport slots, the scene bracket and the
// no-op exports, with fake surfaces that can fail.
#include "soft_fixture.h"

namespace softtest {
namespace {

// Each test starts on a freshly initialized driver. Teardown ends any scene and then releases the
// driver, ignoring the result codes, so a test may stop at a failed ASSERT with a scene still
// open.
class SoftCore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK); }
  void TearDown() override {
    // Runs while `surface` still exists, because the fixture's members are destroyed only after
    // TearDown; an open scene can therefore still unlock it.
    RDV_EndScene();
    RDV_Release();
  }
  FakeSurface surface{32, 24};
  // The null rectangle asks for the whole surface, which here means columns 0 to 31 and rows 0 to
  // 23.
  ViewportDesc full{nullptr, 0.0f, 1.0f};
};

// The driver has five slots, 0 to 4. The test fills them all, then frees single ones and checks
// which index comes back.
TEST_F(SoftCore, ViewportSlotsAreHandedOutLowestFirst) {
  int32_t index = -1;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(RDV_CreateViewport(&index), RDV_ERR_FAILED);
  // With only slot 2 free, the next create has to return 2 rather than continue counting from the
  // last index.
  EXPECT_EQ(RDV_ReleaseViewport(2), RDV_OK);
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(RDV_ReleaseViewport(5), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_ReleaseViewport(4), RDV_OK);
  // Slot 4 is free at this point. The create after this one still gets 4, which proves that the
  // refused call did not use it up.
  EXPECT_EQ(RDV_CreateViewport(nullptr), RDV_ERR_FAILED) << "no out argument: no slot taken";
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(RDV_ReleaseViewport(-1), RDV_ERR_VIEWPORT);
}

TEST_F(SoftCore, SetViewportResultCodes) {
  RECT rect{0, 0, 7, 7};
  ViewportDesc desc{&rect, 0, 1};
  // Both the index and the surface are bad here, so the code returned tells which of them is
  // tested first.
  EXPECT_EQ(RDV_SetViewport(7, nullptr, &desc), RDV_ERR_NULL_VIEWPORT) << "null tested before the index";
  EXPECT_EQ(RDV_SetViewport(0, &surface, nullptr), RDV_ERR_NULL_VIEWPORT);
  EXPECT_EQ(RDV_SetViewport(5, &surface, &desc), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_SetViewport(-1, &surface, &desc), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_SetViewport(3, &surface, &desc), RDV_OK) << "the slot need not have been created";
  surface.results.Set("GetSurfaceDesc", DDERR_GENERIC);
  EXPECT_EQ(RDV_SetViewport(1, &surface, &desc), RDV_ERR_FAILED);
  // Shows that the description was really asked for, so the failure above comes from it and not
  // from an earlier check.
  EXPECT_GT(surface.Calls("GetSurfaceDesc"), 0);
}

// Binds slot 0 to one surface, then rebinds it to another whose description fails. The slot must
// end up unusable instead of mixing data of the two, and a later successful bind must repair it.
TEST_F(SoftCore, FailedDescriptionKeepsNothingOfThePreviousSurface) {
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  FakeSurface other{32, 24};
  other.results.Set("GetSurfaceDesc", DDERR_GENERIC);
  EXPECT_EQ(RDV_SetViewport(0, &other, &full), RDV_ERR_FAILED);
  // Drawing on the new surface with the old one's memory address and
  // rectangle would end in an unlock that names the wrong memory.
  EXPECT_EQ(RDV_BeginScene(0, 0), RDV_ERR_FAILED);
  // Compares the two counts instead of expecting a fixed number, so it holds whether or not the
  // driver locked before refusing.
  EXPECT_EQ(other.Successes("Lock"), other.Successes("Unlock")) << "the lock taken for the check is given back";
  EXPECT_EQ(surface.Successes("Lock"), 0) << "the surface stored last is the one the slot uses";
  other.results.Set("GetSurfaceDesc", DD_OK);
  ASSERT_EQ(RDV_SetViewport(0, &other, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(other.lastUnlock, other.Pixels());
}

TEST_F(SoftCore, NullRectangleCoversTheWholeSurface) {
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  // The corners lie outside the surface on all four sides, so every pixel must be covered purely
  // through clipping. The vertices run counter-clockwise on screen, down the left side first.
  EXPECT_EQ(Poly(kFlat, 4, {{-5, -5}, {-5, 40}, {40, 40}, {40, -5}}), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(surface.At(x, y), 4);
  EXPECT_TRUE(surface.GuardsIntact());
}

TEST_F(SoftCore, RectangleBeyondTheSurfaceIsCutToIt) {
  // Right and bottom are inclusive. Cut to the 32 x 24 surface, this rectangle leaves columns 0 to
  // 31 and rows 20 to 23, which is why row 19 stays 0 and row 20 is drawn.
  RECT rect{-10, 20, 100, 300};
  ViewportDesc desc{&rect, 0, 1};
  ASSERT_EQ(RDV_SetViewport(0, &surface, &desc), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  EXPECT_EQ(Poly(kFlat, 4, {{-50, -50}, {-50, 400}, {400, 400}, {400, -50}}), RDV_OK);
  // Runs along the last row, over the polygon, and past both sides; the 5 expected at (31, 23)
  // shows that the cut line still reaches the last column.
  RDV_DrawLine(-50, 23, 400, 23, 5);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_TRUE(surface.GuardsIntact());
  EXPECT_EQ(surface.At(0, 19), 0);
  EXPECT_EQ(surface.At(0, 20), 4);
  EXPECT_EQ(surface.At(31, 23), 5);
  // The left edge, 40, is past the last column, 31, so cutting leaves no pixel and the bind fails.
  RECT empty{40, 0, 50, 10};  // entirely right of the surface
  ViewportDesc emptyDesc{&empty, 0, 1};
  EXPECT_EQ(RDV_SetViewport(1, &surface, &emptyDesc), RDV_ERR_FAILED);
  EXPECT_EQ(RDV_BeginScene(1, 0), RDV_ERR_VIEWPORT) << "a refused rectangle leaves the slot unbound";
}

TEST_F(SoftCore, BeginSceneResultCodes) {
  int32_t index;
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  EXPECT_EQ(RDV_BeginScene(0, 0), RDV_ERR_VIEWPORT) << "created but never bound";
  EXPECT_EQ(RDV_BeginScene(5, 0), RDV_ERR_VIEWPORT);
  EXPECT_EQ(RDV_BeginScene(-1, 0), RDV_ERR_VIEWPORT);
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  EXPECT_EQ(RDV_BeginScene(0, 2), RDV_ERR_SCENE_MODE);
  EXPECT_EQ(RDV_BeginScene(0, -1), RDV_ERR_SCENE_MODE);
  EXPECT_EQ(surface.Successes("Lock"), 0) << "nothing locked for a bad mode";
  // The slot and mode are now valid, so only the lock can fail. The failed attempt must leave no
  // scene behind, and the next BeginScene succeeds with a single counted lock.
  surface.results.Set("Lock", DDERR_SURFACELOST);
  EXPECT_EQ(RDV_BeginScene(0, 0), RDV_ERR_FAILED);
  surface.results.Set("Lock", DD_OK);
  EXPECT_EQ(RDV_BeginScene(0, 1), RDV_OK);
  EXPECT_EQ(surface.lastLockFlags, DWORD(DDLOCK_WAIT));
  EXPECT_EQ(surface.Successes("Lock"), 1);
  EXPECT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(surface.Successes("Unlock"), 1);
  EXPECT_EQ(surface.lastUnlock, surface.Pixels()) << "unlocked with the slot's memory address";
}

// The surface is filled with 0x33 beforehand, so a clear or any other write by an empty scene
// would show.
TEST_F(SoftCore, EndSceneReportsAFailedUnlockAndWritesNothingInModeZero) {
  surface.Fill(0x33);
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  // The scene counts as closed even though its unlock failed. The second EndScene finds nothing
  // open, and the count of 0 confirms that it does not try the unlock again, which would now
  // succeed.
  surface.results.Set("Unlock", DDERR_GENERIC);
  EXPECT_EQ(RDV_EndScene(), RDV_ERR_FAILED);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(surface.At(x, y), 0x33);
  surface.results.Set("Unlock", DD_OK);
  EXPECT_EQ(RDV_EndScene(), RDV_OK) << "no scene is open any more: nothing to unlock";
  EXPECT_EQ(surface.Successes("Unlock"), 0);
}

TEST_F(SoftCore, ASecondBeginSceneClosesTheOpenOneFirst) {
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  EXPECT_EQ(surface.Successes("Lock"), 2);
  // One unlock after two locks: the first scene was closed by the second BeginScene, and the
  // second one is still open.
  EXPECT_EQ(surface.Successes("Unlock"), 1);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(surface.Successes("Unlock"), 2);
}

TEST_F(SoftCore, InitializeClosesAnOpenSceneSoItsSurfaceIsNotLeftLocked) {
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
  EXPECT_EQ(surface.Successes("Unlock"), 1);
  EXPECT_EQ(RDV_EndScene(), RDV_OK) << "no scene is open any more";
  // Still 1, so the EndScene after the restart did not unlock a second time.
  EXPECT_EQ(surface.Successes("Unlock"), 1);
}

// Initialize and Release start the driver afresh: a scene left open gives
// its lock back, and a polygon left open is dropped, so that a later
// RDV_EndDrawPoly never draws from texels the client freed in between.
TEST_F(SoftCore, InitializeAndReleaseCloseTheOpenSceneAndDropTheOpenPolygon) {
  const struct {
    const char* name;
    int32_t (*restart)();
  } cases[] = {
      {"RDV_Initialize", [] { return RDV_Initialize(nullptr, nullptr); }},
      {"RDV_Release", [] { return RDV_Release(); }},
  };
  for (const auto& c : cases) {
    // A new target for each case, filled with 0x33 while the texels are 9, so a pixel drawn from
    // the dropped polygon would stand out.
    FakeSurface target(16, 16, 0, 0x33);
    ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
    // Allocated separately so that the test can free them halfway through; a polygon that survived
    // the restart would then read freed memory.
    auto texels = std::make_unique<uint8_t[]>(16);
    std::memset(texels.get(), 9, 16);
    TextureDesc desc{4, 4, 0, texels.get()};
    int32_t texture = -1, vp = -1;
    ASSERT_EQ(RDV_CreateTexture(&desc, &texture), RDV_OK);
    ASSERT_EQ(RDV_CreateViewport(&vp), RDV_OK);
    ASSERT_EQ(RDV_SetViewport(vp, &target, &full), RDV_OK);
    ASSERT_EQ(RDV_BeginScene(vp, 0), RDV_OK);
    // Deliberately not followed by RDV_EndDrawPoly: both the polygon and the scene are open when
    // the driver restarts.
    ASSERT_EQ(RDV_StartDrawPoly(kTextured, texture, 0, 0, 1, nullptr), RDV_OK);
    for (const Vtx& v : std::vector<Vtx>{{0, 0}, {0, 8}, {8, 8}, {8, 0}}) RDV_AddVertex(v.x, v.y, 1, v.x, v.y, 0, 0);

    ASSERT_EQ(c.restart(), RDV_OK) << c.name;
    EXPECT_EQ(target.Successes("Unlock"), 1) << c.name << " gives the scene's lock back";
    texels.reset();  // the client frees what the driver no longer knows

    // Needed after RDV_Release and harmless after RDV_Initialize. The viewport is created and
    // bound again because the restart emptied the slots.
    ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
    ASSERT_EQ(RDV_CreateViewport(&vp), RDV_OK);
    ASSERT_EQ(RDV_SetViewport(vp, &target, &full), RDV_OK);
    ASSERT_EQ(RDV_BeginScene(vp, 0), RDV_OK);
    // Four vertices had been added before the restart, so this result also shows that none of them
    // were kept.
    EXPECT_EQ(RDV_EndDrawPoly(), RDV_ERR_TOO_FEW_VERTICES) << c.name << ": no polygon is open";
    ASSERT_EQ(RDV_EndScene(), RDV_OK);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(target.At(x, y), 0x33) << c.name << " at " << x << "," << y;
    // The slot was bound to `target`, which is destroyed at the end of this pass, so the driver
    // lets go of it first.
    RDV_Release();
  }
}

// EndScene has to work from what BeginScene locked and not from the viewport slot, which is
// already free when the scene ends.
TEST_F(SoftCore, EndSceneUnlocksTheLockedSurfaceAfterItsViewportWasReleased) {
  int32_t index;
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  ASSERT_EQ(RDV_SetViewport(index, &surface, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(index, 1), RDV_OK);
  EXPECT_EQ(RDV_ReleaseViewport(index), RDV_OK);
  EXPECT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(surface.Successes("Unlock"), 1);
}

TEST_F(SoftCore, SceneRefusedWhenTheSurfaceShrankBelowTheViewport) {
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  // The slot was bound at 32 columns. The size can only be compared once the lock has reported it,
  // so the refusal comes after a lock that must be undone.
  surface.reportWidth = 16;  // the lock now reports a smaller surface
  EXPECT_EQ(RDV_BeginScene(0, 0), RDV_ERR_FAILED);
  EXPECT_EQ(surface.Successes("Lock"), surface.Successes("Unlock")) << "the lock taken for the check is given back";
}

// A pitch the lock reports is outside input: one that cannot hold a row of
// the surface is refused before anything is drawn, in both builds.
TEST_F(SoftCore, SceneRefusedWhenTheLockReportsAPitchThatCannotHoldARow) {
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  // Zero, a negative pitch, one byte less than the 32-pixel row, and a very large negative value.
  for (LONG pitch : {LONG(0), LONG(-32), LONG(31), LONG(-1) << 30}) {
    surface.reportPitch = pitch;
    EXPECT_EQ(RDV_BeginScene(0, 0), RDV_ERR_FAILED) << pitch;
    EXPECT_EQ(surface.Successes("Lock"), surface.Successes("Unlock")) << pitch;
    // Drawing without a scene is accepted and does nothing; the loop at the end of the test
    // confirms that no pixel changed.
    EXPECT_EQ(Poly(kFlat, 4, {{0, 0}, {0, 24}, {32, 24}, {32, 0}}), RDV_OK) << "no scene: nothing drawn";
  }
  EXPECT_TRUE(surface.GuardsIntact());
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(surface.At(x, y), 0);
}

TEST_F(SoftCore, InitializeLoadsTheSurfacePaletteAndReleaseFreesEverything) {
  FakePalette palette;
  // Every entry has a different red value, so each colour has exactly one best match in the
  // palette.
  for (int i = 0; i < 256; ++i) palette.entries[i] = {uint8_t(i), 0, 0, 0};
  surface.attached = &palette;
  ASSERT_EQ(RDV_Initialize(nullptr, &surface), RDV_OK);
  EXPECT_EQ(palette.Calls("GetEntries"), 1);
  // The count starts at 1, GetPalette raises it to 2, and the driver must bring it back to 1.
  EXPECT_EQ(palette.refs, 1u) << "the reference GetPalette handed out is given back";
  std::vector<uint8_t> table(65536);
  ASSERT_EQ(RDV_FillTranslucencyTable(table.data(), 0.0f), RDV_OK);
  // At strength 0.0 row 200 yields its own index whatever the column, and only distinct palette
  // colours make that answer unique.
  EXPECT_EQ(table[200 * 256 + 3], 200) << "the palette's colours are in use";

  uint8_t texels[4] = {};
  TextureDesc desc{2, 2, 0, texels};
  int32_t index;
  ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  ASSERT_EQ(RDV_SetViewport(0, &surface, &full), RDV_OK);
  // Called with a texture and a bound viewport in place, so the checks below show that both tables
  // were emptied.
  EXPECT_EQ(RDV_Release(), RDV_OK);
  TextureEntry entry;
  for (int i : {0, 1, 199}) EXPECT_EQ(RDV_GetTexture(i, &entry), RDV_ERR_FAILED) << i;
  EXPECT_EQ(RDV_BeginScene(0, 0), RDV_ERR_VIEWPORT);
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  // Index 0 is handed out again, so the slot taken before the release is free.
  EXPECT_EQ(index, 0);
  int16_t mask;
  // Sets a mask other than the default, so that the value read after Initialize must come from the
  // reset.
  RDV_SetRenderMask(0x1234);
  ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
  RDV_GetRenderMask(&mask);
  // The cast matters: as int16_t, 0xF1FF is -3585 and would not compare equal to the positive
  // constant.
  EXPECT_EQ(uint16_t(mask), 0xF1FF);
}

TEST_F(SoftCore, NoOpExportsReturnZeroAndUsingHardwareIsFalse) {
  // These exports share one signature and can be called through a table; the ones below take
  // arguments and are called one by one.
  for (RdvVoidFn fn : {RDV_GetCaps, RDV_GetDisplayModeList, RDV_SetDisplayMode, RDV_RestoreDisplayMode,
                       RDV_CreatePalette, RDV_GetPalette, RDV_ReleasePalette, RDV_CreateSurface, RDV_GetSurface,
                       RDV_SetSurface, RDV_ReleaseSurface, RDV_GetViewport, RDV_GetRenderState, RDV_DrawMesh})
    EXPECT_EQ(fn(), RDV_OK);
  EXPECT_EQ(RDV_SetRenderState(1, 2), RDV_OK);
  EXPECT_EQ(RDV_SetTexture(3, &surface), RDV_OK);
  EXPECT_EQ(RDV_UsingHardware(), 0);
}

TEST_F(SoftCore, ViewportAwayFromTheOriginDrawsInSurfaceCoordinates) {
  // Covers columns 4 to 13 and rows 3 to 10, both ends included. Coordinates passed to the drawing
  // calls are not relative to this corner.
  RECT rect{4, 3, 13, 10};
  ViewportDesc desc{&rect, 0, 1};
  ASSERT_EQ(RDV_SetViewport(0, &surface, &desc), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(0, 0), RDV_OK);
  EXPECT_EQ(Poly(kFlat, 1, {{6, 5}, {6, 8}, {9, 8}, {9, 5}}), RDV_OK);
  RDV_DrawLine(0, 12, 31, 12, 2);  // below the viewport
  RDV_DrawLine(0, 4, 31, 4, 2);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      // The line is cut to the viewport and includes column 13. The polygon leaves out its right
      // and bottom edges, so corners at 6 and 9 give columns 6 to 8, and corners at 5 and 8 give
      // rows 5 to 7.
      const int expected = (y == 4 && x >= 4 && x <= 13) ? 2 : (x >= 6 && x < 9 && y >= 5 && y < 8) ? 1 : 0;
      ASSERT_EQ(surface.At(x, y), expected) << x << "," << y;
    }
}

}  // namespace
}  // namespace softtest

namespace softtest {
namespace {

// Has no fixture, so it initializes and releases the driver itself. The surface is taller than the
// 768 rows the driver can draw, and drawing must stop there without an error.
TEST(SoftCoreLimits, RowsBeyondTheEdgeBuffersAreNotDrawnAndThePitchIsHonoured) {
  ASSERT_EQ(RDV_Initialize(nullptr, nullptr), RDV_OK);
  FakeSurface tall(8, 1000, 13, 0);  // pitch wider than the rows
  int32_t index;
  ASSERT_EQ(RDV_CreateViewport(&index), RDV_OK);
  ViewportDesc full{nullptr, 0, 1};
  ASSERT_EQ(RDV_SetViewport(index, &tall, &full), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(index, 1), RDV_OK);
  EXPECT_EQ(Poly(kFlat, 6, {{0, 0}, {0, 1000}, {8, 1000}, {8, 0}}), RDV_OK);
  // Lies on the surface and in the viewport but past row 767, so the row limit holds for lines as
  // well as polygons.
  RDV_DrawLine(0, 999, 7, 999, 6);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  for (int y = 0; y < 1000; ++y) {
    // Goes up to the pitch, not the width: columns 8 to 12 are padding and must stay 0. Rows
    // placed at multiples of 8 instead of 13 would also fail here.
    for (int x = 0; x < 13; ++x) {
      const int expected = (x < 8 && y < 768) ? 6 : 0;
      ASSERT_EQ(tall.At(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_TRUE(tall.GuardsIntact());
  RDV_Release();
}

}  // namespace
}  // namespace softtest
