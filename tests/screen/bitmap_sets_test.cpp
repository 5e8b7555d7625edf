// Bitmap sets: frame names, frame counts, four-state sets, records that take
// their place from the image, files that are missing or broken, animations.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_controls.h"
#include "bitmap_index.h"
#include "bmp_fixture.h"
#include "record_images.h"
#include "screen_harness.h"
#include "windows.h"

namespace {

// Answers every name with a file of the fixture folder named by the part
// after the last backslash, and remembers what it was asked.
struct FolderLocator {
  // While this is empty every name is refused, which suits the tests that look only at the names
  // asked for and need no files.
  std::string folder;
  // Filled before any check, so it lists refused names as well, in the order they were asked for.
  std::vector<std::string> asked;
  // Static because the index takes a plain function pointer; the locator itself arrives as the
  // context. Returns 1 with the path filled in, or 0 when the file cannot be read.
  static int Locate(void* context, char* name, char* path, size_t pathSize) {
    FolderLocator* self = static_cast<FolderLocator*>(context);
    self->asked.push_back(name);
    if (self->folder.empty()) return 0;
    std::string base(name);
    // A name without a backslash is kept whole, because rfind then gives npos and npos + 1 wraps
    // to 0.
    base = base.substr(base.rfind('\\') + 1);
    std::string full = self->folder + "/" + base;
    if (access(full.c_str(), R_OK) != 0) return 0;
    std::snprintf(path, pathSize, "%s", full.c_str());
    return 1;
  }
};

class BitmapSetsTest : public ::testing::Test {
 protected:
  FolderLocator locator;
  BmpFolder files;

  // The index is shared by the whole program, so it is emptied here and again in TearDown.
  // TearDown also takes the locator away, since it points into this fixture.
  void SetUp() override {
    ShellBitmapIndex().Clear();
    ShellBitmapIndex().SetLocator(&FolderLocator::Locate, &locator);
  }
  void TearDown() override {
    ShellBitmapIndex().Clear();
    ShellBitmapIndex().SetLocator(nullptr, nullptr);
  }
  void Add(uint32_t id, const std::vector<uint8_t>& image) {
    ASSERT_EQ(ShellBitmapIndex().AddRecordImage(id, image.data(), static_cast<uint32_t>(image.size())), 1);
  }
};

// The colour at (x, y) of a 24-bit DIB section, as 0xRRGGBB.
uint32_t DibPixel(HBITMAP dib, int x, int y) {
  BITMAP info;
  std::memset(&info, 0, sizeof(info));
  // The failure value has its top byte set, which no 0xRRGGBB colour has, so it cannot equal an
  // expected colour.
  if (GetObjectA(dib, sizeof(info), &info) == 0 || info.bmBits == nullptr) return 0xFFFFFFFFu;
  // The rows are stored from the bottom up. In a picture 6 rows high, y = 3 is stored row 6 - 1 -
  // 3 = 2. The row length is bmWidthBytes because rows are padded.
  const uint8_t* row = static_cast<const uint8_t*>(info.bmBits) +
                       static_cast<size_t>(info.bmHeight - 1 - y) * info.bmWidthBytes;
  const uint8_t* p = row + x * 3;
  // Each pixel is stored as blue, green, red.
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Loads the file as a DIB section, which is what gives DibPixel a pointer to the pixels. The
// caller deletes the bitmap; the result is null when loading fails.
HBITMAP LoadDib(const std::string& path) {
  return static_cast<HBITMAP>(
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// The two characters before the extension give way to the frame number, whether they are digits or
// not: btn5.bmp becomes bt00.bmp and bt01.bmp. The locator refuses every name here, and the load
// still succeeds.
TEST_F(BitmapSetsTest, FrameNumbersReplaceTheDigitsBeforeTheExtension) {
  struct Case {
    const char* name;
    int frames;
    std::vector<std::string> expected;
  } cases[] = {
      {"..\\data\\spin00.bmp", 12,
       {"..\\data\\spin00.bmp", "..\\data\\spin01.bmp", "..\\data\\spin02.bmp", "..\\data\\spin03.bmp",
        "..\\data\\spin04.bmp", "..\\data\\spin05.bmp", "..\\data\\spin06.bmp", "..\\data\\spin07.bmp",
        "..\\data\\spin08.bmp", "..\\data\\spin09.bmp", "..\\data\\spin10.bmp", "..\\data\\spin11.bmp"}},
      {"..\\data\\btn5.bmp", 2, {"..\\data\\bt00.bmp", "..\\data\\bt01.bmp"}},
      {"ab.bmp", 2, {"00.bmp", "01.bmp"}},
      {"b.bmp", 2, {}},  // too short to hold two digits: nothing is asked for
  };
  for (const Case& c : cases) {
    // The id is used again for each case, and the first entry with an id wins, so the earlier
    // image has to go.
    ShellBitmapIndex().Clear();
    locator.asked.clear();
    Add(40, AnimatedImage(40, 0, 0, c.name, c.frames, 50));
    auto set = std::make_unique<AnimatedSet>();
    EXPECT_EQ(set->LoadAnimatedSet(40), 1) << c.name;
    EXPECT_EQ(locator.asked, c.expected) << c.name;
  }
}

// From 1 to 91 frames are accepted. A refused count leaves the set's id at 0 and is turned down
// before a single name is looked up.
TEST_F(BitmapSetsTest, FrameCountsOutsideTheSlotsAreRefused) {
  struct Case {
    int frames;
    int result;
  } cases[] = {{91, 1}, {92, 0}, {150, 0}, {0, 0}, {-3, 0}, {1, 1}};
  for (const Case& c : cases) {
    ShellBitmapIndex().Clear();
    locator.asked.clear();
    Add(41, AnimatedImage(41, 0, 0, "..\\data\\f00.bmp", c.frames, 50));
    auto set = std::make_unique<AnimatedSet>();
    EXPECT_EQ(set->LoadAnimatedSet(41), c.result) << c.frames;
    EXPECT_EQ(set->id, c.result ? 41u : 0u) << c.frames;
    EXPECT_EQ(locator.asked.size(), c.result ? static_cast<size_t>(c.frames) : 0u) << c.frames;
  }
}

TEST_F(BitmapSetsTest, LoadsFailWithoutAnIndexOrAnEntry) {
  auto set = std::make_unique<FourStateSet>();
  auto anim = std::make_unique<AnimatedSet>();
  BitmapRecord record;
  // Gives the fields known values before the load, so that the checks afterwards mean something.
  std::memset(&record, 0, sizeof(record));
  EXPECT_EQ(set->LoadFourStateSet(5), 0);
  EXPECT_EQ(anim->LoadAnimatedSet(5), 0);
  EXPECT_EQ(record.LoadBitmapRecord(5), 0);
  // Filled, but the id is under another size.
  Add(5, AnimatedImage(5, 0, 0, "..\\data\\x00.bmp", 3, 50));
  EXPECT_EQ(set->LoadFourStateSet(5), 0);
  EXPECT_EQ(set->id, 0u);
  EXPECT_EQ(record.LoadBitmapRecord(5), 0);
  EXPECT_TRUE(locator.asked.empty());
}

TEST_F(BitmapSetsTest, FourStateSetLoadsTheNamedStatesAndDrawsNormalForAMissingOne) {
  locator.folder = files.path();
  files.Solid("up.bmp", 8, 6, 255, 0, 0);
  files.Solid("lit.bmp", 8, 6, 0, 255, 0);
  const std::string names[4] = {"..\\data\\up.bmp", "", "..\\data\\lit.bmp", "..\\data\\missing.bmp"};
  Add(60, FourStateImage(60, 200, 150, names));
  auto set = std::make_unique<FourStateSet>();
  ASSERT_EQ(set->LoadFourStateSet(60), 1);
  // Three requests for four states: the empty name is skipped without asking, while the missing
  // file is asked for and not found. Both leave a null state.
  EXPECT_EQ(locator.asked, (std::vector<std::string>{names[0], names[2], names[3]}));
  EXPECT_EQ(set->x, 200);
  EXPECT_EQ(set->y, 150);
  EXPECT_EQ(set->width, 8);
  EXPECT_EQ(set->height, 6);
  EXPECT_NE(set->states[0], nullptr);
  EXPECT_EQ(set->states[1], nullptr);
  EXPECT_NE(set->states[2], nullptr);
  EXPECT_EQ(set->states[3], nullptr);

  // Blue is the colour of neither picture, and the DIB section lets the test read the pixels after
  // drawing.
  HBITMAP canvas = LoadDib(files.Solid("canvas.bmp", 8, 6, 0, 0, 255));
  ASSERT_NE(canvas, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, canvas);
  struct Case {
    uint32_t state;
    uint32_t colour;
  } cases[] = {{kStatePressed, 0xFF0000}, {kStateHighlighted, 0x00FF00}, {kStateDisabled, 0xFF0000},
               {kStateNormal, 0xFF0000}};
  for (const Case& c : cases) {
    // Puts the other picture on the canvas first, so the expected colour cannot be left over from
    // the case before. For the pressed state the canvas turns green, then red, because the normal
    // picture stands in.
    set->DrawState(dc, kStateHighlighted == c.state ? kStateNormal : kStateHighlighted);  // something else first
    set->DrawState(dc, c.state);
    EXPECT_EQ(DibPixel(canvas, 3, 3), c.colour) << "state " << c.state;
  }
  // The canvas has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(canvas);
}

// The image carries the position (150, 100) but no size, so the 30 x 20 can only come from the
// file.
TEST_F(BitmapSetsTest, PlainRecordTakesItsPositionFromTheImageAndItsSizeFromTheFile) {
  locator.folder = files.path();
  files.Solid("back.bmp", 30, 20, 1, 2, 3);
  Add(70, PlainImage(70, 150, 100, "..\\data\\back.bmp"));
  BitmapRecord record;
  std::memset(&record, 0, sizeof(record));
  EXPECT_EQ(record.LoadBitmapRecord(70), 1);
  EXPECT_EQ(record.id, 70u);
  EXPECT_EQ(record.x, 150);
  EXPECT_EQ(record.y, 100);
  EXPECT_EQ(record.width, 30);
  EXPECT_EQ(record.height, 20);
  EXPECT_EQ(record.bitmapWidth, 30);
  EXPECT_NE(record.bitmap, nullptr);
  EXPECT_STREQ(record.fileName, "..\\data\\back.bmp");
  record.ReleaseBitmap();
  EXPECT_EQ(record.bitmap, nullptr);
  EXPECT_EQ(record.id, 0u);
}

TEST_F(BitmapSetsTest, MissingOrBrokenFilesLeaveTheRecordWithoutAPicture) {
  locator.folder = files.path();
  std::string broken = files.Solid("broken.bmp", 30, 20, 1, 2, 3);
  // Keeps the 54 header bytes and just 6 bytes of pixels out of 1840, so the header still reads
  // well and the picture data is what falls short.
  ASSERT_EQ(truncate(broken.c_str(), 60), 0);
  Add(71, PlainImage(71, 10, 10, "..\\data\\broken.bmp"));
  Add(72, PlainImage(72, 10, 10, "..\\data\\nowhere.bmp"));
  for (uint32_t id : {71u, 72u}) {
    BitmapRecord record;
    std::memset(&record, 0, sizeof(record));
    EXPECT_EQ(record.LoadBitmapRecord(id), 0) << id;
    EXPECT_EQ(record.bitmap, nullptr) << id;
    EXPECT_EQ(record.bitmapWidth, 0) << id;
  }
}

// Many start/stop cycles with a 1 ms period (stopped after varying short
// runs): once Stop returns the frame index never moves again, so no tick is
// drawing behind the owner's back.
TEST_F(BitmapSetsTest, AStoppedAnimationNeverTicksAgain) {
  Add(80, AnimatedImage(80, 0, 0, "..\\data\\t00.bmp", 5, 1));
  auto set = std::make_unique<AnimatedSet>();
  ASSERT_EQ(set->LoadAnimatedSet(80), 1);
  int moved = 0;
  for (int round = 0; round < 100; ++round) {
    set->Start(nullptr, 1, nullptr);
    // Sleeps 0 to 3 ms in turn, so that Stop meets the 1 ms timer at different points of its tick.
    Sleep(static_cast<DWORD>(round % 4));
    set->Stop();
    // The timer's thread writes this field, so it is read atomically in case a tick is still
    // running, which is the very thing under test.
    int32_t frame = std::atomic_ref<int32_t>(set->currentFrame).load();
    harness::AwaitTimerEventTicks();
    if (std::atomic_ref<int32_t>(set->currentFrame).load() != frame) ++moved;
  }
  EXPECT_EQ(moved, 0);
  // And it does tick while started.
  ShellBitmapIndex().Clear();
  // With 91 frames the index takes a long way round to 0 again. Five frames would often be back at
  // 0 when the last check reads it.
  Add(81, AnimatedImage(81, 0, 0, "..\\data\\t00.bmp", 91, 1));
  ASSERT_EQ(set->LoadAnimatedSet(81), 1);
  set->Start(nullptr, 1, nullptr);
  // Waits for the first tick, at most 200 x 5 ms = 1 second.
  for (int i = 0; i < 200 && std::atomic_ref<int32_t>(set->currentFrame).load() == 0; ++i) Sleep(5);
  set->Stop();
  EXPECT_NE(set->currentFrame, 0);
}

}  // namespace
