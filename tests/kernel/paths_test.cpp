// The drive map and path translation: drive strings and types, names matched
// ignoring case, paths that never leave their drive, the drive settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "temp_folder.h"
#include "velmor_files.h"
#include "velmor_testing/drives.h"
#include "windows.h"

namespace {

using velmor::test::TempFolder;

std::string ReadAll(FILE* file) {
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  return text;
}

// Two CD-ROM folders (D: empty, E: with the game's data folder) and a drive C.
class DriveMap : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("e/VELMOR98/Data/Music/X.WAV", "music on e");
    tree.Write("game/Data/Music/x.wav", "installed music");
    tree.Write("game/Run/.keep", "");
    std::filesystem::create_directories(tree.path() + "/d");
    velmor::testing::SetDriveMap({tree.path() + "/d", tree.path() + "/e/"}, tree.path() + "/c");
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(previous), 0);
    velmor::testing::ResetDriveMap();
  }
  TempFolder tree;
  char previous[4096];
};

TEST_F(DriveMap, LogicalDriveStringsFollowTheDocumentedSizeRules) {
  const char expected[] = "C:\\\0D:\\\0E:\\\0";  // and the closing zero
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetLogicalDriveStringsA(sizeof buffer, buffer), 12u);
  EXPECT_EQ(std::memcmp(buffer, expected, 13), 0);

  // Too short, even by the closing zero only: the size needed, buffer untouched.
  for (DWORD size : {0u, 4u, 12u}) {
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetLogicalDriveStringsA(size, buffer), 13u) << size;
    EXPECT_EQ(buffer[0], '#') << size;
  }
  EXPECT_EQ(GetLogicalDriveStringsA(13, buffer), 12u);
}

TEST_F(DriveMap, DriveTypes) {
  struct Case {
    const char* root;
    UINT type;
  };
  const Case cases[] = {
      {"C:\\", DRIVE_FIXED},         {"d:\\", DRIVE_CDROM},          {"E:", DRIVE_CDROM},
      {"F:\\", DRIVE_NO_ROOT_DIR},   {"", DRIVE_NO_ROOT_DIR},        {"\\\\", DRIVE_NO_ROOT_DIR},
      {"e:\\velmor98\\", DRIVE_CDROM}, {"E:\\missing\\", DRIVE_NO_ROOT_DIR},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
  EXPECT_EQ(GetDriveTypeA(nullptr), static_cast<UINT>(DRIVE_NO_ROOT_DIR));  // the current folder is on no drive
  ASSERT_EQ(chdir((tree.path() + "/e/VELMOR98").c_str()), 0);
  EXPECT_EQ(GetDriveTypeA(nullptr), static_cast<UINT>(DRIVE_CDROM));
}

TEST_F(DriveMap, OpensTheSystemsPathsLexicallyAndIgnoringCase) {
  const char* onDisc[] = {
      "E:\\velmor98\\data\\..\\data\\music\\x.wav",
      "e:\\VELMOR98\\DATA\\MUSIC\\X.WAV",
      "E:\\velmor98\\nothere\\..\\data\\music\\x.wav",  // ".." is resolved before the lookup
      "E:\\..\\..\\velmor98\\.\\data\\music\\x.wav",     // never above the drive root
      "E:/velmor98/data/music/x.wav",
  };
  for (const char* name : onDisc) {
    FILE* file = PlatformOpenFile(name, "rb");
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(ReadAll(file), "music on e") << name;
  }
  ASSERT_EQ(chdir((tree.path() + "/game/Run").c_str()), 0);
  FILE* file = PlatformOpenFile("..\\data\\music\\x.wav", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "installed music");
}

TEST_F(DriveMap, UnknownDrivesMissingFilesAndFoldersDoNotOpen) {
  const char* names[] = {"Q:\\velmor98\\x.wav", "D:\\velmor98\\data\\music\\x.wav", "E:\\velmor98",
                         "\\\\server\\share\\x.wav", ""};
  for (const char* name : names) EXPECT_EQ(PlatformOpenFile(name, "rb"), nullptr) << name;
  EXPECT_EQ(PlatformOpenFile(nullptr, "rb"), nullptr);
}

TEST_F(DriveMap, DriveCIsWritable) {
  FILE* file = PlatformOpenFile("c:\\dx_err.txt", "w");
  ASSERT_NE(file, nullptr);
  fputs("report", file);
  fclose(file);
  file = std::fopen((tree.path() + "/c/dx_err.txt").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "report");
}

TEST_F(DriveMap, TranslatedPathBufferRules) {
  std::string expected = tree.path() + "/e/VELMOR98/Data";
  char buffer[512];
  EXPECT_EQ(PlatformTranslatePath("E:\\velmor98\\data\\", buffer, sizeof buffer), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(PlatformTranslatePath("E:\\velmor98\\data", buffer, 4), expected.size() + 1);
  EXPECT_EQ(PlatformTranslatePath("Z:\\x", buffer, sizeof buffer), 0u);
}

// Hostile names: none may leave the folder of the drive it names (or, for a
// rooted name without a letter, of the current drive). A file beside the
// drive folders tells an escape that the prefix check alone might miss.
TEST_F(DriveMap, NoPathLeavesItsDrive) {
  tree.Write("outside/secret", "host file");
  tree.Write("c/dir/file", "on c");
  std::filesystem::create_directories(tree.path() + "/c/sub/deeper");
  struct Case {
    const char* name;
    const char* drive;  // the folder the result must lie in
  };
  const Case cases[] = {
      {"C:\\...\\...\\...\\...\\...\\outside\\secret", "c"},
      {"C:\\.. \\.. \\outside\\secret", "c"},
      {"C:\\....\\....\\outside\\secret", "c"},
      {"C:\\. .\\.. . .\\outside\\secret", "c"},
      {"C:\\sub\\..\\..\\..\\outside\\secret", "c"},
      {"C:\\sub\\deeper\\...\\...\\...\\outside\\secret", "c"},
      {"C:/../../outside/secret", "c"},
      {"C:\\..\\/..//.\\outside\\secret", "c"},
      {"c:..\\..\\outside\\secret", "c"},
      {"D:...", "d"},
      {"D:...\\...\\outside\\secret", "d"},
      {"d:.. \\outside\\secret", "d"},
      {"\\..\\..\\outside\\secret", "c"},  // the current folder is on no drive: drive C
      {"\\...\\outside\\secret", "c"},
  };
  for (const Case& c : cases) {
    char buffer[1024];
    DWORD length = PlatformTranslatePath(c.name, buffer, sizeof buffer);
    ASSERT_GT(length, 0u) << c.name;
    const std::string host(buffer, length);
    const std::string folder = tree.path() + "/" + c.drive;
    EXPECT_TRUE(host == folder || host.rfind(folder + "/", 0) == 0) << c.name << " -> " << host;
    EXPECT_EQ(host.find("/.."), std::string::npos) << c.name << " -> " << host;
    EXPECT_EQ(PlatformOpenFile(c.name, "rb"), nullptr) << c.name;
  }
  // A trimmed ".." is a ".." like any other within the drive.
  FILE* file = PlatformOpenFile("C:\\sub\\... \\dir\\file", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "on c");
  // Relative names from a folder on a drive stop at that drive's root.
  ASSERT_EQ(chdir((tree.path() + "/c/sub/deeper").c_str()), 0);
  char buffer[1024];
  DWORD length = PlatformTranslatePath("..\\..\\..\\..\\outside\\secret", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, length), tree.path() + "/c/outside/secret");
}

TEST_F(DriveMap, ARootedPathWithoutALetterIsOnTheCurrentDrive) {
  tree.Write("c/dir/file", "on c");
  tree.Write("e/dir/file", "on e");
  // The current folder lies on no drive: drive C's root.
  FILE* file = PlatformOpenFile("\\dir\\file", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "on c");
  // On drive E, that drive's root, however deep the current folder is.
  ASSERT_EQ(chdir((tree.path() + "/e/VELMOR98/Data").c_str()), 0);
  file = PlatformOpenFile("\\DIR\\FILE", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "on e");
  // A leading '/' is a host path, as settings and tests give them.
  const std::string host = tree.path() + "/outside-host.txt";
  tree.Write("outside-host.txt", "host");
  file = PlatformOpenFile(host.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "host");
}

TEST(DriveSettings, CdromFoldersAndDriveCComeFromTheEnvironment) {
  TempFolder tree;
  std::string cdroms = tree.path() + "/one:" + tree.path() + "/two";
  setenv("VELMOR_CDROM", cdroms.c_str(), 1);
  setenv("VELMOR_DRIVE_C", (tree.path() + "/cee").c_str(), 1);
  velmor::testing::ResetDriveMap();
  char buffer[256];
  DWORD length = GetLogicalDriveStringsA(sizeof buffer, buffer);
  ASSERT_GE(length, 12u);  // mounted optical media may follow
  EXPECT_EQ(std::string(buffer, 12), std::string("C:\\\0D:\\\0E:\\\0", 12));
  EXPECT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_TRUE(std::filesystem::is_directory(tree.path() + "/cee"));
  tree.Write("two/F.TXT", "two");
  FILE* file = PlatformOpenFile("e:\\f.txt", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "two");
  unsetenv("VELMOR_CDROM");
  unsetenv("VELMOR_DRIVE_C");
  velmor::testing::ResetDriveMap();
}

}  // namespace
