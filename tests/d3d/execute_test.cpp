// Execute buffers: creating, locking and describing them, executing what a
// driver records (vertex copies, render states, triangles, lines), and
// refusing buffers whose bytes the device does not run or that reach outside
// the buffer, without drawing any of them.
#include <random>

#include "d3d_fixture.h"
#include "velmor_testing/display.h"

namespace d3d_test {
namespace {

using ExecuteBuffers = World;

// A quad over pixels 4..11 x 4..11 as a fan of two triangles, red.
std::vector<D3DTLVERTEX> Quad(DWORD colour = 0xFFFF0000u) {
  // The corners run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom
  // left. kQuadFan's indices rely on that order. The edges at 12 are not filled, so the quad
  // covers 8 x 8 = 64 pixels, the number the tests count.
  return {TL(4, 4, colour), TL(12, 4, colour), TL(12, 12, colour), TL(4, 12, colour)};
}
// Both triangles share the diagonal from corner 0 to corner 2 and wind the same way, so a cull
// mode treats the two halves alike.
const std::vector<D3DTRIANGLE> kQuadFan = {{{0}, {3}, {2}, D3DTRIFLAG_START}, {{0}, {2}, {1}, D3DTRIFLAG_EVEN}};

int Count(const std::vector<uint16_t>& pixels, uint16_t value) {
  int n = 0;
  for (uint16_t p : pixels) n += p == value;
  return n;
}

TEST_F(ExecuteBuffers, CreationChecksItsDescription) {
  // Each refused row spoils one thing in the plain row. "no size flag" still carries 1024 in the
  // size field, which shows that the flag decides whether the size counts.
  struct Case {
    const char* name;
    DWORD size, flags, bytes;
    HRESULT result;
  } cases[] = {
      {"plain", sizeof(D3DEXECUTEBUFFERDESC), D3DDEB_BUFSIZE, 1024, D3D_OK},
      {"with caps", sizeof(D3DEXECUTEBUFFERDESC), D3DDEB_BUFSIZE | D3DDEB_CAPS, 1024, D3D_OK},
      {"no size flag", sizeof(D3DEXECUTEBUFFERDESC), 0, 1024, DDERR_INVALIDPARAMS},
      {"empty", sizeof(D3DEXECUTEBUFFERDESC), D3DDEB_BUFSIZE, 0, DDERR_INVALIDPARAMS},
      {"client memory", sizeof(D3DEXECUTEBUFFERDESC), D3DDEB_BUFSIZE | D3DDEB_LPDATA, 1024, DDERR_INVALIDPARAMS},
      {"wrong record size", 16, D3DDEB_BUFSIZE, 1024, DDERR_INVALIDPARAMS},
      {"beyond any device", sizeof(D3DEXECUTEBUFFERDESC), D3DDEB_BUFSIZE, 0x80000000u, DDERR_INVALIDPARAMS},
  };
  for (const Case& c : cases) {
    D3DEXECUTEBUFFERDESC d{};
    d.dwSize = c.size;
    d.dwFlags = c.flags;
    d.dwBufferSize = c.bytes;
    // The pointer starts as a non-null dummy, so the null check on refused rows passes only if the
    // call itself cleared it.
    IDirect3DExecuteBuffer* b = reinterpret_cast<IDirect3DExecuteBuffer*>(1);
    EXPECT_EQ(device->CreateExecuteBuffer(&d, &b, nullptr), c.result) << c.name;
    if (c.result == D3D_OK) b->Release();
    else EXPECT_EQ(b, nullptr) << c.name;
  }
  D3DEXECUTEBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = D3DDEB_BUFSIZE;
  d.dwBufferSize = 64;
  EXPECT_EQ(device->CreateExecuteBuffer(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
  IDirect3DExecuteBuffer* b = nullptr;
  // The third argument asks for aggregation, which is refused for a non-null pointer; the device
  // merely serves as one that is at hand.
  EXPECT_EQ(device->CreateExecuteBuffer(&d, &b, reinterpret_cast<IUnknown*>(device)), DDERR_INVALIDPARAMS);
  // The description in d is a valid one, so the code returned below can come only from this
  // injected failure and not from the argument checks.
  velmor::testing::FailCall("IDirect3DDevice::CreateExecuteBuffer", 1, D3DERR_EXECUTE_CREATE_FAILED);
  EXPECT_EQ(device->CreateExecuteBuffer(&d, &b, nullptr), D3DERR_EXECUTE_CREATE_FAILED);
}

// One 1000-byte buffer is taken through its states in order: unlock while unlocked, lock, second
// lock, execute while locked, unlock. The execute data is set only after the unlock.
TEST_F(ExecuteBuffers, LockUnlockAndExecuteData) {
  D3DEXECUTEBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = D3DDEB_BUFSIZE;
  d.dwBufferSize = 1000;
  IDirect3DExecuteBuffer* b = nullptr;
  ASSERT_EQ(device->CreateExecuteBuffer(&d, &b, nullptr), D3D_OK);
  Keep(b);
  D3DEXECUTEBUFFERDESC lock{};
  lock.dwSize = sizeof lock;
  EXPECT_EQ(b->Unlock(), D3DERR_EXECUTE_NOT_LOCKED);
  ASSERT_EQ(b->Lock(&lock), D3D_OK);
  EXPECT_EQ(lock.dwBufferSize, 1000u);
  ASSERT_NE(lock.lpData, nullptr);
  // Locks do not nest: the second one is refused and leaves the first in force, so the single
  // Unlock below succeeds.
  EXPECT_EQ(b->Lock(&lock), D3DERR_EXECUTE_LOCKED);
  // A locked buffer is not executed.
  EXPECT_EQ(device->Execute(b, viewport, D3DEXECUTE_UNCLIPPED), D3DERR_EXECUTE_LOCKED);
  EXPECT_EQ(b->Unlock(), D3D_OK);

  // A vertex takes 32 bytes. "inside" fills the buffer exactly: 10 x 32 = 320, and 320 + 680 =
  // 1000. 900 + 101 = 1001 is one byte too many. The last two rows wrap in 32 bits: 0xFFFFFFF0 +
  // 32 becomes 16 and 8 + 0xFFFFFFFC becomes 4, so a plain sum compared with 1000 would accept
  // them.
  struct Case {
    const char* name;
    DWORD vertexOffset, vertexCount, instrOffset, instrLength;
    HRESULT result;
  } cases[] = {
      {"inside", 0, 10, 320, 680, D3D_OK},
      {"vertices past the end", 0, 32, 0, 4, DDERR_INVALIDPARAMS},     // 1024 bytes of vertices
      {"instructions past the end", 0, 1, 900, 101, DDERR_INVALIDPARAMS},
      {"offset wraps", 0xFFFFFFF0u, 1, 0, 4, DDERR_INVALIDPARAMS},
      {"length wraps", 0, 1, 8, 0xFFFFFFFCu, DDERR_INVALIDPARAMS},
  };
  // The one accepted row comes first, and the values read back after the loop are its values.
  // Another accepted row placed after it would change what those checks must expect.
  for (const Case& c : cases) {
    D3DEXECUTEDATA data{};
    data.dwSize = sizeof data;
    data.dwVertexOffset = c.vertexOffset;
    data.dwVertexCount = c.vertexCount;
    data.dwInstructionOffset = c.instrOffset;
    data.dwInstructionLength = c.instrLength;
    EXPECT_EQ(b->SetExecuteData(&data), c.result) << c.name;
  }
  D3DEXECUTEDATA got{};
  got.dwSize = sizeof got;
  ASSERT_EQ(b->GetExecuteData(&got), D3D_OK);
  EXPECT_EQ(got.dwVertexCount, 10u);  // the refused ones changed nothing
  EXPECT_EQ(got.dwInstructionLength, 680u);
  // The record size is four bytes short of the real 48. The other fields still hold the values
  // just read back, so the size alone causes both refusals.
  got.dwSize = 44;
  EXPECT_EQ(b->GetExecuteData(&got), DDERR_INVALIDPARAMS);
  EXPECT_EQ(b->SetExecuteData(&got), DDERR_INVALIDPARAMS);

  // More vertices than the device takes.
  D3DDEVICEDESC hw = velmor::testing::DefaultDeviceDescription();
  // Nine vertices need 288 bytes and would fit the 1000-byte buffer, so the refusal below comes
  // from the device's limit of 8. The limit is lowered after the buffer was created, so it has to
  // be checked when the data is set.
  hw.dwMaxVertexCount = 8;
  velmor::testing::SetDeviceDescription(hw);
  D3DEXECUTEDATA data{};
  data.dwSize = sizeof data;
  data.dwVertexCount = 9;
  EXPECT_EQ(b->SetExecuteData(&data), DDERR_INVALIDPARAMS);
}

TEST_F(ExecuteBuffers, DrawsARecordedQuad) {
  // Copy takes the first source vertex, the first destination vertex and the count. The triangles
  // index the copied vertices, so the copy is recorded before them.
  IDirect3DExecuteBuffer* b = Keep(Recorder(Quad()).Copy(0, 0, 4).Triangles(kQuadFan).Exit().Into(device));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->Execute(b, viewport, D3DEXECUTE_UNCLIPPED), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto px = Pixels();
  // Pixels outside the quad are checked as well as those inside, which catches an edge that is one
  // pixel off. Full red in 5-6-5 is 31 << 11 = 0xF800.
  for (int y = 0; y < int(kH); ++y)
    for (int x = 0; x < int(kW); ++x)
      ASSERT_EQ(px[size_t(y) * kW + x], (x >= 4 && x < 12 && y >= 4 && y < 12) ? 0xF800 : 0) << x << "," << y;
}

// The refused calls come first and reuse the same good buffer, each with one argument spoiled. The
// last call then shows that the buffer and viewport were usable all along.
TEST_F(ExecuteBuffers, ExecuteChecksItsArguments) {
  IDirect3DExecuteBuffer* b = Keep(Recorder(Quad()).Copy(0, 0, 4).Triangles(kQuadFan).Into(device));
  IDirect3DViewport* loose = nullptr;
  ASSERT_EQ(d3d->CreateViewport(&loose, nullptr), D3D_OK);
  Keep(loose);
  EXPECT_EQ(device->Execute(b, loose, D3DEXECUTE_CLIPPED), DDERR_INVALIDPARAMS);  // not added to the device
  EXPECT_EQ(device->Execute(b, nullptr, D3DEXECUTE_CLIPPED), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->Execute(nullptr, viewport, D3DEXECUTE_CLIPPED), DDERR_INVALIDPARAMS);
  // 0x10 is neither the clipped nor the unclipped flag.
  EXPECT_EQ(device->Execute(b, viewport, 0x10), DDERR_INVALIDPARAMS);
  // A buffer of another device.
  LPDIRECTDRAWSURFACE other = Keep(Surface(8, 8, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY));
  IDirect3DDevice* otherDevice = nullptr;
  ASSERT_EQ(other->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&otherDevice)), D3D_OK);
  Keep(otherDevice);
  IDirect3DExecuteBuffer* foreign = Keep(Recorder(Quad()).Copy(0, 0, 4).Into(otherDevice));
  EXPECT_EQ(device->Execute(foreign, viewport, D3DEXECUTE_CLIPPED), DDERR_INVALIDPARAMS);
  // Executing outside a scene draws too (a driver flushes a full buffer whenever it fills).
  EXPECT_EQ(device->Execute(b, viewport, D3DEXECUTE_CLIPPED), D3D_OK);
  EXPECT_EQ(Count(Pixels(), 0xF800), 64);
}

// Each of these buffers is refused whole: not even the quad before the bad
// instruction is drawn.
TEST_F(ExecuteBuffers, HostileBytesAreRefusedAndDrawNothing) {
  // Each row gets a fresh recorder with a drawable quad, and the bad instruction is added after
  // it. A device that drew while still checking would leave red pixels behind.
  auto good = [] { return Recorder(Quad()).Copy(0, 0, 4).Triangles(kQuadFan); };
  // Some rows are off by one: index 4 with vertices 0..3, and copies reaching 2 + 3 = 5 or 1 + 4 =
  // 5 of 4 vertices. "records past the end" announces 2 x 8 = 16 bytes but supplies 8, and "header
  // cut short" has two bytes of a four-byte header.
  struct Case {
    const char* name;
    Recorder buffer;
  } cases[] = {
      {"unknown opcode", good().Op(99, 4, 1).Bytes({0, 0, 0, 0})},
      {"matrix load", good().Op(D3DOP_MATRIXLOAD, 8, 1).Bytes({1, 0, 0, 0, 2, 0, 0, 0})},
      {"branch", good().Op(D3DOP_BRANCHFORWARD, 12, 1).Bytes(std::vector<uint8_t>(12, 0))},
      {"records past the end", good().Op(D3DOP_TRIANGLE, 8, 2).Bytes({0, 0, 1, 0, 2, 0, 0, 0})},
      {"header cut short", good().Bytes({3, 8})},
      {"record smaller than a triangle", good().Op(D3DOP_TRIANGLE, 6, 1).Bytes({0, 0, 1, 0, 2, 0})},
      {"vertex index out of range", good().Triangles({{{0}, {1}, {4}, 0}})},
      {"line index out of range", good().Lines({{{0}, {40000}}})},
      {"copy beyond the vertices", good().Copy(2, 0, 3)},
      {"copy to beyond the vertices", good().Copy(0, 1, 4)},
      {"transforming vertices", good().Op(D3DOP_PROCESSVERTICES, 16, 1).Bytes({1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (Case& c : cases) {
    Fill(target, 0);
    IDirect3DExecuteBuffer* b = Keep(c.buffer.Into(device));
    // Creating the buffer succeeds even with bad bytes, because they are judged only when the
    // buffer is executed.
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(device->Execute(b, viewport, D3DEXECUTE_CLIPPED), D3DERR_EXECUTE_FAILED) << c.name;
    EXPECT_EQ(Count(Pixels(), 0), int(kW * kH)) << c.name;
  }
  // Whatever follows the exit instruction is never read.
  IDirect3DExecuteBuffer* b = Keep(good().Exit().Op(99, 200, 200).Into(device));
  // The instruction after the exit has an unknown opcode and claims 200 x 200 = 40000 bytes, so
  // reading it would make this call fail. The target is still black from the last row, so the 64
  // red pixels are this buffer's own.
  EXPECT_EQ(device->Execute(b, viewport, D3DEXECUTE_CLIPPED), D3D_OK);
  EXPECT_EQ(Count(Pixels(), 0xF800), 64);
}

// Random instruction streams (and random bytes after valid headers) are run
// or refused, never read past: the sanitizer builds watch every access.
TEST_F(ExecuteBuffers, RandomBytesAreRunOrRefused) {
  // The seed is fixed, and mt19937 gives the same sequence on every platform, so a failing round
  // can be repeated.
  std::mt19937 rng(99);
  // The last two values are not opcodes. The draw below uses rng() % 8, which must match the
  // length of this array.
  const BYTE opcodes[] = {D3DOP_POINT, D3DOP_LINE, D3DOP_TRIANGLE, D3DOP_STATERENDER, D3DOP_PROCESSVERTICES,
                          D3DOP_EXIT, 0, 200};
  for (int round = 0; round < 300; ++round) {
    Recorder r(Quad(0xFF00FF00u));
    const int n = int(rng() % 6);
    for (int k = 0; k < n; ++k) {
      const BYTE op = opcodes[rng() % 8];
      const BYTE size = BYTE(rng() % 20);
      // With sizes of 0..19 and counts of 0..4, an instruction has at most 76 bytes of records,
      // and none at all when either is zero.
      const WORD count = WORD(rng() % 5);
      r.Op(op, size, count);
      const size_t whole = size_t(size) * count;
      // About one instruction in three loses up to 3 of its bytes, so its header promises more
      // than follows and the next header is read from a shifted place. The min keeps the
      // subtraction from wrapping: with whole = 2 it removes 2, not 3.
      std::vector<uint8_t> bytes(whole - (rng() % 3 == 0 ? std::min<size_t>(whole, 3) : 0));
      for (uint8_t& x : bytes) x = uint8_t(rng() % 8);  // small values: indices in range now and then
      r.Bytes(bytes);
    }
    IDirect3DExecuteBuffer* b = r.Into(device, 1024);
    ASSERT_NE(b, nullptr);
    const HRESULT hr = device->Execute(b, viewport, D3DEXECUTE_CLIPPED);
    // Either result is correct for random input; a third one, or a sanitizer report, is a failure.
    EXPECT_TRUE(hr == D3D_OK || hr == D3DERR_EXECUTE_FAILED) << std::hex << hr;
    b->Release();
  }
}

TEST_F(ExecuteBuffers, StatesPersistAcrossExecutions) {
  // The first buffer only sets states; the second draws under them.
  IDirect3DExecuteBuffer* states = Keep(Recorder({})
                                            .State(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE)
                                            .State(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA)
                                            .State(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA)
                                            .Exit()
                                            .Into(device));
  IDirect3DExecuteBuffer* quad = Keep(Recorder(Quad(0x80FF0000u)).Copy(0, 0, 4).Triangles(kQuadFan).Exit().Into(device));
  Fill(target, 0x001F);  // blue
  // The order matters: the states belong to the device and not to the buffer that set them, so
  // they must be executed before the quad.
  ASSERT_EQ(device->Execute(states, viewport, D3DEXECUTE_CLIPPED), D3D_OK);
  ASSERT_EQ(device->Execute(quad, viewport, D3DEXECUTE_CLIPPED), D3D_OK);
  // Alpha 0x80 is 128 of 255, so red gives 255 x 128 / 255 = 128 and the blue beneath keeps 255 x
  // 127 / 255 = 127.
  EXPECT_EQ(At(6, 6), Rgb565(128, 0, 127));  // half red over blue
  // The state set through an execute buffer is read back through the newer interface of the same
  // device, so both must share one set of states.
  IDirect3DDevice2* d2 = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IDirect3DDevice2, reinterpret_cast<void**>(&d2)), D3D_OK);
  Keep(d2);
  DWORD v = 0;
  ASSERT_EQ(d2->GetRenderState(D3DRENDERSTATE_SRCBLEND, &v), D3D_OK);
  EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
}

TEST_F(ExecuteBuffers, RefusedAndUnknownStatesAreSkipped) {
  velmor::testing::RefuseRenderState(D3DRENDERSTATE_SHADEMODE, DDERR_UNSUPPORTED);
  // Flat shading is refused, so the quad stays Gouraud-shaded; state 42 does not exist.
  std::vector<D3DTLVERTEX> v = {TL(4, 4, 0xFFFF0000u), TL(12, 4, 0xFF0000FFu), TL(12, 12, 0xFF0000FFu),
                                TL(4, 12, 0xFFFF0000u)};
  IDirect3DExecuteBuffer* b = Keep(Recorder(v)
                                       .State(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT)
                                       .State(D3DRENDERSTATETYPE(42), 7)
                                       .Copy(0, 0, 4)
                                       .Triangles(kQuadFan)
                                       .Exit()
                                       .Into(device));
  // Execution still succeeds: a state that cannot be set is passed over, unlike a malformed
  // instruction, which fails the whole buffer.
  ASSERT_EQ(device->Execute(b, viewport, D3DEXECUTE_CLIPPED), D3D_OK);
  // Both triangles start at vertex 0, so flat shading would paint the whole quad its red and make
  // these two pixels equal. They differ only if colours run from left to right.
  EXPECT_NE(At(4, 6), At(11, 6));
}

TEST_F(ExecuteBuffers, LinesAndPoints) {
  std::vector<D3DTLVERTEX> v = {TL(2, 2), TL(9, 2), TL(20, 20)};
  IDirect3DExecuteBuffer* b = Keep(Recorder(v)
                                       .Copy(0, 0, 3)
                                       .Lines({{{0}, {1}}})
                                       .Op(D3DOP_POINT, sizeof(D3DPOINT), 1)
                                       .Bytes({1, 0, 2, 0})  // one point from vertex 2
                                       .Exit()
                                       .Into(device));
  ASSERT_EQ(device->Execute(b, viewport, D3DEXECUTE_CLIPPED), D3D_OK);
  // The line from x 2 to x 9 lights 2..8, seven pixels; with the point at 20,20 that makes the 8
  // counted at the end.
  for (int x = 2; x < 9; ++x) EXPECT_EQ(At(x, 2), 0xFFFF) << x;
  EXPECT_EQ(At(9, 2), 0);  // the last pixel of a line is left out by default
  EXPECT_EQ(At(20, 20), 0xFFFF);
  EXPECT_EQ(Count(Pixels(), 0xFFFF), 8);
}

TEST_F(ExecuteBuffers, ClippedToTheViewport) {
  D3DVIEWPORT vp{};
  vp.dwSize = sizeof vp;
  vp.dwX = 6;
  vp.dwY = 5;
  vp.dwWidth = 4;
  vp.dwHeight = 3;
  ASSERT_EQ(viewport->SetViewport(&vp), D3D_OK);
  // The quad reaches far beyond the target on every side, so the viewport alone decides which
  // pixels are drawn: x 6..9 and y 5..7, even though the buffer is executed unclipped.
  std::vector<D3DTLVERTEX> big = {TL(-100, -100), TL(300, -100), TL(300, 300), TL(-100, 300)};
  IDirect3DExecuteBuffer* b = Keep(Recorder(big).Copy(0, 0, 4).Triangles(kQuadFan).Exit().Into(device));
  ASSERT_EQ(device->Execute(b, viewport, D3DEXECUTE_UNCLIPPED), D3D_OK);
  const auto px = Pixels();
  for (int y = 0; y < int(kH); ++y)
    for (int x = 0; x < int(kW); ++x)
      ASSERT_EQ(px[size_t(y) * kW + x] != 0, x >= 6 && x < 10 && y >= 5 && y < 8) << x << "," << y;
}

TEST_F(ExecuteBuffers, ALostTargetIsNotDrawnInto) {
  IDirect3DExecuteBuffer* b = Keep(Recorder(Quad()).Copy(0, 0, 4).Triangles(kQuadFan).Into(device));
  // A surface in video memory is lost when another program takes the display.
  LPDIRECTDRAWSURFACE video = Keep(Surface(16, 16, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY));
  IDirect3DDevice* vd = nullptr;
  ASSERT_EQ(video->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&vd)), D3D_OK);
  Keep(vd);
  // Execute refuses viewports and buffers that belong elsewhere, so the second device needs its
  // own of each.
  IDirect3DViewport* vv = nullptr;
  ASSERT_EQ(d3d->CreateViewport(&vv, nullptr), D3D_OK);
  Keep(vv);
  ASSERT_EQ(vd->AddViewport(vv), D3D_OK);
  D3DVIEWPORT vp{};
  vp.dwSize = sizeof vp;
  vp.dwWidth = vp.dwHeight = 16;
  ASSERT_EQ(vv->SetViewport(&vp), D3D_OK);
  IDirect3DExecuteBuffer* vb = Keep(Recorder(Quad()).Copy(0, 0, 4).Triangles(kQuadFan).Into(vd));
  ASSERT_EQ(vd->Execute(vb, vv, D3DEXECUTE_CLIPPED), D3D_OK);
  velmor::testing::TakeDisplay();
  EXPECT_EQ(vd->Execute(vb, vv, D3DEXECUTE_CLIPPED), DDERR_SURFACELOST);
  velmor::testing::GiveBackDisplay();
  // Having the display back is not enough: the surface stays lost until it is restored, and only
  // then does the same buffer run again.
  ASSERT_EQ(video->Restore(), DD_OK);
  EXPECT_EQ(vd->Execute(vb, vv, D3DEXECUTE_CLIPPED), D3D_OK);
  // The fixture's own device, with its own target, still executes after the display was taken and
  // given back.
  EXPECT_EQ(device->Execute(b, viewport, D3DEXECUTE_CLIPPED), D3D_OK);
}

}  // namespace
}  // namespace d3d_test
