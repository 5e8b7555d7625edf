// The drive scan and the data file locator over the platform's drive map:
// the order of tries, the drive remembered, the prompts and their answers,
// the card-art exception and the caller's buffer limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_index.h"
#include "class_registry.h"
#include "core/data_locator.h"
#include "core/module_context.h"
#include "display_manager.h"
#include "screen_harness.h"
#include "temp_folder.h"
#include "velmor_testing/drives.h"
#include "velmor_testing/faults.h"
#include "velmor_testing/msgbox.h"
#include "windows.h"

namespace {

using velmor::test::TempFolder;

// Checks the drive scan and the file search against discs that are plain folders. Folders makes
// cd1, cd2 and so on below a temporary folder, and SetDriveMap presents them as the CD-ROM drives
// from D: on. The map has to be set before a ModuleContext is created, because its drive list is
// filled once it is constructed. The locator tests place files, start a search and look at the
// result, the path, the remembered drive in cdDrives.current and the prompts shown. The drive map
// and the current folder outlast a test, so they are put back.
std::vector<std::string> Folders(const TempFolder& root, int count) {
  std::vector<std::string> folders;
  for (int i = 1; i <= count; ++i) {
    folders.push_back(root.path() + "/cd" + std::to_string(i));
    std::filesystem::create_directories(folders.back());
  }
  return folders;
}

TEST(CdDriveScan, RecordsTheCdRomDrivesInLetterOrder) {
  TempFolder root;
  velmor::testing::SetDriveMap(Folders(root, 3), root.path() + "/c");
  auto context = std::make_unique<ModuleContext>();
  const CdDriveList& list = context->cdDrives;
  ASSERT_EQ(list.count, 3);
  EXPECT_STREQ(list.drives[0], "D:\\");
  EXPECT_STREQ(list.drives[1], "E:\\");
  EXPECT_STREQ(list.drives[2], "F:\\");
  EXPECT_EQ(list.drives[3], nullptr);
  // Compares pointers: current points into the list and is no copy of the name.
  EXPECT_EQ(list.current, list.drives[0]);
  EXPECT_EQ(list.UseSystemPrompt, 0);
  ASSERT_NE(context->palette.logPalette, nullptr);
  const auto* palette = reinterpret_cast<const unsigned char*>(context->palette.logPalette);
  for (size_t i = 0; i < kLogPaletteBytes; ++i) ASSERT_EQ(palette[i], 0) << i;
  EXPECT_EQ(context->palette.palette, nullptr);
  velmor::testing::ResetDriveMap();
}

TEST(CdDriveScan, KeepsAtMostTwentyDrives) {
  TempFolder root;
  velmor::testing::SetDriveMap(Folders(root, 23), root.path() + "/c");  // D: to Z:
  auto context = std::make_unique<ModuleContext>();
  ASSERT_EQ(context->cdDrives.count, kMaxCdDrives);
  // Letters D: to Z: are 23 drives; index 19 is D plus 19 letters, W:, so X:, Y: and Z: are left
  // out.
  EXPECT_STREQ(context->cdDrives.drives[19], "W:\\");
  velmor::testing::ResetDriveMap();
}

TEST(CdDriveScan, WithoutCdRomDrivesTheListIsEmpty) {
  TempFolder root;
  velmor::testing::SetDriveMap({}, root.path() + "/c");
  auto context = std::make_unique<ModuleContext>();
  EXPECT_EQ(context->cdDrives.count, 0);
  EXPECT_EQ(context->cdDrives.current, nullptr);
  EXPECT_EQ(context->cdDrives.drives[0], nullptr);
  velmor::testing::ResetDriveMap();
}

// Two CD-ROM drives (cd1 is D:, cd2 is E:), a current folder "run" whose
// parent holds an installed "data" folder, and what the CD prompt needs.
class DataLocatorTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after TearDown has left the run folder inside it.
  TempFolder root;
  std::unique_ptr<ModuleContext> context;
  std::unique_ptr<ClassRegistry> registry = std::make_unique<ClassRegistry>();
  DisplayManager display;
  std::string previousFolder;

  void SetUp() override {
    velmor::testing::SetDriveMap(Folders(root, 2), root.path() + "/c");
    context = std::make_unique<ModuleContext>();
    context->instance = GetModuleHandleA(nullptr);
    context->classRegistry = registry.get();
    context->display = &display;
    std::filesystem::create_directories(root.path() + "/run");
    previousFolder = std::filesystem::current_path().string();
    // Names such as ..\data\music\a.wav are relative, so from run they lead to the installed data
    // folder beside it.
    ASSERT_EQ(chdir((root.path() + "/run").c_str()), 0);
    velmor::testing::ClearMessageBoxes();
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previousFolder.c_str()), 0);
    velmor::testing::ClearFailures();
    velmor::testing::ClearMessageBoxes();
    velmor::testing::ResetDriveMap();
  }

  // A file on a disc below its game folder: "cd2", "music/a.wav".
  void OnDisc(const std::string& disc, const std::string& relative) {
    root.Write(disc + "/velmor98/data/" + relative, "RIFF");
  }
  // Copies the name into name_, because the search lower-cases it in place and a literal must not
  // be written to. The buffer starts full of 0x7f without a terminator, so strnlen keeps the
  // reading within it even if the search writes nothing.
  int Locate(const char* name, std::string* path = nullptr, size_t size = kMusicPathSize) {
    std::snprintf(name_, sizeof name_, "%s", name);
    std::vector<char> buffer(size, '\x7f');
    int found = LocateDataFile(context.get(), kDiscVelmor98, name_, buffer.data(), size);
    if (path != nullptr) *path = std::string(buffer.data(), strnlen(buffer.data(), size));
    return found;
  }
  std::string Current() const { return context->cdDrives.current != nullptr ? context->cdDrives.current : "-"; }

  char name_[256] = {};
};

TEST_F(DataLocatorTest, AnInstalledCopyWinsWithoutTouchingTheDrives) {
  root.Write("data/music/a.wav", "RIFF");
  OnDisc("cd1", "music/a.wav");
  // Starting from E: shows that an installed hit leaves the remembered drive as it was, even with
  // a copy on D:.
  context->cdDrives.current = context->cdDrives.drives[1];
  std::string path;
  EXPECT_EQ(Locate("..\\data\\music\\a.wav", &path), 1);
  EXPECT_EQ(path, "..\\data\\music\\a.wav");
  EXPECT_EQ(Current(), "E:\\");
}

TEST_F(DataLocatorTest, LowerCasesTheCallersName) {
  OnDisc("cd1", "Music/A.wav");  // disc file systems disagree on case
  std::string path;
  EXPECT_EQ(Locate("..\\DATA\\Music\\A.WAV", &path), 1);
  EXPECT_STREQ(name_, "..\\data\\music\\a.wav");
  EXPECT_EQ(path, "D:\\velmor98\\data\\..\\data\\music\\a.wav");
}

TEST_F(DataLocatorTest, DiscInTheSecondDriveIsFoundAndRemembered) {
  OnDisc("cd2", "music/a.wav");
  std::string path;
  EXPECT_EQ(Locate("..\\data\\music\\a.wav", &path), 1);
  EXPECT_EQ(path, "E:\\velmor98\\data\\..\\data\\music\\a.wav");
  EXPECT_EQ(Current(), "E:\\");
  // The remembered drive is tried first: a file on both discs comes from E.
  OnDisc("cd1", "music/b.wav");
  OnDisc("cd2", "music/b.wav");
  EXPECT_EQ(Locate("..\\data\\music\\b.wav", &path), 1);
  EXPECT_EQ(path, "E:\\velmor98\\data\\..\\data\\music\\b.wav");
  EXPECT_TRUE(velmor::testing::ShownMessageBoxes().empty());
}

TEST_F(DataLocatorTest, SystemPromptWhileInActionRetriesUntilCancel) {
  context->cdDrives.UseSystemPrompt = 1;
  // The answers are used in order: both drives fail, Retry searches them again, Cancel ends it,
  // which makes two boxes.
  velmor::testing::QueueMessageBoxAnswer(IDRETRY);
  velmor::testing::QueueMessageBoxAnswer(IDCANCEL);
  std::string path;
  EXPECT_EQ(Locate("..\\data\\music\\a.wav", &path), 0);
  std::vector<velmor::testing::ShownMessageBox> boxes = velmor::testing::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "Please insert 'Velmor '98' CD.");
    EXPECT_EQ(box.caption, "Velmor '98");
    EXPECT_EQ(box.type, 0x1005u);  // MB_RETRYCANCEL | MB_SYSTEMMODAL
  }
  EXPECT_EQ(Current(), "E:\\") << "left on the last drive of the list";
  EXPECT_EQ(path, "E:\\velmor98\\data\\..\\data\\music\\a.wav") << "the last path tried";
}

TEST_F(DataLocatorTest, ShellPromptFindsTheDiscInsertedBeforeOk) {
  harness::Script script;
  bool boxShown = false;
  // The disc is put in while the box is open, so the first pass over the drives finds nothing and
  // the pass after Ok finds it. The script is started before Locate, which does not return until
  // the prompt is answered.
  script.Then([&] {
    ClassEntry* entry = nullptr;
    // A registered name begins with the module's path, so the class is found by a part of it; a
    // window count above 0 means the box is open at this moment.
    for (uint32_t i = 0; i < registry->count; ++i)
      if (std::strstr(registry->entries[i].fullName, "MessageBox") != nullptr) entry = &registry->entries[i];
    boxShown = entry != nullptr && entry->windowCount > 0;
    OnDisc("cd2", "music/a.wav");
  });
  script.Then([] { harness::Click(150 + 20 + 40, 100 + 145 + 12); });  // Ok
  script.Start();
  std::string path;
  EXPECT_EQ(Locate("..\\data\\music\\a.wav", &path), 1);
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(path, "E:\\velmor98\\data\\..\\data\\music\\a.wav");
  EXPECT_TRUE(velmor::testing::ShownMessageBoxes().empty()) << "the shell's own box, not the system's";
}

TEST_F(DataLocatorTest, ShellPromptCancelled) {
  harness::Script script;
  // Same sums as for Ok, with 230 in place of 20: x is 420 instead of 210, y stays 257.
  script.Then([] { harness::Click(150 + 230 + 40, 100 + 145 + 12); });  // Cancel
  script.Start();
  EXPECT_EQ(Locate("..\\data\\music\\a.wav"), 0);
  EXPECT_EQ(Current(), "E:\\");
}

// A prompt that cannot be shown ends the search instead of asking again
// without end.
TEST_F(DataLocatorTest, FailedPromptCountsAsCancel) {
  velmor::testing::FailCall("CreateWindowExA", 1000, 0);
  EXPECT_EQ(Locate("..\\data\\music\\a.wav"), 0);
  // Ends the first half, on the shell's prompt; the second half makes the system's prompt fail
  // through its own call.
  velmor::testing::ClearFailures();

  context->cdDrives.UseSystemPrompt = 1;
  velmor::testing::FailCall("MessageBoxA", 1000, 0);
  EXPECT_EQ(Locate("..\\data\\music\\a.wav"), 0);
}

TEST_F(DataLocatorTest, MissingCardArtReturnsAtOnceWithoutPrompt) {
  // The system prompt is on so that a box, if one came, would appear in ShownMessageBoxes. The
  // third name below shows that the card-art match does not depend on case.
  context->cdDrives.UseSystemPrompt = 1;
  for (const char* name : {"..\\data\\dalby\\card01.bmp", "..\\data\\action\\dalby\\card01.bmp",
                           "..\\DATA\\Dalby\\card01.bmp"}) {
    EXPECT_EQ(Locate(name), 0) << name;
  }
  EXPECT_TRUE(velmor::testing::ShownMessageBoxes().empty());
  // Card art is looked for on the drive of the last file found only.
  OnDisc("cd2", "dalby/card01.bmp");
  // The failed tries have left the current drive at D:, where an ordinary name would have moved it
  // to E:, so the copy in E: is not seen and the one put in D: next is.
  EXPECT_EQ(Locate("..\\data\\dalby\\card01.bmp"), 0);
  OnDisc("cd1", "dalby/card01.bmp");
  EXPECT_EQ(Locate("..\\data\\dalby\\card01.bmp"), 1);
}

TEST_F(DataLocatorTest, DiscNamesInThePrompt) {
  context->cdDrives.UseSystemPrompt = 1;
  const struct {
    int32_t disc;
    const char* text;
  } cases[] = {{kDiscVelmor98, "Please insert 'Velmor '98' CD."},
               {kDiscVelmor101, "Please insert 'Velmor 101' CD."},
               {7, "Please insert the CD."}};
  for (const auto& c : cases) {
    velmor::testing::ClearMessageBoxes();
    velmor::testing::QueueMessageBoxAnswer(IDCANCEL);
    // A writable array, made anew for each case, since the search changes the name in place.
    char name[] = "..\\data\\music\\a.wav";
    char path[kMusicPathSize];
    EXPECT_EQ(LocateDataFile(context.get(), c.disc, name, path, sizeof path), 0);
    std::vector<velmor::testing::ShownMessageBox> boxes = velmor::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.disc;
    EXPECT_EQ(boxes[0].text, c.text);
  }
}

// A path that does not fit the caller's buffer is refused, with nothing
// written past the buffer and no prompt.
TEST_F(DataLocatorTest, PathsLongerThanTheBufferAreRefused) {
  context->cdDrives.UseSystemPrompt = 1;
  const std::string disc = "E:\\velmor98\\data\\..\\data\\music\\a.wav";  // 37 characters
  OnDisc("cd2", "music/a.wav");
  root.Write("data/music/b.wav", "RIFF");
  const std::string installed = "..\\data\\music\\b.wav";  // 19 characters
  // The size includes the terminating null: the disc path's 36 characters need 37 bytes and the
  // installed path's 19 need 20. One byte less gives 0 and an empty string.
  const struct {
    const char* name;
    size_t size;
    int found;
    std::string path;
  } cases[] = {
      {"..\\data\\music\\a.wav", disc.size() + 1, 1, disc},  // just fits
      {"..\\data\\music\\a.wav", disc.size(), 0, ""},
      {"..\\data\\music\\b.wav", installed.size() + 1, 1, installed},
      {"..\\data\\music\\b.wav", installed.size(), 0, ""},
  };
  for (const auto& c : cases) {
    // The buffer is 16 bytes longer than the size passed on; those bytes must still hold 0x7f
    // afterwards.
    constexpr size_t kGuard = 16;
    std::vector<char> buffer(c.size + kGuard, '\x7f');
    char name[64];
    std::snprintf(name, sizeof name, "%s", c.name);
    EXPECT_EQ(LocateDataFile(context.get(), kDiscVelmor98, name, buffer.data(), c.size), c.found) << c.size;
    EXPECT_EQ(std::string(buffer.data(), strnlen(buffer.data(), c.size)), c.path) << c.size;
    for (size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x7f') << "written past at " << i;
  }
  EXPECT_TRUE(velmor::testing::ShownMessageBoxes().empty());
}

TEST_F(DataLocatorTest, BitmapLoadsGoThroughTheLocator) {
  OnDisc("cd2", "art/Button.bmp");
  auto index = std::make_unique<BitmapIndex>();
  // The index calls LocateGameFile with this context to find a bitmap, so the drives and prompts
  // apply to it as well.
  index->SetLocator(&LocateGameFile, context.get());
  const char record[64] = "..\\data\\Art\\BUTTON.bmp";
  const char* path = index->Locate(record);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "E:\\velmor98\\data\\..\\data\\art\\button.bmp");
  EXPECT_STREQ(record, "..\\data\\Art\\BUTTON.bmp") << "the record keeps its name";
  // A file on neither disc leads to the prompt; Cancel comes back from the index as a null path.
  context->cdDrives.UseSystemPrompt = 1;
  velmor::testing::QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(index->Locate("..\\data\\art\\missing.bmp"), nullptr);
}

}  // namespace
