// Scene brackets, the flush of a full buffer into the other one, the
// re-division of the areas, and what happens after a failed Lock or Unlock.
#include "d3d_exec.h"
#include "exec3d_fixture.h"

namespace exec3dtest {
namespace {

using SceneTest = Exec3dTest;

constexpr uint32_t kFlat = RDV_KIND_FLAT;

// A flat quad at a given spot: 4 vertices and 40 instruction bytes.
int32_t FlatQuad(float x = 10, float y = 10) {
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  for (auto [dx, dy] : {std::pair{0.f, 0.f}, {0.f, 8.f}, {8.f, 8.f}, {8.f, 0.f}})
    RDV_AddVertex(x + dx, y + dy, 2, 0, 0, 0xFFFFFFFF, 0);
  return RDV_EndDrawPoly();
}

// Three vertices and 32 instruction bytes, 20 for the copy and 12 for a fan of one triangle.
// Together with quads it can leave a number of free slots that isn't a multiple of 4.
int32_t FlatTriangle() {
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  for (auto [x, y] : {std::pair{1.f, 1.f}, {1.f, 9.f}, {9.f, 9.f}}) RDV_AddVertex(x, y, 2, 0, 0, 0xFFFFFFFF, 0);
  return RDV_EndDrawPoly();
}

// The opening states are recorded once, into the first buffer, and aren't repeated for a later
// scene or buffer.
TEST_F(SceneTest, AnEmptySceneExecutesOnlyTheExitAfterTheFirst) {
  OpenScene();
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  ASSERT_EQ(world.device.executions.size(), 2u);
  EXPECT_EQ(Hex(world.device.executions[0].instructions), Hex(OpeningBlock().Exit().data));
  EXPECT_EQ(Hex(world.device.executions[1].instructions), Hex(Bytes().Exit().data));
  EXPECT_EQ(world.device.executions[0].buffer, world.buffers[0].get());
  EXPECT_EQ(world.device.executions[1].buffer, world.buffers[1].get()) << "the buffers alternate";
  EXPECT_EQ(world.Calls("Device::BeginScene"), 2);
  EXPECT_EQ(world.Calls("Device::EndScene"), 2);
  EXPECT_TRUE(world.buffers[0]->locked) << "after a scene the next buffer is locked and empty";
  EXPECT_EQ(d3d::g_ExBuf.instrLength, 0u);
}

// The released viewport is set up before its release, so its refusal can't come from a missing
// setup; that is the unset one's case. The log is measured after these preparations, so any device
// call made by a refused RDV_BeginScene would show.
TEST_F(SceneTest, BadModesAndViewportsAreRefusedWithoutTouchingTheDevice) {
  InitOrFail();
  const int32_t set = MakeViewport();
  int32_t unset = -1;
  ASSERT_EQ(RDV_CreateViewport(&unset), RDV_OK);
  int32_t released = -1;
  ASSERT_EQ(RDV_CreateViewport(&released), RDV_OK);
  ViewportDesc desc{nullptr, 0, 1};
  ASSERT_EQ(RDV_SetViewport(released, world.render.get(), &desc), RDV_OK);
  ASSERT_EQ(RDV_ReleaseViewport(released), RDV_OK);
  const size_t calls = world.log.size();
  const struct {
    int32_t index, mode, result;
  } cases[] = {{set, 1, 13}, {set, -1, 13}, {3, 0, 16}, {-1, 0, 16}, {unset, 0, 16}, {released, 0, 16}};
  for (const auto& c : cases) EXPECT_EQ(RDV_BeginScene(c.index, c.mode), c.result) << c.index << "," << c.mode;
  EXPECT_EQ(world.log.size(), calls);
}

TEST_F(SceneTest, TheClipRectangleComesFromTheViewportReadBack) {
  InitOrFail();
  RECT rect{10, 20, 309, 219};
  viewport = MakeViewport(&rect, 4.0f);
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  EXPECT_EQ(world.Calls("Viewport::GetViewport"), 1);
  EXPECT_EQ(d3d::g_Scene.clip.left, 10.0f);
  EXPECT_EQ(d3d::g_Scene.clip.top, 20.0f);
  // The boundary beyond the last pixel (309, 219), so that polygons clipped
  // to it still cover the viewport's last column and row.
  EXPECT_EQ(d3d::g_Scene.clip.right, 310.0f);
  EXPECT_EQ(d3d::g_Scene.clip.bottom, 220.0f);
  EXPECT_EQ(d3d::g_Scene.depthDivisor, 4.0f);
}

// Bringing up the device leaves the first buffer locked with the opening states in it. A state set
// before any scene lands behind them and waits for the first RDV_EndScene.
TEST_F(SceneTest, AStateSetBeforeTheFirstSceneRunsWithIt) {
  InitOrFail();
  viewport = MakeViewport();
  ASSERT_EQ(RDV_SetRenderState(0, 1), RDV_OK);
  EXPECT_TRUE(world.device.executions.empty()) << "recorded, not executed";
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(Hex(LastExecution().instructions), Hex(OpeningBlock().States({{7, 1}}).Exit().data));
}

// A small buffer: 4096 bytes, 64 vertex slots, 2044 instruction bytes.
class SmallBufferTest : public Exec3dTest {
 protected:
  // The buffer limit has to be set before OpenScene, which brings up the device and divides the
  // buffer. 64 slots of 32 bytes take 2048 bytes and 4 are held back for the exit, which leaves
  // 2044; the opening states already use 52 of them.
  void SetUp() override {
    Exec3dTest::SetUp();
    world.hardware.dwMaxBufferSize = 4096;
    OpenScene();
    ASSERT_EQ(d3d::g_ExBuf.vertexCapacity, 64u);
    ASSERT_EQ(d3d::g_ExBuf.instrCapacity, 2044u);
  }
};

// The vertex slots run out first: 16 quads fill all 64, but use just 52 + 640 of the 2044
// instruction bytes. The flush adds the 4-byte exit and leaves the device's scene open, so the
// 17th quad still belongs to it.
TEST_F(SmallBufferTest, AFullBufferIsExecutedAndDrawingGoesOnInTheOther) {
  for (int i = 0; i < 16; ++i) ASSERT_EQ(FlatQuad(float(i), 0), RDV_OK);  // 64 vertices: full
  EXPECT_TRUE(world.device.executions.empty());
  ASSERT_EQ(FlatQuad(100, 100), RDV_OK);
  ASSERT_EQ(world.device.executions.size(), 1u) << "the 17th quad forced a flush";
  const Execution& first = world.device.executions[0];
  EXPECT_EQ(first.data.dwVertexCount, 64u);
  EXPECT_EQ(first.data.dwInstructionLength, 52u + 16 * 40 + 4);
  EXPECT_EQ(first.buffer, world.buffers[0].get());
  EXPECT_EQ(VertexAt(first, 60).sx, 15.0f) << "the 16th quad's first vertex";
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  ASSERT_EQ(world.device.executions.size(), 2u);
  const Execution& second = world.device.executions[1];
  EXPECT_EQ(second.buffer, world.buffers[1].get());
  // No state block in the new buffer: the quad's indices start again at 0.
  Bytes quad;
  quad.Copy(0, 4).Op(3, 8, 2).Word(0).Word(3).Word(2).Word(0).Word(0).Word(2).Word(1).Word(0x1F).Exit();
  EXPECT_EQ(Hex(second.instructions), Hex(quad.data));
  EXPECT_EQ(VertexAt(second, 0).sx, 100.0f);
  EXPECT_EQ(world.Calls("Device::EndScene"), 1) << "one scene across both executions";
}

struct RedivisionCase {
  const char* name;
  std::function<void()> fill;  // records until the next producer does not fit
  std::function<void()> next;  // the producer that forces the flush
  uint32_t vertexCapacity;     // of the next buffer
};

class RedivisionTest : public SmallBufferTest, public ::testing::WithParamInterface<RedivisionCase> {};

// The first assertion makes sure that the fill stayed in one buffer, so the flush being measured
// is the one forced by next. The two areas have to stay adjacent, with 4 bytes left over for the
// exit; otherwise vertices and instructions would overlap.
TEST_P(RedivisionTest, RecomputesTheAreasOfTheNextBuffer) {
  GetParam().fill();
  ASSERT_TRUE(world.device.executions.empty());
  GetParam().next();
  ASSERT_EQ(world.device.executions.size(), 1u);
  EXPECT_EQ(d3d::g_ExBuf.vertexCapacity, GetParam().vertexCapacity);
  EXPECT_EQ(d3d::g_ExBuf.vertexBytes, GetParam().vertexCapacity * 32);
  EXPECT_EQ(d3d::g_ExBuf.instrCapacity, 4096 - GetParam().vertexCapacity * 32 - 4);
  EXPECT_EQ(d3d::g_ExBuf.instrBase, d3d::g_ExBuf.vertexBase + GetParam().vertexCapacity * 32);
}

// The bytes used include the exit that the flush adds: 52 + 15 * 40 + 4 = 656 in the second case,
// and 52 + 165 * 12 + 4 = 2036 in the third. In the last, 52 + 166 * 12 is already 2044 and the
// exit goes 4 beyond, hence the wrap. The 196 bytes are a polygon of 22 vertices: 20 for the copy,
// 12 for the handle state and 4 + 20 * 8 for the fan. That leaves 3896 / 32 = 121 slots.
INSTANTIATE_TEST_SUITE_P(
    Rule, RedivisionTest,
    ::testing::Values(
        // 2 slots left empty: the vertex area shrinks by 1.
        RedivisionCase{"FewSlotsLeft",
                       [] {
                         // 14 * 4 + 2 * 3 = 62 of the 64 slots, so the next quad doesn't fit.
                         for (int i = 0; i < 14; ++i) FlatQuad();
                         FlatTriangle();
                         FlatTriangle();
                       },
                       [] { FlatQuad(); }, 63},
        // 4 slots left, 656 of 2044 bytes used: it grows by (1388 / 32) / 2 = 21.
        RedivisionCase{"InstructionRoomLeft", [] { for (int i = 0; i < 15; ++i) FlatQuad(); },
                       [] {
                         // Five vertices, because a quad would still fit into the 4 free slots and
                         // force no flush.
                         RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
                         for (int i = 0; i < 5; ++i) RDV_AddVertex(float(i), float(i * i), 2, 0, 0, 0, 0);
                         RDV_EndDrawPoly();
                       },
                       85},
        // 8 instruction bytes left: it grows by 0.
        RedivisionCase{"InstructionsFull", [] { for (int i = 0; i < 165; ++i) RDV_SetRenderState(0, 1); },
                       [] { RDV_SetRenderState(3, 1); }, 64},
        // Instructions filled to the last byte: the unsigned difference wraps
        // to a huge growth, held to what leaves room for the largest polygon.
        RedivisionCase{"InstructionsFilledExactly", [] { for (int i = 0; i < 166; ++i) RDV_SetRenderState(0, 1); },
                       [] { RDV_SetRenderState(0, 1); }, (4096 - 4 - 196) / 32}),
    [](const ::testing::TestParamInfo<RedivisionCase>& info) { return std::string(info.param.name); });

// The same fill as InstructionRoomLeft, where a forced flush grows the vertex area to 85 slots.
// The flush made by RDV_EndScene leaves the division alone.
TEST_F(SmallBufferTest, TheEndOfASceneKeepsTheDivision) {
  for (int i = 0; i < 15; ++i) FlatQuad();
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(d3d::g_ExBuf.vertexCapacity, 64u);
}

// 17 vertices pass the limit of 18 but exceed the 16 slots of even an empty buffer, so a flush
// can't make room and the polygon has to be given up. The flush is still tried first: the
// instruction length ends at 0, without the opening states that stood in the first buffer.
TEST_F(SmallBufferTest, APolygonTooLargeForAnEmptyBufferIsDroppedNotWrittenPast) {
  world.hardware.dwMaxVertexCount = 16;
  InitOrFail();  // 16 vertex slots
  viewport = MakeViewport();
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  ASSERT_EQ(d3d::g_ExBuf.vertexCapacity, 16u);
  RDV_StartDrawPoly(kFlat, 0, 0, 0, 1, nullptr);
  for (int i = 0; i < 17; ++i) RDV_AddVertex(float(i), float(i * i) / 10, 2, 0, 0, 0, 0);
  EXPECT_EQ(RDV_EndDrawPoly(), RDV_ERR_FAILED);
  EXPECT_EQ(d3d::g_ExBuf.vertexCount, 0u);
  EXPECT_EQ(d3d::g_ExBuf.instrLength, 0u);
  ASSERT_EQ(FlatQuad(), RDV_OK) << "the next polygon is recorded as usual";
  EXPECT_EQ(d3d::g_ExBuf.vertexCount, 4u);
}

TEST_F(SceneTest, ABeginSceneFailureIsFatal) {
  InitOrFail();
  viewport = MakeViewport();
  world.Fail("Device::BeginScene", D3DERR_SCENE_IN_SCENE);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { RDV_BeginScene(viewport, 0); }), "RDV_BeginScene: BeginScene error.\n",
                            "d3d_scene", "D3DERR_SCENE_IN_SCENE"));
}

// A failed Execute ends the process, unlike a failed Lock or Unlock, which RDV_EndScene reports
// and survives.
TEST_F(SceneTest, AnExecuteFailureIsFatal) {
  OpenScene();
  world.Fail("Device::Execute", D3DERR_EXECUTE_FAILED);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { RDV_EndScene(); }),
                            "FlipExecuteBuffer: Error executing Execute buffer.\n", "d3d_scene",
                            "D3DERR_EXECUTE_FAILED"));
}

// A failure inside the flush leaves two lines, one from the failing step and one from
// RDV_EndScene; a failing Device::EndScene leaves one. The caller gets RDV_OK in these three
// cases, so the debug text is what tells them apart.
TEST_F(SceneTest, EndSceneReportsItsFailuresAndStillSucceeds) {
  const struct {
    const char* method;
    const char* debug;
  } cases[] = {
      {"ExecuteBuffer::Unlock",
       "FlipExecuteBuffer: Error unlocking Execute buffer.\nRDV_EndScene: RenderScratchBuffer error.\n"},
      {"ExecuteBuffer::Lock", "Initialize3DDevice: Error locking Execute buffer.\nRDV_EndScene: RenderScratchBuffer error.\n"},
      {"Device::EndScene", "RDV_EndScene: EndScene error.\n"},
  };
  for (const auto& c : cases) {
    OpenScene();  // afresh: each case on a device of its own
    world.Fail(c.method, DDERR_GENERIC);
    velmor::testing::ClearDebugSink();
    EXPECT_EQ(RDV_EndScene(), RDV_OK) << c.method;
    EXPECT_EQ(Debug(), c.debug);
  }
}

// After the next buffer failed to lock, nothing is written into it; the next
// producer locks it again first.
TEST_F(SceneTest, AfterAFailedLockNothingIsWrittenUntilALockSucceeds) {
  // The three failures are used up by RDV_EndScene, FlatQuad and RDV_SetRenderState, so
  // RDV_BeginScene must not try a lock of its own. The polygon call hides the cause behind
  // RDV_ERR_FAILED, while the state call returns the lock's own result.
  OpenScene();
  world.Fail("ExecuteBuffer::Lock", DDERR_SURFACELOST, 0, 3);  // the flush's lock and the next two attempts
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  FakeExecuteBuffer& next = *world.buffers[1];
  EXPECT_FALSE(next.locked);
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  EXPECT_EQ(FlatQuad(), RDV_ERR_FAILED) << "no buffer to record into";
  EXPECT_EQ(RDV_SetRenderState(0, 1), DDERR_SURFACELOST);
  // The fake's memory starts out filled with 0xCD, so a single byte written would lower the count.
  EXPECT_EQ(std::count(next.memory.begin(), next.memory.end(), 0xCD), long(next.memory.size()))
      << "not a byte written into the unlocked buffer";
  ASSERT_EQ(FlatQuad(), RDV_OK) << "the third lock succeeds";
  EXPECT_TRUE(next.locked);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  Bytes quad;
  quad.Copy(0, 4).Op(3, 8, 2).Word(0).Word(3).Word(2).Word(0).Word(0).Word(2).Word(1).Word(0x1F).Exit();
  EXPECT_EQ(Hex(LastExecution().instructions), Hex(quad.data));
}

// After the failed unlock nothing is executed and the buffers don't change places, so the next
// producer tries to lock the first buffer again and gets D3DERR_EXECUTE_LOCKED. The memory is
// copied after RDV_EndScene, so the comparison covers just the writes tried later.
TEST_F(SceneTest, AfterAFailedUnlockNothingMoreIsWrittenIntoThatBuffer) {
  OpenScene();
  ASSERT_EQ(FlatQuad(), RDV_OK);
  world.Fail("ExecuteBuffer::Unlock", DDERR_GENERIC);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  FakeExecuteBuffer& first = *world.buffers[0];
  const std::vector<uint8_t> after = first.memory;
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  EXPECT_EQ(FlatQuad(), RDV_ERR_FAILED) << "the buffer is still locked by the device and cannot be locked again";
  EXPECT_EQ(RDV_SetRenderState(5, 7), D3DERR_EXECUTE_LOCKED);
  EXPECT_EQ(first.memory, after);
  EXPECT_TRUE(world.device.executions.empty());
}

// 52 + 166 * 12 = 2044 fills the instruction area exactly, so one more state forces a flush. The
// debug text has one line, as RDV_EndScene takes no part in it.
TEST_F(SceneTest, ARenderStateReturnsTheResultOfTheFlushItForced) {
  world.hardware.dwMaxBufferSize = 4096;
  OpenScene();
  for (int i = 0; i < 166; ++i) ASSERT_EQ(RDV_SetRenderState(0, 1), RDV_OK);
  world.Fail("ExecuteBuffer::Unlock", D3DERR_EXECUTE_UNLOCK_FAILED);
  EXPECT_EQ(RDV_SetRenderState(0, 1), D3DERR_EXECUTE_UNLOCK_FAILED);
  EXPECT_EQ(Debug(), "FlipExecuteBuffer: Error unlocking Execute buffer.\n");
}

}  // namespace
}  // namespace exec3dtest
