// Device search, execute-buffer creation and division, the opening state
// block, initialization failures and release.
#include "d3d_exec.h"
#include "exec3d_fixture.h"

namespace exec3dtest {
namespace {

using InitTest = Exec3dTest;

// Compares the whole search structure byte for byte, so a stray nonzero field fails as surely as a
// missing one. The 92 in its first field is the sum of what is built here: 23 dwords of 4 bytes,
// 14 of them the triangle capabilities.
TEST_F(InitTest, SearchesForAHardwareTriangleDeviceWithPerspectiveTextures) {
  InitOrFail();
  Bytes expected;
  expected.Dword(92).Dword(0x0C).Dword(1).Dword(0);  // size, HARDWARE | TRIANGLES, bHardware, colour model
  for (int i = 0; i < 4; ++i) expected.Dword(0);        // guid
  expected.Dword(0);                                    // dwCaps
  expected.Dword(0);                                    // dpcPrimCaps.dwSize
  for (int i = 0; i < 7; ++i) expected.Dword(0);        // misc .. shade caps
  expected.Dword(1);                                    // dwTextureCaps = PERSPECTIVE
  for (int i = 0; i < 5; ++i) expected.Dword(0);
  EXPECT_EQ(Hex(world.d3d.lastSearch), Hex(expected.data));
  EXPECT_EQ(world.d3d.lastResultSize, 428u);
}

// The first two fields are limits the fake hardware reports; the other three are what
// initialization must derive from them.
struct DivisionCase {
  DWORD maxBufferSize, maxVertexCount;
  uint32_t bufferSize, vertexCapacity, instrCapacity;
};

class DivisionTest : public Exec3dTest, public ::testing::WithParamInterface<DivisionCase> {};

// The vertex area takes as many whole 32-byte vertices as fit in half the buffer, or fewer if the
// device's limit is lower. Instructions get all the rest except 4 bytes. The limits are set before
// InitOrFail because the division is made during initialization.
TEST_P(DivisionTest, DividesTheFirstBufferHalfAndHalf) {
  const DivisionCase c = GetParam();
  world.hardware.dwMaxBufferSize = c.maxBufferSize;
  world.hardware.dwMaxVertexCount = c.maxVertexCount;
  InitOrFail();
  EXPECT_EQ(world.device.bufferSizes, (std::vector<DWORD>{c.bufferSize, c.bufferSize}));
  EXPECT_EQ(d3d::g_ExBuf.bufferSize, c.bufferSize);
  EXPECT_EQ(d3d::g_ExBuf.vertexCapacity, c.vertexCapacity);
  EXPECT_EQ(d3d::g_ExBuf.vertexBytes, c.vertexCapacity * 32);
  EXPECT_EQ(d3d::g_ExBuf.instrCapacity, c.instrCapacity);
  // The opening state block is already recorded when initialization returns, so the instruction
  // area starts out with 52 bytes used.
  EXPECT_EQ(d3d::g_ExBuf.instrLength, 52u);
  EXPECT_EQ(d3d::g_ExBuf.vertexCount, 0u);
  // The bases point straight into the first buffer's memory, with the instructions starting after
  // the full vertex capacity, however few vertices are in use.
  EXPECT_EQ(d3d::g_ExBuf.vertexBase, world.buffers[0]->memory.data());
  EXPECT_EQ(d3d::g_ExBuf.instrBase, world.buffers[0]->memory.data() + c.vertexCapacity * 32);
}

// Worked through for 10000 bytes: half is 5000, which holds 156 whole vertices or 4992 bytes, and
// 10000 - 4992 - 4 leaves 5004 for instructions. With a limit of 500 vertices only 16000 bytes go
// to them, so the instructions gain the difference: 65536 - 16000 - 4 = 49532.
INSTANTIATE_TEST_SUITE_P(
    BufferSizes, DivisionTest,
    ::testing::Values(DivisionCase{0, 2048, 65536, 1024, 32764},      // no limit: 64 KiB
                      DivisionCase{10000, 2048, 10000, 156, 5004},    // not a multiple of 64
                      DivisionCase{65536, 500, 65536, 500, 49532},    // the device's vertex limit holds
                      DivisionCase{65536, 0, 65536, 1024, 32764}));   // 0: no vertex limit

// A scene without polygons is still executed, because the state block recorded by initialization
// is waiting in the buffer.
TEST_F(InitTest, TheFirstSceneRunsTheOpeningStateBlock) {
  InitOrFail();
  viewport = MakeViewport();
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  ASSERT_EQ(world.device.executions.size(), 1u);
  const Execution& e = world.device.executions[0];
  EXPECT_EQ(Hex(e.instructions), Hex(OpeningBlock().Exit().data));
  EXPECT_EQ(e.data.dwSize, 48u);
  EXPECT_EQ(e.data.dwVertexOffset, 0u);
  EXPECT_EQ(e.data.dwVertexCount, 0u);
  // 1024 vertices of 32 bytes: the offset follows the vertex capacity, not the vertex count, which
  // is 0 here.
  EXPECT_EQ(e.data.dwInstructionOffset, 32768u);
  // The 52 bytes recorded by initialization plus the 4-byte exit instruction that closes the
  // buffer.
  EXPECT_EQ(e.data.dwInstructionLength, 56u);
  EXPECT_EQ(e.data.dwHVertexOffset, 0u);
  EXPECT_EQ(e.flags, D3DEXECUTE_UNCLIPPED);
  EXPECT_EQ(e.buffer, world.buffers[0].get());
  EXPECT_EQ(e.viewport, world.viewports[0].get());
}

// Every failure of initialization that returns: its debug text and result,
// the RenderMask left alone, and whatever was made released by RDV_Release
// (the fixture checks that).
struct InitFailure {
  // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* name;
  // Runs before Init and makes the fake world fail at one chosen point.
  std::function<void(FakeWorld&)> arrange;
  int32_t result;
  const char* debug;
};

class InitFailureTest : public Exec3dTest, public ::testing::WithParamInterface<InitFailure> {};

// The mask is set before Init, so reading it back shows that a failed initialization did not reset
// it. RDV_Release must succeed however far initialization got.
TEST_P(InitFailureTest, ReportsAndReturns) {
  const InitFailure& c = GetParam();
  c.arrange(world);
  RDV_SetRenderMask(0x1234);
  EXPECT_EQ(Init(), c.result);
  EXPECT_EQ(Debug(), c.debug);
  int16_t mask = 0;
  RDV_GetRenderMask(&mask);
  EXPECT_EQ(uint16_t(mask), 0x1234);
  EXPECT_EQ(RDV_Release(), RDV_OK);
}

// As a signed decimal this is -2005532417, the number expected at the end of the FindDevice
// message.
const HRESULT kNotFound = DDERR_NOTFOUND;

// A last argument of 1 to Fail lets one call through first: the render surface answers the device
// query and fails the later one made by InitializeTextureModel. The 55-byte buffer is one byte
// short of the opening block with its exit, 52 + 4. Most rows return 1, but a failed Lock passes
// its own HRESULT on, and the last two rows have codes of their own.
INSTANTIATE_TEST_SUITE_P(
    Rows, InitFailureTest,
    ::testing::Values(
        InitFailure{"QueryInterfaceFails", [](FakeWorld& w) { w.Fail("DirectDraw::QueryInterface", E_NOINTERFACE); },
                    1, "Initialize3DDevice: QueryInterface error.\n"},
        InitFailure{"NullInterface", [](FakeWorld& w) { w.nullD3D = true; }, 1,
                    "Initialize3DDevice: Invalid D3D interface obtained.\n"},
        InitFailure{"FindDeviceFails", [](FakeWorld& w) { w.Fail("D3D::FindDevice", kNotFound); }, 1,
                    "Initialize3DDevice: FindDevice error:-2005532417\n"},
        InitFailure{"NoSixteenBitRendering", [](FakeWorld& w) { w.hardware.dwDeviceRenderBitDepth = DDBD_8 | DDBD_32; },
                    1, "Initialize3DDevice: Compatible device not found.\n"},
        InitFailure{"DeviceQueryFails", [](FakeWorld& w) { w.Fail("RenderSurface::QueryInterface", E_NOINTERFACE); },
                    1, "Initialize3DDevice: QueryInterface error.\n"},
        InitFailure{"BufferTooSmallForTheOpeningBlock", [](FakeWorld& w) { w.hardware.dwMaxBufferSize = 55; }, 1,
                    "Initialize3DDevice: Execute buffer too small.\n"},
        InitFailure{"LockFails", [](FakeWorld& w) { w.Fail("ExecuteBuffer::Lock", D3DERR_EXECUTE_LOCK_FAILED); },
                    D3DERR_EXECUTE_LOCK_FAILED, "Initialize3DDevice: Error locking Execute buffer.\n"},
        InitFailure{"SurfaceDescFails", [](FakeWorld& w) { w.Fail("RenderSurface::GetSurfaceDesc", DDERR_GENERIC); },
                    1, "InitializeTextureModel: GetSurfaceDesc error.\n"},
        InitFailure{"EightBitRenderSurface",
                    [](FakeWorld& w) { w.MakeRenderSurface(fakedd::SurfaceFormat::Indexed8(640, 480)); }, 1,
                    "InitializeTextureModel: RGBBitCount != 16, 8.\n"},
        InitFailure{"TextureDeviceQueryFails",
                    [](FakeWorld& w) { w.Fail("RenderSurface::QueryInterface", E_NOINTERFACE, 1); }, 1,
                    "InitializeTextureModel: QueryInterface error.\n"},
        InitFailure{"NoTextureMapping",
                    [](FakeWorld& w) { w.Fail("Device::EnumTextureFormats", D3DERR_TEXTURE_NO_SUPPORT); }, 27,
                    "InitializeTextureModel: Hardware doesn't support texture mapping.\n"},
        InitFailure{"NoUsableTextureFormat", [](FakeWorld& w) { w.textureFormats = {}; }, 24,
                    "InitializeTextureModel: Couldn't find valid texture format.\n"}),
    [](const ::testing::TestParamInfo<InitFailure>& info) { return std::string(info.param.name); });

// The checked build stops on this broken precondition instead (see the library test).
#if !defined(RENDER_CHECKED)
TEST_F(InitTest, ANullObjectIsRefusedBeforeAnyCall) {
  EXPECT_EQ(RDV_Initialize(nullptr, world.render.get()), 1);
  EXPECT_EQ(RDV_Initialize(&world.dd, nullptr), 1);
  // The debug text accumulates over both calls, hence the message twice.
  EXPECT_EQ(Debug(), "Initialize3DDevice: NULL parameter passed.\nInitialize3DDevice: NULL parameter passed.\n");
  EXPECT_TRUE(world.log.empty());
}
#endif

// Here the Direct3D object must be gone when Init returns, without waiting for RDV_Release: its
// count is back to 1 and the global pointer is cleared.
TEST_F(InitTest, ADeviceWithoutSixteenBitRenderingKeepsNoDirect3DObject) {
  world.hardware.dwDeviceRenderBitDepth = DDBD_8;
  EXPECT_EQ(Init(), 1);
  EXPECT_EQ(world.d3d.refs, 1);
  EXPECT_EQ(d3d::g_lpD3D, nullptr);
}

// Unlike the failures in the table above, this one does not return a code. Skipping 0 or 1 calls
// makes the first or the second of the two buffers fail.
TEST_F(InitTest, EitherBufferFailingToBeCreatedIsFatal) {
  for (int skip : {0, 1}) {
    world.Fail("Device::CreateExecuteBuffer", D3DERR_EXECUTE_CREATE_FAILED, skip);
    EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { Init(); }), "Initialize3DDevice: CreateExecuteBuffer error.\n",
                              "d3d_init", "D3DERR_EXECUTE_CREATE_FAILED"));
  }
}

// No RDV_Release comes between the two initializations, so the second has to clean up after the
// first.
TEST_F(InitTest, InitializingAgainReleasesTheFirstObjects) {
  InitOrFail();
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  MakeTexture(8, 8);
  MakeViewport();
  InitOrFail();
  // One reference above the count of 1 that remains when nothing is held; a leak from the first
  // initialization would make it 3.
  EXPECT_EQ(world.device.refs, 2);
  EXPECT_EQ(world.d3d.refs, 2);
  // Two buffers per initialization: 0 and 1 belong to the first and must be released, 2 and 3 to
  // the second.
  ASSERT_EQ(world.buffers.size(), 4u);
  EXPECT_EQ(world.buffers[0]->refs, 0);
  EXPECT_EQ(world.buffers[1]->refs, 0);
  EXPECT_FALSE(world.buffers[0]->locked) << "the first device's buffer was unlocked before its release";
  EXPECT_EQ(world.viewports[0]->refs, 0);
  for (const auto& s : world.surfaces) EXPECT_EQ(s->refs, 0);
  // The palette of the first initialization is forgotten with it.
  TextureDesc desc{8, 8, 0, texels[0].data()};
  int32_t index = -1;
  // Creating a texture needs a palette, so this error shows that none was carried over.
  EXPECT_EQ(RDV_CreateTexture(&desc, &index), RDV_ERR_NO_PALETTE);
}

TEST_F(InitTest, ReleaseLetsGoOfEverythingAndClearsTheReferences) {
  OpenScene();
  MakeTexture(16, 16);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  EXPECT_EQ(RDV_Release(), RDV_OK);
  EXPECT_EQ(world.Unreleased(), "");
  EXPECT_EQ(d3d::g_lpDevice, nullptr);
  EXPECT_EQ(d3d::g_lpD3D, nullptr);
  // This pointer needs clearing as well as the two array entries, or it would still refer to a
  // released buffer.
  EXPECT_EQ(d3d::g_lpCurrentExBuf, nullptr);
  EXPECT_EQ(d3d::g_lpExBuf[0], nullptr);
  EXPECT_EQ(d3d::g_lpExBuf[1], nullptr);
  EXPECT_EQ(RDV_Release(), RDV_OK) << "a second release finds nothing to release";
}

TEST_F(InitTest, TheExportsThatDoNothingAnswerZero) {
  InitOrFail();
  ExpectTheNoOpExportsDoNothing();
  // Still the length of the opening block alone; an export that recorded an instruction would have
  // raised it.
  EXPECT_EQ(d3d::g_ExBuf.instrLength, 52u) << "nothing recorded";
}

}  // namespace
}  // namespace exec3dtest
