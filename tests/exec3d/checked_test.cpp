// The checked build's own checks: guard bytes around the driver's tables,
// checked at the end of a scene and at release, and the size of the buffer
// memory a lock hands out. Only in the checked units' tests.
#include "d3d_exec.h"
#include "exec3d_fixture.h"

#if defined(RENDER_CHECKED)
namespace exec3dtest {
namespace {

class CheckedTest : public Exec3dTest {
 protected:
  void SetUp() override {
    Exec3dTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// A stray write just past a table, as a driver fault would make it.
void DamageAfter(void* table, size_t size) { static_cast<uint8_t*>(table)[size] ^= 0xFF; }

TEST_F(CheckedTest, ADamagedGuardStopsTheEndOfTheScene) {
  EXPECT_DEATH(
      {
        OpenScene();
        DamageAfter(d3d::g_TextureTable, sizeof d3d::g_TextureTable);
        RDV_EndScene();
      },
      "Assertion failed: guard bytes of g_TextureTable intact, file RENDER\\\\d3d\\\\src\\\\d3d_scene, line [0-9]+");
}

TEST_F(CheckedTest, ADamagedGuardStopsRelease) {
  EXPECT_DEATH(
      {
        InitOrFail();
        DamageAfter(d3d::g_Viewports, sizeof d3d::g_Viewports);
        RDV_Release();
      },
      "Assertion failed: guard bytes of g_Viewports intact, file RENDER\\\\d3d\\\\src\\\\d3d_init");
}

TEST_F(CheckedTest, TheLockedBufferMustHoldWhatWasAskedFor) {
  world.lockedBufferSize = 4096;  // of the 65536 bytes asked for
  EXPECT_DEATH(Init(),
               "Assertion failed: desc.lpData != NULL && desc.dwBufferSize >= g_ExBuf.bufferSize, "
               "file RENDER\\\\d3d\\\\src\\\\d3d_scene");
}

}  // namespace
}  // namespace exec3dtest
#endif
