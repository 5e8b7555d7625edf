// The execute-buffer driver on the platform's own Direct3D device: the
// failure rows provoked through the device's capabilities and named call
// failures, textures in both formats with their colour keys on screen, and
// the fatal report of a real device call.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "d3d.h"
#include "d3d_exec.h"
#include "rdv.h"
#include "temp_folder.h"
#include "velmor_testing/d3d_device.h"
#include "velmor_testing/debug.h"
#include "velmor_testing/drives.h"
#include "velmor_testing/faults.h"

namespace exec3dtest {
namespace {

// Size of the surfaces the tests make. TexturedSquare draws out to x and y of 40, so both values
// have to stay above that, and Clear relies on kW for the bytes in a row: 64 pixels of two bytes
// are 128.
constexpr int kW = 64, kH = 48;

// Eight bits per pixel adds the palette flag and leaves the masks at zero, since a texel is then
// an index. Other depths are described by their masks alone, so a caller has to pass them.
DDPIXELFORMAT PixelFormat(DWORD bits, DWORD r = 0, DWORD g = 0, DWORD b = 0) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB | (bits == 8 ? DDPF_PALETTEINDEXED8 : 0u);
  f.dwRGBBitCount = bits;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  return f;
}
const DDPIXELFORMAT kIndexed8 = PixelFormat(8);
const DDPIXELFORMAT kRgb565 = PixelFormat(16, 0xF800, 0x07E0, 0x001F);

// Keeps the top five, six and five bits of the channels and drops the rest, so nearby colours can
// pack to the same value. Palette entry 200 is (200, 55, 100), which gives 25, 13 and 12 and packs
// to 0xC9AC.
uint16_t Pack565(const PALETTEENTRY& c) {
  return uint16_t(((c.peRed >> 3) << 11) | ((c.peGreen >> 2) << 5) | (c.peBlue >> 3));
}

// The platform's DirectDraw object, a 16-bit render surface and the client's
// palette; device settings, named failures and drive C put back afterwards.
class DeviceTest : public ::testing::Test {
 public:  // the failure rows arrange the world through these
  void SetUp() override {
    // Drive C becomes a folder inside the temporary one, so the fatal report's dx_err.txt lands
    // where the test can read it back.
    velmor::testing::SetDriveMap({}, drives.path() + "/c");
    // Tests compare the whole text of the sink, so output left by an earlier test would make them
    // fail.
    velmor::testing::ClearDebugSink();
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    target = Surface(kRgb565);
    ASSERT_NE(target, nullptr);
    // Each index gets its own colour and none of them is black. A keyed texel that was drawn by
    // mistake therefore shows: index 9 is (9, 246, 4), which packs to 0x0FA0 and not to the
    // cleared 0x0000.
    for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette, nullptr), DD_OK);
  }
  // Runs even when an ASSERT ended SetUp early, hence the null checks. The driver is released
  // first, while the surface and palette it was given still exist; the failures and device
  // settings are then reset so that they don't reach the next test.
  void TearDown() override {
    RDV_Release();
    velmor::testing::ClearFailures();
    velmor::testing::ResetDevice();
    if (palette) palette->Release();
    if (target) target->Release();
    if (dd) dd->Release();
    velmor::testing::ResetDriveMap();
  }

  // Makes a kW by kH surface in the given format and returns null on failure, so callers check the
  // pointer. The caller owns the reference. DDSCAPS_3DDEVICE is what marks the surface as a render
  // target for a Direct3D device.
  LPDIRECTDRAWSURFACE Surface(const DDPIXELFORMAT& format) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat = format;
    LPDIRECTDRAWSURFACE s = nullptr;
    return dd->CreateSurface(&d, &s, nullptr) == DD_OK ? s : nullptr;
  }
  // Hands back the plain result instead of asserting, because the failure rows compare it with the
  // value they expect.
  int32_t Init() { return RDV_Initialize(dd, target); }
  // Initialized, palette set, a full-surface viewport, the target cleared to 0.
  void Ready() {
    ASSERT_EQ(Init(), RDV_OK) << velmor::testing::ReadDebugSink();
    ASSERT_EQ(RDV_SetPalette(palette), RDV_OK);
    ASSERT_EQ(RDV_CreateViewport(&viewport), RDV_OK);
    ViewportDesc desc{nullptr, 0.0f, 1.0f};
    ASSERT_EQ(RDV_SetViewport(viewport, target, &desc), RDV_OK);
    Clear();
  }
  // Zeroes the visible pixels row by row. Rows are stepped by lPitch, which may be larger than the
  // 128 bytes a row of pixels takes.
  void Clear() {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    for (DWORD y = 0; y < d.dwHeight; ++y) std::memset(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, 0, kW * 2);
    target->Unlock(nullptr);
  }
  // Reads one 16-bit pixel, so it fits only a target with two bytes per pixel: At(10, 10) reads at
  // 10 * lPitch + 20. A failed lock gives 0xDEAD, which no test expects, so it shows up as a
  // mismatch. Coordinates aren't checked.
  uint16_t At(int x, int y) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEAD;
    uint16_t v;
    std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2, 2);
    target->Unlock(nullptr);
    return v;
  }
  // A textured square over (8, 8) .. (40, 40) showing the whole texture.
  void TexturedSquare(int32_t texture, float textureSize) {
    // The square is 32 pixels wide, so with a textureSize of 4 each texel covers 8 by 8 pixels.
    // Pixel (10, 10) falls in texel (0, 0), and pixel (30, 30) in texel (2, 2), since (30 - 8) / 8
    // is 2.75.
    ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
    ASSERT_EQ(RDV_StartDrawPoly(RDV_KIND_TEXTURED, texture, 0, 0, 1, nullptr), RDV_OK);
    RDV_AddVertex(8, 8, 1, 0, 0, 0xFFFFFFFF, 0);
    RDV_AddVertex(8, 40, 1, 0, textureSize, 0xFFFFFFFF, 0);
    RDV_AddVertex(40, 40, 1, textureSize, textureSize, 0xFFFFFFFF, 0);
    RDV_AddVertex(40, 8, 1, textureSize, 0, 0xFFFFFFFF, 0);
    ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
    ASSERT_EQ(RDV_EndScene(), RDV_OK);
  }

  velmor::test::TempFolder drives;
  // The three interface pointers each hold a reference that TearDown releases. A test that swaps
  // one must release the old object itself.
  IDirectDraw* dd = nullptr;
  LPDIRECTDRAWSURFACE target = nullptr;
  IDirectDrawPalette* palette = nullptr;
  PALETTEENTRY colours[256];
  int32_t viewport = -1;
};

TEST_F(DeviceTest, DrawsAFlatPolygonInTheVertexColour) {
  Ready();
  ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  ASSERT_EQ(RDV_StartDrawPoly(RDV_KIND_FLAT, 0, 0, 0, 1, nullptr), RDV_OK);
  for (auto [x, y] : {std::pair{10.f, 10.f}, {10.f, 20.f}, {30.f, 20.f}, {30.f, 10.f}})
    RDV_AddVertex(x, y, 1, 0, 0, 0xFFFF0000u, 0);
  ASSERT_EQ(RDV_EndDrawPoly(), RDV_OK);
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  // The corners span 10 to 30 across and 10 to 20 down. The left and top edges belong to the
  // polygon while the right and bottom ones don't, so the last pixel inside is (29, 19). Full red
  // packs to 0xF800.
  EXPECT_EQ(At(10, 10), 0xF800);
  EXPECT_EQ(At(29, 19), 0xF800);
  EXPECT_EQ(At(30, 10), 0x0000) << "right edge outside";
  EXPECT_EQ(At(10, 20), 0x0000) << "bottom edge outside";
  EXPECT_EQ(At(9, 9), 0x0000);
}

// One way for initialization to fail: arrange runs after SetUp and before RDV_Initialize, result
// is the exact return value, and debug is the complete debug output, line ends included.
struct DeviceFailure {
  const char* name;
  std::function<void(DeviceTest&)> arrange;
  int32_t result;
  const char* debug;
};

class DeviceFailureTest : public DeviceTest, public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(DeviceFailureTest, InitializationReportsAndReturns) {
  GetParam().arrange(*this);
  EXPECT_EQ(Init(), GetParam().result);
  EXPECT_EQ(velmor::testing::ReadDebugSink(), GetParam().debug);
}

// Offers the other depths but leaves out DDBD_16, so the search finds a device that can't render
// to the 16-bit target.
D3DDEVICEDESC Without16BitRendering() {
  D3DDEVICEDESC d = velmor::testing::DefaultDeviceDescription();
  d.dwDeviceRenderBitDepth = DDBD_8 | DDBD_24 | DDBD_32;
  return d;
}

// Result and text are both part of what a client sees, so each row pins the two together. The
// FindDevice row shows its error as a signed decimal: DDERR_NOTFOUND is 0x887600FF, printed as
// -2005532417.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceFailureTest,
    ::testing::Values(
        DeviceFailure{"QueryInterface",
                      [](DeviceTest&) { velmor::testing::FailCall("QueryInterface(IID_IDirect3D)", 1, E_NOINTERFACE); },
                      1, "Initialize3DDevice: QueryInterface error.\n"},
        DeviceFailure{"FindDevice",
                      [](DeviceTest&) { velmor::testing::FailCall("IDirect3D::FindDevice", 1, DDERR_NOTFOUND); }, 1,
                      "Initialize3DDevice: FindDevice error:-2005532417\n"},
        DeviceFailure{"NoSixteenBitRendering",
                      [](DeviceTest&) { velmor::testing::SetDeviceDescription(Without16BitRendering()); }, 1,
                      "Initialize3DDevice: Compatible device not found.\n"},
        DeviceFailure{"DeviceOfTheSurface",
                      [](DeviceTest&) {
                        // The same message as in the first row, but here the query on the surface
                        // fails, after FindDevice has already succeeded.
                        velmor::testing::FailCall("QueryInterface(IID_IDirect3DHALDevice)", 1, E_NOINTERFACE);
                      },
                      1, "Initialize3DDevice: QueryInterface error.\n"},
        DeviceFailure{"Lock",
                      [](DeviceTest&) {
                        // Here the device's own error code is returned to the client, where the
                        // neighbouring rows give 1.
                        velmor::testing::FailCall("IDirect3DExecuteBuffer::Lock", 1, D3DERR_EXECUTE_LOCK_FAILED);
                      },
                      D3DERR_EXECUTE_LOCK_FAILED, "Initialize3DDevice: Error locking Execute buffer.\n"},
        DeviceFailure{"EightBitTarget",
                      [](DeviceTest& t) {
                        // Replaces the fixture's 16-bit surface. The old one is released here, and
                        // TearDown releases the new one through the same pointer.
                        t.target->Release();
                        t.target = t.Surface(kIndexed8);
                      },
                      1, "InitializeTextureModel: RGBBitCount != 16, 8.\n"},
        DeviceFailure{"TextureDevice",
                      [](DeviceTest&) {
                        // The client gets 27 and not the HRESULT the device call failed with.
                        velmor::testing::FailCall("IDirect3DDevice::EnumTextureFormats", 1, D3DERR_TEXTURE_NO_SUPPORT);
                      },
                      27, "InitializeTextureModel: Hardware doesn't support texture mapping.\n"},
        DeviceFailure{"NoTextureFormat", [](DeviceTest&) { velmor::testing::SetTextureFormats({}); }, 24,
                      "InitializeTextureModel: Couldn't find valid texture format.\n"}),
    [](const ::testing::TestParamInfo<DeviceFailure>& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, TheDevicesOwnDescriptionDividesTheBuffers) {
  ASSERT_EQ(Init(), RDV_OK);
  const D3DDEVICEDESC hw = velmor::testing::DeviceDescription();
  // A device that reports 0 as its largest buffer gets 65536 bytes. One vertex is allowed for
  // every 64 bytes, so that size gives a capacity of 1024.
  EXPECT_EQ(d3d::g_ExBuf.bufferSize, hw.dwMaxBufferSize != 0 ? hw.dwMaxBufferSize : 65536u);
  EXPECT_EQ(d3d::g_ExBuf.vertexCapacity, d3d::g_ExBuf.bufferSize / 64);
  EXPECT_EQ(std::memcmp(&d3d::g_DeviceDesc, &hw, sizeof hw), 0);
  EXPECT_TRUE(d3d::g_DeviceGuid == IID_IDirect3DHALDevice);
}

TEST_F(DeviceTest, ThePaletteIndexedFormatWinsAndKeysItsTransparentTexels) {
  Ready();  // the platform offers 16-bit formats first and the palette-indexed one last
  // Being listed last shows that the format is chosen by its kind and not by its place in the
  // list.
  EXPECT_NE(d3d::g_TextureFormat.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8, 0u);
  RDV_SetTransparentColor(9);
  std::vector<uint8_t> texels(16, 200);
  texels[0] = 9;  // the top-left quarter of the square is keyed out
  TextureDesc desc{4, 4, 1, texels.data()};
  int32_t texture = -1;
  ASSERT_EQ(RDV_CreateTexture(&desc, &texture), RDV_OK) << velmor::testing::ReadDebugSink();
  TexturedSquare(texture, 4);
  EXPECT_EQ(At(10, 10), 0x0000) << "transparent texel";
  EXPECT_EQ(At(30, 30), Pack565(colours[200]));
}

TEST_F(DeviceTest, SixteenBitTexturesPackThroughThePaletteAndKeyTheConvertedColour) {
  // The format list has to be replaced before Init, which is when the driver chooses its texture
  // format.
  velmor::testing::SetTextureFormats({kRgb565});
  ASSERT_EQ(Init(), RDV_OK);
  colours[7] = {255, 128, 8, 0};
  // The platform palette is changed before the driver is given it, so that index 7 already has its
  // new colour when texels are converted. SetUp had made it (7, 248, 3).
  ASSERT_EQ(palette->SetEntries(0, 0, 256, colours), DD_OK);
  ASSERT_EQ(RDV_SetPalette(palette), RDV_OK);
  ASSERT_EQ(RDV_CreateViewport(&viewport), RDV_OK);
  ViewportDesc vd{nullptr, 0.0f, 1.0f};
  ASSERT_EQ(RDV_SetViewport(viewport, target, &vd), RDV_OK);
  Clear();
  RDV_SetTransparentColor(9);
  std::vector<uint8_t> texels(16, 7);
  texels[0] = 9;
  TextureDesc desc{4, 4, 1, texels.data()};
  int32_t texture = -1;
  ASSERT_EQ(RDV_CreateTexture(&desc, &texture), RDV_OK) << velmor::testing::ReadDebugSink();
  TexturedSquare(texture, 4);
  // 255 gives 31, 128 gives 32 and 8 gives 1, so the value is 0xF800 + 0x0400 + 0x0001.
  EXPECT_EQ(At(30, 30), 0xFC01) << "(255, 128, 8) packed 5-6-5";
  EXPECT_EQ(At(10, 10), 0x0000) << "the key is the converted colour of index 9";
}

TEST_F(DeviceTest, TextureSizesFollowTheDevicesCapabilities) {
  D3DDEVICEDESC hw = velmor::testing::DefaultDeviceDescription();
  hw.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
  // Must come before Ready, because the driver takes the device's description during
  // initialization.
  velmor::testing::SetDeviceDescription(hw);
  Ready();
  std::vector<uint8_t> texels(100 * 60, 3);
  TextureDesc desc{100, 60, 0, texels.data()};
  int32_t texture = -1;
  ASSERT_EQ(RDV_CreateTexture(&desc, &texture), RDV_OK);
  TextureEntry entry{};
  ASSERT_EQ(RDV_GetTexture(texture, &entry), RDV_OK);
  // The shorter side decides and is rounded down: 60 becomes 32, not 64, and the square rule then
  // brings the width of 100 down to 32 as well.
  EXPECT_EQ(entry.width, 32);
  EXPECT_EQ(entry.height, 32);
}

TEST_F(DeviceTest, TextureFailuresThatReturn) {
  Ready();
  std::vector<uint8_t> texels(64, 3);
  TextureDesc desc{8, 8, 0, texels.data()};
  int32_t texture = -1;
  velmor::testing::FailCall("CreateSurface(DDSCAPS_VIDEOMEMORY)", 1, DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(RDV_CreateTexture(&desc, &texture), RDV_ERR_VIDEO_MEMORY);
  // The second attempt gets as far as loading, so the surface failure set up above must be used up
  // by then. The debug output collects both messages in this order.
  velmor::testing::FailCall("IDirect3DTexture::Load", 1, D3DERR_TEXTURE_LOAD_FAILED);
  EXPECT_EQ(RDV_CreateTexture(&desc, &texture), RDV_ERR_TEXTURE_LOAD);
  EXPECT_EQ(velmor::testing::ReadDebugSink(),
            "\tAddD3DTexture: Out of video memory.\n\tAddD3DTexture: Could not load texture.\n");
}

// A failing Execute on the device ends the process with the report, in the
// debug output and in drive C's dx_err.txt.
TEST_F(DeviceTest, AFailingExecuteIsFatal) {
  Ready();
  const std::string dump = drives.path() + "/debug.txt";
  // Static because the exit handler is a lambda without captures, which can't reach a local
  // string. The child writes its debug output to this path as it exits, and the parent reads it
  // afterwards.
  static std::string dumpPath;
  dumpPath = dump;
  EXPECT_EXIT(
      {
        velmor::testing::ClearDebugSink();
        std::atexit([] { std::ofstream(dumpPath) << velmor::testing::ReadDebugSink(); });
        velmor::testing::FailCall("IDirect3DDevice::Execute", 1, D3DERR_EXECUTE_FAILED);
        RDV_BeginScene(viewport, 0);
        RDV_EndScene();
      },
      ::testing::ExitedWithCode(1), "");
  std::stringstream debug, file;
  debug << std::ifstream(dump).rdbuf();
  file << std::ifstream(drives.path() + "/c/dx_err.txt").rdbuf();
  const std::string report = file.str();
  EXPECT_EQ(debug.str(), "FlipExecuteBuffer: Error executing Execute buffer.\n" + report);
  // A find from the end limited to position 0 tests for a prefix, so the line number that follows
  // is left open.
  EXPECT_EQ(report.rfind("Fatal Direct X Error!\nFile 'RENDER\\d3d\\src\\d3d_scene', line ", 0), 0u) << report;
  // The last 23 characters are the 21 of the error name and the line end on either side of it.
  EXPECT_EQ(report.substr(report.size() - 23), "\nD3DERR_EXECUTE_FAILED\n");
}

}  // namespace
}  // namespace exec3dtest
