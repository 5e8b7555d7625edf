// Frames as colours and PNG files, the one PNG writer, and where screenshots
// go: round trips through a real PNG reader, malformed images refused without
// a file left behind, and screenshots that never overwrite each other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/display.h"
#include "backend/screenshot.h"
#include "png_reader.h"
#include "png_writer.h"
#include "temp_folder.h"

namespace {

using velmor::backend::Frame;
namespace png = velmor::png;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Each image is written, read back and compared as RGB, so indexed and true-colour images share
// one form of expectation.
TEST(PngWriter, WritesWhatAReaderReadsBack) {
  velmor::test::TempFolder tmp;
  // 3 x 2 pixels, rows padded to a pitch of 8 bytes (or 12 for RGB).
  const uint8_t indices[16] = {0, 1, 2, 9, 9, 9, 9, 9, 2, 1, 0, 9, 9, 9, 9, 9};
  // Only indices 0 to 2 have a colour here. The padding value 9 has none, so row padding taken for
  // pixels cannot pass for the expected picture.
  const uint8_t palette[3 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  uint8_t rgb[24] = {};
  // Each byte encodes its row, column and channel, so a swap of any of them shows: pixel (2, 1) is
  // 120, 121, 122. Bytes 9 to 11 of each row are padding and stay zero.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) rgb[y * 12 + x * 3 + c] = static_cast<uint8_t>(y * 100 + x * 10 + c);
  struct Case {
    const char* name;
    png::Image image;
    std::vector<uint8_t> wantRgb;
  };
  png::Image indexed{png::Image::kIndexed, 3, 2, indices, 8, palette, 3};
  png::Image upwards = indexed;  // the last row first in memory
  // The pointer names the row that comes first in the picture, here the second in memory, and the
  // negative pitch steps back from it. The top row is thus 2, 1, 0, which the palette turns into
  // 70 80 90, 40 50 60, 10 20 30.
  upwards.pixels = indices + 8;
  upwards.pitch = -8;
  png::Image colour{png::Image::kRgb, 3, 2, rgb, 12, nullptr, 0};
  const Case cases[] = {
      {"indexed", indexed, {10, 20, 30, 40, 50, 60, 70, 80, 90, 70, 80, 90, 40, 50, 60, 10, 20, 30}},
      {"rows upwards", upwards, {70, 80, 90, 40, 50, 60, 10, 20, 30, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {"rgb", colour, {0, 1, 2, 10, 11, 12, 20, 21, 22, 100, 101, 102, 110, 111, 112, 120, 121, 122}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp.path() + "/" + c.name + ".png";
    ASSERT_TRUE(png::Write(path, c.image));
    ReadImage got;
    ASSERT_TRUE(ReadPng(path, &got));
    EXPECT_EQ(got.width, 3);
    EXPECT_EQ(got.height, 2);
    // The RGB comparison alone would also accept an indexed image expanded to true colour, so the
    // kind of file is checked separately.
    EXPECT_EQ(got.paletted, c.image.format == png::Image::kIndexed);
    EXPECT_EQ(got.rgb, c.wantRgb);
  }
}

TEST(PngWriter, RefusesMalformedImagesAndLeavesNoFile) {
  velmor::test::TempFolder tmp;
  // The first row holds indices 0 to 3 and the rest are zero, so four palette entries are the
  // fewest that cover this image. The case with three entries relies on that.
  const uint8_t pixels[64] = {0, 1, 2, 3};
  const uint8_t palette[256 * 3] = {};
  const png::Image good{png::Image::kIndexed, 4, 4, pixels, 4, palette, 4};
  struct Case {
    const char* name;
    png::Image image;
  };
  // Applies a change to a copy of the good image, so a refusal can be put down to that change. The
  // RGB case alters two fields because four RGB pixels need 12 bytes a row, more than its pitch of
  // 4.
  auto with = [&](auto change) {
    png::Image i = good;
    change(i);
    return i;
  };
  const Case cases[] = {
      {"no pixels", with([](png::Image& i) { i.pixels = nullptr; })},
      {"no width", with([](png::Image& i) { i.width = 0; })},
      {"negative height", with([](png::Image& i) { i.height = -4; })},
      {"too wide", with([](png::Image& i) { i.width = png::kMaxSide + 1; })},
      {"rows overlap", with([](png::Image& i) { i.pitch = 3; })},
      {"rgb rows overlap", with([](png::Image& i) { i.format = png::Image::kRgb; i.pitch = 4; })},
      {"no palette", with([](png::Image& i) { i.palette = nullptr; })},
      {"empty palette", with([](png::Image& i) { i.paletteSize = 0; })},
      {"palette too long", with([](png::Image& i) { i.paletteSize = 257; })},
      {"index past the palette", with([](png::Image& i) { i.paletteSize = 3; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp.path() + "/bad.png";
    EXPECT_FALSE(png::Write(path, c.image));
    // All cases share one path, so a file left by one would also fail those after it.
    EXPECT_FALSE(Exists(path));
  }
  // The unchanged image must be accepted, or the refusals above would prove nothing. The next line
  // shows that the writer does not create missing folders.
  EXPECT_TRUE(png::Write(tmp.path() + "/good.png", good));
  EXPECT_FALSE(png::Write(tmp.path() + "/no/such/folder/x.png", good));
}

// Builds a shown frame from tightly packed bytes. The byte count is not checked against the size,
// which lets a test pass too few.
Frame MakeFrame(int bpp, std::vector<uint8_t> pixels, int w, int h) {
  Frame f;
  f.shown = true;
  f.width = w;
  f.height = h;
  f.bitsPerPixel = bpp;
  f.pixels = std::move(pixels);
  // Entry i is 0xRRGGBB with i in red and 255 - i in blue, so entry 1 is 0x0100FE and swapped
  // channels are noticed.
  for (int i = 0; i < 256; ++i) f.palette[i] = static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(255 - i);
  return f;
}

TEST(Frames, ColoursOfEachFormat) {
  struct Case {
    const char* name;
    Frame frame;
    std::vector<uint32_t> want;
  };
  Frame hidden = MakeFrame(8, {1, 2}, 2, 1);
  // The pixels and size stay in place, so the zeros expected below come from this flag alone.
  hidden.shown = false;
  // 16-bit pixels are stored low byte first: 0x10, 0x84 is 0x8410, with channels 16, 32 and 16.
  // Red and blue widen to 16 * 8 + 4 = 0x84, green to 32 * 4 + 2 = 0x82. A frame with too few
  // bytes becomes entirely black, not partly drawn.
  const Case cases[] = {
      {"indices through the palette", MakeFrame(8, {0, 1, 255, 128}, 2, 2), {0x0000FF, 0x0100FE, 0xFF0000, 0x80007F}},
      // 5-6-5 channels widen with their top bits repeated: full is 255.
      {"five six five", MakeFrame(16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84}, 4, 1),
       {0xFF0000, 0x00FF00, 0x0000FF, 0x848284}},
      {"taken by someone else", hidden, {0, 0}},
      {"pixels short of the size", MakeFrame(8, {1, 2, 3}, 2, 2), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> got;
    velmor::backend::FrameToRgb(c.frame, &got);
    EXPECT_EQ(got, c.want);
  }
}

TEST(Frames, PngFilesHoldTheFrameExactly) {
  velmor::test::TempFolder tmp;
  // An 8-bit frame keeps its indices and palette.
  Frame indexed = MakeFrame(8, {0, 1, 2, 3, 250, 251}, 3, 2);
  ASSERT_TRUE(velmor::backend::WriteFramePng(indexed, tmp.path() + "/a.png"));
  ReadImage a;
  ASSERT_TRUE(ReadPng(tmp.path() + "/a.png", &a));
  EXPECT_TRUE(a.paletted);
  EXPECT_EQ(a.indices, indexed.pixels);
  // The whole palette is kept, though the frame uses only six entries.
  ASSERT_EQ(a.palette.size(), 256u * 3);
  EXPECT_EQ(a.palette[250 * 3], 250);
  // Blue is the third byte of an entry: 255 - 250 = 5.
  EXPECT_EQ(a.palette[250 * 3 + 2], 5);
  // A 16-bit frame is written as its colours.
  Frame wide = MakeFrame(16, {0x00, 0xF8, 0x1F, 0x00}, 1, 2);
  ASSERT_TRUE(velmor::backend::WriteFramePng(wide, tmp.path() + "/b.png"));
  ReadImage b;
  ASSERT_TRUE(ReadPng(tmp.path() + "/b.png", &b));
  EXPECT_FALSE(b.paletted);
  // The two pixels are 0xF800 and 0x001F, full red above full blue.
  EXPECT_EQ(b.rgb, (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
}

// Saves and restores the variables that choose the folder. The environment belongs to the whole
// process, so changes would otherwise reach later tests.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VELMOR_SCREENSHOTS", "XDG_DATA_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer from getenv. An
      // unset variable is kept apart from an empty one, so that it can be unset again.
      saved_.push_back({name, v != nullptr ? std::optional<std::string>(v) : std::nullopt});
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ScreenshotTest, TheFolderComesFromTheSettingOrTheDataHome) {
  struct Case {
    const char* setting;
    const char* dataHome;
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/srv/shots", "/data", "/home/p", "/srv/shots"},
      {nullptr, "/data", "/home/p", "/data/velmor/screenshots"},
      {nullptr, "relative/is/ignored", "/home/p", "/home/p/.local/share/velmor/screenshots"},
      {nullptr, nullptr, "/home/p", "/home/p/.local/share/velmor/screenshots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // All three are set or unset for each case, so nothing carries over from the case before or
    // from the caller's environment.
    for (auto [name, value] : {std::pair{"VELMOR_SCREENSHOTS", c.setting}, std::pair{"XDG_DATA_HOME", c.dataHome},
                               std::pair{"HOME", c.home}}) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    EXPECT_EQ(velmor::backend::ScreenshotFolder(), c.want);
  }
}

TEST_F(ScreenshotTest, EachShotIsANewFileInAFolderMadeOnDemand) {
  velmor::test::TempFolder tmp;
  // Neither level exists yet, so both must be created by the first shot.
  const std::string folder = tmp.path() + "/deep/er";
  setenv("VELMOR_SCREENSHOTS", folder.c_str(), 1);
  Frame frame = MakeFrame(8, {7, 8}, 2, 1);
  std::vector<std::string> paths;
  // Taken back to back, so the names must differ even without any pause between shots.
  for (int i = 0; i < 3; ++i) paths.push_back(velmor::backend::SaveScreenshot(frame));
  for (const std::string& p : paths) {
    ASSERT_FALSE(p.empty());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(p.rfind(folder + "/velmor-", 0), 0u) << p;
    ReadImage got;
    ASSERT_TRUE(ReadPng(p, &got)) << p;
    EXPECT_EQ(got.indices, frame.pixels);
  }
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_NE(paths[1], paths[2]);
  EXPECT_NE(paths[0], paths[2]);
  // A file where the folder should be: no screenshot, and nothing replaced.
  const std::string blocker = tmp.Write("file", "not a folder");
  setenv("VELMOR_SCREENSHOTS", blocker.c_str(), 1);
  // An empty path is how a failed screenshot is reported.
  EXPECT_EQ(velmor::backend::SaveScreenshot(frame), "");
  EXPECT_TRUE(std::filesystem::is_regular_file(blocker));
}

}  // namespace
