// A unit that keeps its fopen calls and routes them through the translation.
#define VELMOR_ROUTE_FOPEN
#include <gtest/gtest.h>

#include "temp_folder.h"
#include "velmor_files.h"
#include "velmor_testing/drives.h"

namespace {

TEST(RoutedFopen, TakesWin32Names) {
  velmor::test::TempFolder tree;
  tree.Write("disc/VELMOR98/DATA/MUSIC/TZ.WAV", "RIFF");
  velmor::testing::SetDriveMap({tree.path() + "/disc"}, tree.path() + "/c");
  FILE* file = fopen("D:\\velmor98\\data\\..\\data\\music\\tz.wav", "rb");
  ASSERT_NE(file, nullptr);
  char text[5] = {};
  EXPECT_EQ(fread(text, 1, 4, file), 4u);
  EXPECT_STREQ(text, "RIFF");
  fclose(file);
  velmor::testing::ResetDriveMap();
}

}  // namespace
