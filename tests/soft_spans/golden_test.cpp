// The render client's scene through the software driver, loaded by name,
// against reference frames kept in the repository: exact palette indices.
// VELMOR_UPDATE_GOLDEN=1 rewrites the references from this build instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "png_reader.h"
#include "temp_folder.h"

namespace {

using Image = ReadImage;

// The frames are paletted: exact indices are compared.
bool ReadPalettedPng(const std::string& path, Image* out) { return ReadPng(path, out) && out->paletted; }

// Runs the client headless through a driver: frames 0 and 40 of the scene
// (the animation moves every object between them) at 160 x 120 into out.
// The client and the drivers are built next to this test program.
std::string RunClient(const std::string& driver, int mode, const std::string& out) {
  const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  return "cd '" + bin + "' && VELMOR_BACKEND=headless ./renderclient --driver " + driver +
         " --size 160x120 --frames 41 --save 0,40 --mode " + std::to_string(mode) + " --out '" + out + "' > /dev/null";
}

size_t CountDifferences(const Image& a, const Image& b, size_t* first) {
  size_t differing = 0;
  for (size_t i = 0; i < a.indices.size() && i < b.indices.size(); ++i)
    if (a.indices[i] != b.indices[i] && differing++ == 0) *first = i;
  return differing;
}

class RenderClientGolden : public ::testing::TestWithParam<int> {};

TEST_P(RenderClientGolden, SceneMatchesTheReferenceFrames) {
  const int mode = GetParam();
  velmor::test::TempFolder tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string cmd = RunClient("soft", mode, tmp.path());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const bool update = std::getenv("VELMOR_UPDATE_GOLDEN") != nullptr &&
                      std::string(std::getenv("VELMOR_UPDATE_GOLDEN")) == "1";
  for (int frame : {0, 40}) {
    char name[64];
    std::snprintf(name, sizeof name, "scene_mode%d_frame%02d.png", mode, frame);
    char produced[32];
    std::snprintf(produced, sizeof produced, "frame_%04d.png", frame);
    const std::string got_path = (std::filesystem::path(tmp.path()) / produced).string();
    const std::string want_path = (std::filesystem::path(SOFT_SPANS_FIXTURES) / name).string();
    if (update) {
      std::filesystem::create_directories(SOFT_SPANS_FIXTURES);
      std::filesystem::copy_file(got_path, want_path, std::filesystem::copy_options::overwrite_existing);
      continue;
    }
    Image got, want;
    ASSERT_TRUE(ReadPalettedPng(got_path, &got)) << got_path;
    ASSERT_TRUE(ReadPalettedPng(want_path, &want)) << want_path << " (VELMOR_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_EQ(got.palette, want.palette);
    size_t first = 0;
    EXPECT_EQ(CountDifferences(got, want, &first), 0u)
        << name << ": first difference at x " << first % got.width << ", y " << first / got.width;
  }
}

// The checked driver (assertions, write bounds, guard bytes) loads into the
// same client, which carries no sanitizer runtime, and draws the same frames
// as the release driver.
TEST_P(RenderClientGolden, CheckedDriverDrawsTheSameFrames) {
  const int mode = GetParam();
  velmor::test::TempFolder tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string release = (std::filesystem::path(tmp.path()) / "soft").string();
  const std::string checked = (std::filesystem::path(tmp.path()) / "softchk").string();
  std::filesystem::create_directories(release);
  std::filesystem::create_directories(checked);
  for (const auto& [driver, out] : {std::pair{"soft", release}, std::pair{"softchk", checked}}) {
    const std::string cmd = RunClient(driver, mode, out);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  for (const char* frame : {"frame_0000.png", "frame_0040.png"}) {
    Image a, b;
    ASSERT_TRUE(ReadPalettedPng((std::filesystem::path(release) / frame).string(), &a)) << frame;
    ASSERT_TRUE(ReadPalettedPng((std::filesystem::path(checked) / frame).string(), &b)) << frame;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_EQ(a.palette, b.palette);
    size_t first = 0;
    EXPECT_EQ(CountDifferences(a, b, &first), 0u)
        << frame << ": first difference at x " << first % a.width << ", y " << first / a.width;
  }
}

INSTANTIATE_TEST_SUITE_P(SceneModes, RenderClientGolden, ::testing::Values(0, 1));

}  // namespace
