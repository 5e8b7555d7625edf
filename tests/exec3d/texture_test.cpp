// Texture format choice, texture slots, surface sizes and scales, texel
// sampling and 16-bit packing, colour keys, and every failure of texture
// creation and loading.
#include "d3d_exec.h"
#include "exec3d_fixture.h"

namespace exec3dtest {
namespace {

using TextureTest = Exec3dTest;

// Brings up the device and sets a palette, which creation with the default indexed format needs.
// Tests that pick their formats before the device comes up, or go without a palette, derive from
// Exec3dTest directly.
class ReadyTextureTest : public Exec3dTest {
 protected:
  void SetUp() override {
    Exec3dTest::SetUp();
    InitOrFail();
    ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  }
  // Stores the index even when creation fails, since some failures still take a slot. It stays -1
  // if creation wrote none.
  int32_t Create(int32_t width, int32_t height, const uint8_t* map, int32_t transparent = 0) {
    TextureDesc desc{width, height, transparent, const_cast<uint8_t*>(map)};
    int32_t index = -1;
    const int32_t result = RDV_CreateTexture(&desc, &index);
    lastIndex = index;
    return result;
  }
  // The surfaces one texture creation made: system memory first, video memory second.
  FakeSurface* SystemSurface() { return world.surfaces[world.surfaces.size() - 2].get(); }
  // Valid only if the last creation got as far as its video surface; if it failed before that, the
  // last entry is the system-memory surface.
  FakeSurface* VideoSurface() { return world.surfaces.back().get(); }
  int32_t lastIndex = -1;
  // 512 x 512 is the largest size these tests ask for, so the one map serves the smaller ones too.
  std::vector<uint8_t> map = std::vector<uint8_t>(512 * 512, 1);
};

struct SizeCase {
  DWORD caps;
  int32_t width, height;
  int32_t surfaceWidth, surfaceHeight;
};

class SurfaceSizeTest : public ReadyTextureTest, public ::testing::WithParamInterface<SizeCase> {};

// The capabilities go straight into d3d::g_DeviceDesc because SetUp has already brought up the
// device; creation reads them from there. The scales are surface size over client size, 64 / 100
// and 32 / 60 in the first case. Both surfaces need the same size, since one is loaded from the
// other.
TEST_P(SurfaceSizeTest, FollowsTheDevicesTextureCapabilities) {
  const SizeCase c = GetParam();
  d3d::g_DeviceDesc.dpcTriCaps.dwTextureCaps = c.caps;
  ASSERT_EQ(Create(c.width, c.height, map.data()), RDV_OK) << Debug();
  TextureEntry entry{};
  ASSERT_EQ(RDV_GetTexture(lastIndex, &entry), RDV_OK);
  EXPECT_EQ(entry.width, c.surfaceWidth);
  EXPECT_EQ(entry.height, c.surfaceHeight);
  EXPECT_EQ(entry.uScale, float(c.surfaceWidth) / float(c.width));
  EXPECT_EQ(entry.vScale, float(c.surfaceHeight) / float(c.height));
  EXPECT_EQ(entry.map, map.data());
  EXPECT_EQ(entry.inUse, 1);
  ASSERT_EQ(world.dd.descriptions.size(), 2u);
  const DDSURFACEDESC& system = world.dd.descriptions[0];
  EXPECT_EQ(system.dwFlags, 0x1007u);
  EXPECT_EQ(system.ddsCaps.dwCaps, 0x1800u);
  EXPECT_EQ(system.dwWidth, DWORD(c.surfaceWidth));
  EXPECT_EQ(system.dwHeight, DWORD(c.surfaceHeight));
  EXPECT_EQ(system.ddpfPixelFormat.dwFlags, DDPF_RGB | DDPF_PALETTEINDEXED8);
  const DDSURFACEDESC& video = world.dd.descriptions[1];
  EXPECT_EQ(video.dwFlags, 0x1007u);
  EXPECT_EQ(video.ddsCaps.dwCaps, 0x4005000u);
  EXPECT_EQ(video.dwWidth, DWORD(c.surfaceWidth));
  EXPECT_EQ(video.dwHeight, DWORD(c.surfaceHeight));
}

// Sizes only ever shrink. POW2 takes each side down to a power of two, 100 x 60 to 64 x 32, and
// SQUAREONLY then uses the smaller side for both, 32 x 32. The limit of 256 holds without any
// capability as well, so 300 x 200 becomes 256 x 200 with its height untouched. The 1 x 1 row
// makes sure that rounding down doesn't reach 0.
INSTANTIATE_TEST_SUITE_P(Sizes, SurfaceSizeTest,
                         ::testing::Values(SizeCase{D3DPTEXTURECAPS_POW2, 100, 60, 64, 32},
                                           SizeCase{D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 100, 60, 32, 32},
                                           SizeCase{0, 512, 512, 256, 256}, SizeCase{0, 300, 200, 256, 200},
                                           SizeCase{D3DPTEXTURECAPS_SQUAREONLY, 4, 2, 2, 2},
                                           SizeCase{D3DPTEXTURECAPS_POW2, 1, 1, 1, 1},
                                           SizeCase{D3DPTEXTURECAPS_POW2, 511, 3, 256, 2},
                                           SizeCase{0, 7, 5, 7, 5}));

// SQUAREONLY turns 4 x 2 into 2 x 2, so surface column x reads client column 4 x / 2. Texels are
// picked and never blended, because averaging palette indices would give unrelated colours.
TEST_F(ReadyTextureTest, SamplingTakesTheNearestClientTexel) {
  d3d::g_DeviceDesc.dpcTriCaps.dwTextureCaps = D3DPTEXTURECAPS_SQUAREONLY;
  const uint8_t texels[8] = {10, 11, 12, 13, 20, 21, 22, 23};
  ASSERT_EQ(Create(4, 2, texels), RDV_OK);
  const FakeSurface* s = SystemSurface();
  EXPECT_EQ(s->Texel(0, 0), 10u);
  EXPECT_EQ(s->Texel(1, 0), 12u) << "columns 0 and 2";
  EXPECT_EQ(s->Texel(0, 1), 20u);
  EXPECT_EQ(s->Texel(1, 1), 22u);
  EXPECT_EQ(s->attached, &world.palette) << "the palette-indexed surfaces carry the palette";
  EXPECT_EQ(VideoSurface()->attached, &world.palette);
  EXPECT_EQ(world.textures.back()->loadedFrom, world.textures[0].get()) << "loaded from the system-memory texture";
  EXPECT_EQ(VideoSurface()->Bytes(), s->Bytes());
}

// The divisions truncate: column 1 reads 6 / 4 = 1, column 2 reads 12 / 4 = 3 and row 1 reads 3 /
// 2 = 1. Surface texel (2, 1) is therefore client texel 1 * 6 + 3 = 9.
TEST_F(ReadyTextureTest, SamplingStretchesAcrossASmallerSurface) {
  d3d::g_DeviceDesc.dpcTriCaps.dwTextureCaps = D3DPTEXTURECAPS_POW2;
  std::vector<uint8_t> texels(6 * 3);
  for (int i = 0; i < 18; ++i) texels[i] = uint8_t(i);
  ASSERT_EQ(Create(6, 3, texels.data()), RDV_OK);  // surface 4 x 2
  const FakeSurface* s = SystemSurface();
  const uint32_t expected[2][4] = {{0, 1, 3, 4}, {6, 7, 9, 10}};  // columns 6 j / 4, rows 3 i / 2
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s->Texel(x, y), expected[y][x]) << x << "," << y;
}

struct PackingCase {
  DDSURFACEDESC format;
  PALETTEENTRY colour;
  uint32_t texel;
};

class PackingTest : public Exec3dTest, public ::testing::WithParamInterface<PackingCase> {};

// Just one 16-bit format is offered, because an indexed one would be preferred and nothing would
// be converted. Three texels use entry 7 and the last uses entry 0, so one creation checks both
// the colour and black.
TEST_P(PackingTest, ConvertsThroughThePaletteIntoSixteenBits) {
  world.textureFormats = {GetParam().format};
  InitOrFail();
  world.palette.entries[0] = {0, 0, 0, 0};
  world.palette.entries[7] = GetParam().colour;
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  const uint8_t texels[4] = {7, 7, 7, 0};
  TextureDesc desc{2, 2, 0, const_cast<uint8_t*>(texels)};
  int32_t index = -1;
  ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  const FakeSurface* system = world.surfaces[0].get();
  EXPECT_EQ(system->Texel(0, 0), GetParam().texel);
  EXPECT_EQ(system->Texel(1, 1), 0u) << "palette entry 0 is black";
  EXPECT_EQ(system->attached, nullptr) << "16-bit surfaces get no palette";
}

// Components lose their low bits and are then shifted into place. In 565, 255, 128, 8 gives 31 <<
// 11, 32 << 5 and 1, together 0xFC01. In 555 green keeps five bits, 16 << 5, and red moves to 31
// << 10, which gives 0x7E01. The last row shows truncation and not rounding: 7 >> 3 and 3 >> 2 are
// both 0.
INSTANTIATE_TEST_SUITE_P(Formats, PackingTest,
                         ::testing::Values(PackingCase{Rgb565Format(), {255, 128, 8, 0}, 0xFC01},
                                           PackingCase{Rgb555Format(), {255, 128, 8, 0}, 0x7E01},
                                           PackingCase{Rgb565Format(), {255, 255, 255, 0}, 0xFFFF},
                                           PackingCase{Rgb565Format(), {7, 3, 7, 0}, 0x0000}));

struct FormatCase {
  const char* name;
  std::vector<DDSURFACEDESC> offered;
  // The red mask tells the two 16-bit layouts apart, which agree in flags and depth: 0x7C00 for
  // 555 and 0xF800 for 565.
  DWORD flags, bits, redMask;
};

class FormatChoiceTest : public Exec3dTest, public ::testing::WithParamInterface<FormatCase> {};

// The order of the offer matters between two 16-bit formats, where the first stays. An indexed
// format wins from either position, even over a 16-bit format already taken.
TEST_P(FormatChoiceTest, PrefersPaletteIndexedThenTheFirstSixteenBitFormat) {
  world.textureFormats = GetParam().offered;
  InitOrFail();
  EXPECT_EQ(d3d::g_TextureFormat.ddpfPixelFormat.dwFlags, GetParam().flags);
  EXPECT_EQ(d3d::g_TextureFormat.ddpfPixelFormat.dwRGBBitCount, GetParam().bits);
  EXPECT_EQ(d3d::g_TextureFormat.ddpfPixelFormat.dwRBitMask, GetParam().redMask);
}

// Keeps the flags of the 565 format, so it has to be turned down for its depth and not for its
// flags.
DDSURFACEDESC ThirtyTwoBitFormat() {
  DDSURFACEDESC d = Rgb565Format();
  d.ddpfPixelFormat.dwRGBBitCount = 32;
  d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Offers, FormatChoiceTest,
    ::testing::Values(
        FormatCase{"PaletteIndexedAfterSixteenBit", {Rgb565Format(), PaletteIndexedFormat()},
                   DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0},
        FormatCase{"FirstOfTwoSixteenBit", {Rgb555Format(), Rgb565Format()}, DDPF_RGB, 16, 0x7C00},
        FormatCase{"SkipsOtherDepths", {ThirtyTwoBitFormat(), Rgb565Format()}, DDPF_RGB, 16, 0xF800},
        FormatCase{"PaletteIndexedFirst", {PaletteIndexedFormat(), Rgb565Format()}, DDPF_RGB | DDPF_PALETTEINDEXED8,
                   8, 0}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// The callback is called by hand because its return value steers the enumeration: DDENUMRET_CANCEL
// ends it, as nothing later could beat an indexed format, while DDENUMRET_OK asks for the next
// one.
TEST_F(TextureTest, AnIndexedFormatStopsTheEnumeration) {
  world.textureFormats = {PaletteIndexedFormat(), Rgb565Format()};
  InitOrFail();
  DDSURFACEDESC d = PaletteIndexedFormat();
  EXPECT_EQ(d3d::TextureFormatCallback(&d, nullptr), DDENUMRET_CANCEL);
  d = Rgb565Format();
  EXPECT_EQ(d3d::TextureFormatCallback(&d, nullptr), DDENUMRET_OK);
  EXPECT_EQ(d3d::g_TextureFormat.ddpfPixelFormat.dwRGBBitCount, 8u) << "a 16-bit format does not replace it";
}

// With an indexed format the key is the palette index itself. Its low and high values are equal,
// so exactly one index is transparent. A later RDV_SetTransparentColor affects only textures
// created after it, and the descriptor's transparent field decides whether a texture gets a key at
// all.
TEST_F(ReadyTextureTest, ColourKeysAreTakenAtCreation) {
  RDV_SetTransparentColor(0x1FF);  // the low byte: 255
  ASSERT_EQ(Create(2, 2, map.data(), 1), RDV_OK);
  EXPECT_TRUE(VideoSurface()->hasColourKey);
  EXPECT_EQ(VideoSurface()->colourKeyFlags, DDCKEY_SRCBLT);
  EXPECT_EQ(VideoSurface()->colourKey.dwColorSpaceLowValue, 255u);
  EXPECT_EQ(VideoSurface()->colourKey.dwColorSpaceHighValue, 255u);
  FakeSurface* keyed = VideoSurface();
  RDV_SetTransparentColor(3);
  EXPECT_EQ(keyed->colourKey.dwColorSpaceLowValue, 255u) << "existing textures keep their key";
  ASSERT_EQ(Create(2, 2, map.data(), 0), RDV_OK);
  EXPECT_FALSE(VideoSurface()->hasColourKey);
}

// With a 16-bit format the key is the converted colour of the transparent
// index, so exactly the transparent texels match it.
TEST_F(TextureTest, SixteenBitColourKeysMatchTheTransparentTexels) {
  // Texels and key have to pass through the same conversion: entry 9 packs to 0xFC01, as in the
  // table above. A key left at the index 9 would match none of the converted texels.
  world.textureFormats = {Rgb565Format()};
  InitOrFail();
  world.palette.entries[9] = {255, 128, 8, 0};
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  RDV_SetTransparentColor(9);
  const uint8_t texels[4] = {9, 1, 1, 9};
  TextureDesc desc{2, 2, 1, const_cast<uint8_t*>(texels)};
  int32_t index = -1;
  ASSERT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  const FakeSurface* video = world.surfaces.back().get();
  EXPECT_EQ(video->colourKey.dwColorSpaceLowValue, 0xFC01u);
  EXPECT_EQ(video->colourKey.dwColorSpaceHighValue, 0xFC01u);
  EXPECT_EQ(video->Texel(0, 0), 0xFC01u);
  EXPECT_NE(video->Texel(1, 0), 0xFC01u);
}

// The 201st creation finds no free slot. Slot 5, once released, is the lowest free one and is
// taken again. After RDV_ClearTextures the reference counts are checked over everything the fakes
// made, including the pair released earlier, so a leak in either path shows.
TEST_F(ReadyTextureTest, SlotsAreTakenLowestFirstUpToTwoHundred) {
  for (int32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(Create(2, 2, map.data()), RDV_OK);
    ASSERT_EQ(lastIndex, i);
  }
  EXPECT_EQ(Create(2, 2, map.data()), RDV_ERR_TEXTURE_INDEX);
  EXPECT_EQ(RDV_ReleaseTexture(5), RDV_OK);
  EXPECT_EQ(Create(2, 2, map.data()), RDV_OK);
  EXPECT_EQ(lastIndex, 5);
  EXPECT_EQ(RDV_ClearTextures(), RDV_OK);
  for (const auto& s : world.surfaces) ASSERT_EQ(s->refs, 0);
  for (const auto& t : world.textures) ASSERT_EQ(t->refs, 0);
  EXPECT_EQ(RDV_GetTexture(5, nullptr), RDV_ERR_FAILED);
}

// RDV_GetTexture tells an index out of range (RDV_ERR_TEXTURE_INDEX) from a free slot
// (RDV_ERR_FAILED). RDV_ReleaseTexture returns RDV_OK for both and changes nothing, so releasing a
// slot that is already free does no harm.
TEST_F(ReadyTextureTest, GetAndReleaseCheckTheirIndex) {
  ASSERT_EQ(Create(8, 8, map.data()), RDV_OK);
  TextureEntry entry{};
  EXPECT_EQ(RDV_GetTexture(200, &entry), RDV_ERR_TEXTURE_INDEX);
  EXPECT_EQ(RDV_GetTexture(-1, &entry), RDV_ERR_TEXTURE_INDEX);
  EXPECT_EQ(RDV_GetTexture(1, &entry), RDV_ERR_FAILED);
  EXPECT_EQ(RDV_ReleaseTexture(200), RDV_OK);
  EXPECT_EQ(RDV_ReleaseTexture(-1), RDV_OK);
  EXPECT_EQ(RDV_ReleaseTexture(1), RDV_OK);
  EXPECT_EQ(RDV_GetTexture(0, &entry), RDV_OK) << "untouched";
  EXPECT_EQ(RDV_ReleaseTexture(0), RDV_OK);
  EXPECT_EQ(RDV_GetTexture(0, &entry), RDV_ERR_FAILED);
  EXPECT_EQ(VideoSurface()->refs, 0);
  EXPECT_EQ(world.textures.back()->refs, 0);
}

// The checked build stops on this broken precondition instead (see the library test).
#if !defined(RENDER_CHECKED)
TEST_F(ReadyTextureTest, InvalidDescriptionsAreRefusedWithoutTakingASlot) {
  EXPECT_EQ(RDV_CreateTexture(nullptr, &lastIndex), RDV_ERR_FAILED);
  EXPECT_EQ(Create(0, 4, map.data()), RDV_ERR_FAILED);
  EXPECT_EQ(Create(4, -1, map.data()), RDV_ERR_FAILED);
  EXPECT_EQ(Create(4, 4, nullptr), RDV_ERR_FAILED);
  // Slots are handed out lowest first, so landing in slot 0 shows that none of the refusals kept
  // one.
  EXPECT_EQ(Create(4, 4, map.data()), RDV_OK);
  EXPECT_EQ(lastIndex, 0);
}
#endif

// The missing palette is noticed after the slot is taken, so the caller gets an index along with
// the error and has to release it. Until then the entry can be read but not drawn with, and the
// next creation goes to slot 1.
TEST_F(TextureTest, WithoutAPaletteTheSlotIsTakenAndTwentySixReturned) {
  InitOrFail();
  std::vector<uint8_t> texels(16, 1);
  TextureDesc desc{4, 4, 0, texels.data()};
  int32_t index = -1;
  EXPECT_EQ(RDV_CreateTexture(&desc, &index), RDV_ERR_NO_PALETTE);
  EXPECT_EQ(Debug(), "\tAddD3DTexture: Palette has not been set.\n");
  EXPECT_EQ(index, 0);
  TextureEntry entry{};
  EXPECT_EQ(RDV_GetTexture(0, &entry), RDV_OK) << "taken until released";
  EXPECT_EQ(RDV_StartDrawPoly(RDV_KIND_TEXTURED, 0, 0, 0, 1, nullptr), RDV_ERR_FAILED) << "but it has no texture";
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  EXPECT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK);
  EXPECT_EQ(index, 1);
}

// The device comes up far enough for later calls even though Init() reports the missing format.
// Setting the palette leaves that format as the one reason for creation to fail.
TEST_F(TextureTest, WithoutATextureFormatCreationReturnsTwentyFour) {
  world.textureFormats = {};
  EXPECT_EQ(Init(), RDV_ERR_TEXTURE_FORMAT);
  ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
  velmor::testing::ClearDebugSink();
  std::vector<uint8_t> texels(16, 1);
  TextureDesc desc{4, 4, 0, texels.data()};
  int32_t index = -1;
  EXPECT_EQ(RDV_CreateTexture(&desc, &index), RDV_ERR_TEXTURE_FORMAT);
  EXPECT_EQ(Debug(), "\tAddD3DTexture: No valid texture format found.\n");
}

// The shortage hits the second surface, so the system-memory one and its texture already exist and
// are the last in their lists. Both have to be released on this path, and the slot must not be
// left with a surface pointer.
TEST_F(ReadyTextureTest, OutOfVideoMemoryReturnsTwentyAndLetsTheSourceGo) {
  world.outOfVideoMemory = true;
  EXPECT_EQ(Create(8, 8, map.data()), RDV_ERR_VIDEO_MEMORY);
  EXPECT_EQ(Debug(), "\tAddD3DTexture: Out of video memory.\n");
  EXPECT_EQ(world.surfaces.back()->refs, 0) << "the system-memory surface";
  EXPECT_EQ(world.textures.back()->refs, 0) << "and its texture interface";
  EXPECT_EQ(d3d::g_lpTextureSurfs[lastIndex], nullptr);
}

// The load comes after both surfaces are made, so SystemSurface() still finds the right one. Its
// reference has to be dropped here too, although the caller merely gets an error code and the
// program goes on.
TEST_F(ReadyTextureTest, AFailedLoadReturnsTwentyTwo) {
  world.Fail("Texture::Load", D3DERR_TEXTURE_LOAD_FAILED);
  EXPECT_EQ(Create(8, 8, map.data()), RDV_ERR_TEXTURE_LOAD);
  EXPECT_EQ(Debug(), "\tAddD3DTexture: Could not load texture.\n");
  EXPECT_EQ(SystemSurface()->refs, 0);
}

// The other failures of texture creation end the process with the report.
struct FatalTextureCase {
  const char* name;
  const char* method;
  // Calls of the method that succeed before the failing one: 0 hits the system-memory surface, 1
  // the video surface.
  int skip;
  // Debug text expected ahead of the fatal report; empty for the steps that write none of their
  // own.
  const char* before;
};

class FatalTextureTest : public ReadyTextureTest, public ::testing::WithParamInterface<FatalTextureCase> {};

// The texture is created as transparent so that the SetColorKey step is reached; an opaque one
// gets no key.
TEST_P(FatalTextureTest, ReportsAndEnds) {
  const FatalTextureCase& c = GetParam();
  world.Fail(c.method, DDERR_GENERIC, c.skip);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { Create(8, 8, map.data(), 1); }), c.before, "d3d_texture",
                            "Generic failure."));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FatalTextureTest,
    ::testing::Values(
        FatalTextureCase{"SystemSurface", "DirectDraw::CreateSurface", 0, "\tAddD3DTexture: CreateSurface error.\n"},
        FatalTextureCase{"LockForFilling", "TextureSurface::Lock", 0, ""},
        FatalTextureCase{"PaletteForFilling", "TextureSurface::SetPalette", 0, ""},
        FatalTextureCase{"UnlockAfterFilling", "TextureSurface::Unlock", 0, ""},
        FatalTextureCase{"SourceTexture", "TextureSurface::QueryInterface", 0, "\tAddD3DTexture: QueryInterface error.\n"},
        FatalTextureCase{"ReadBack", "TextureSurface::GetSurfaceDesc", 0, ""},
        FatalTextureCase{"VideoSurface", "DirectDraw::CreateSurface", 1, "\tAddD3DTexture: CreateSurface error.\n"},
        FatalTextureCase{"VideoPalette", "TextureSurface::SetPalette", 1, "\tAddD3DTexture: SetPalette error.\n"},
        FatalTextureCase{"ColourKey", "TextureSurface::SetColorKey", 0, "\tAddD3DTexture: SetColorKey error.\n"},
        FatalTextureCase{"VideoTexture", "TextureSurface::QueryInterface", 1, "\tAddD3DTexture: QueryInterface error.\n"}),
    [](const ::testing::TestParamInfo<FatalTextureCase>& info) { return std::string(info.param.name); });

// The slot keeps its video surface; just the palette and the texels are replaced by the client's.
// The palette starts with one reference, and writing the attached field directly adds none, so the
// second is the video surface's. The client's texture interface is borrowed for the load and has
// to be given back.
TEST_F(ReadyTextureTest, SetTextureLoadsFromAClientSurface) {
  ASSERT_EQ(Create(8, 8, map.data()), RDV_OK);
  FakeSurface* video = VideoSurface();
  FakeSurface* client = world.MakeClientSurface(8, 8, 8);
  FakePalette clientPalette(&world);
  client->attached = &clientPalette;
  EXPECT_EQ(RDV_SetTexture(lastIndex, client), RDV_OK);
  EXPECT_EQ(d3d::g_lpTextureSurfs[lastIndex], video);
  EXPECT_EQ(video->attached, &clientPalette);
  EXPECT_EQ(world.textures[1]->loadedFrom, client->texture);
  EXPECT_EQ(clientPalette.refs, 2u) << "its own and the texture surface's: GetPalette's reference is given back";
  EXPECT_EQ(client->texture->refs, 0);
}

// A failed load returns a code to the caller, while a missing palette or texture interface ends
// the process, as it does in creation.
TEST_F(ReadyTextureTest, SetTextureChecksTheSlotAndReportsFailures) {
  FakeSurface* client = world.MakeClientSurface(8, 8, 8);
  client->attached = &world.palette;
  world.palette.AddRef();  // the client surface holds it
  EXPECT_EQ(RDV_SetTexture(200, client), RDV_ERR_TEXTURE_INDEX);
  EXPECT_EQ(RDV_SetTexture(-1, client), RDV_ERR_TEXTURE_INDEX);
  EXPECT_EQ(RDV_SetTexture(0, client), RDV_ERR_FAILED) << "a free slot";
  ASSERT_EQ(Create(8, 8, map.data()), RDV_OK);
  EXPECT_EQ(RDV_SetTexture(0, nullptr), RDV_ERR_FAILED);
  velmor::testing::ClearDebugSink();
  world.Fail("Texture::Load", D3DERR_TEXTURE_LOAD_FAILED);
  EXPECT_EQ(RDV_SetTexture(0, client), RDV_ERR_TEXTURE_LOAD);
  EXPECT_EQ(Debug(), "\tAddD3DTexture: Could not load texture.\n");
  world.Fail("ClientSurface::GetPalette", DDERR_NOPALETTEATTACHED);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { RDV_SetTexture(0, client); }), "", "d3d_texture",
                            "No palette is attached to the surface."));
  world.Fail("ClientSurface::GetPalette", S_OK, 0, 0);  // disarmed: the child above used it up in its copy only
  // Had the GetPalette failure stayed armed, it could end the child before the texture interface
  // is asked for.
  world.Fail("ClientSurface::QueryInterface", E_NOINTERFACE);
  EXPECT_TRUE(IsFatalReport(ExpectFatal([&] { RDV_SetTexture(0, client); }),
                            "\tAddD3DTexture: QueryInterface error.\n", "d3d_texture", "Direct X Error."));
}

}  // namespace
}  // namespace exec3dtest
