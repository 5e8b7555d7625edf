// The render client's scene through the software driver, loaded by name,
// against reference frames kept in the repository: exact palette indices.
// VELMOR_UPDATE_GOLDEN=1 rewrites the references from this build instead.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;  // r, g, b per entry
};

bool ReadPalettedPng(const std::string& path, Image* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
      ok = false;
    } else {
      out->width = int(png_get_image_width(png, info));
      out->height = int(png_get_image_height(png, info));
      png_colorp colours = nullptr;
      int count = 0;
      png_get_PLTE(png, info, &colours, &count);
      out->palette.clear();
      for (int i = 0; i < count; ++i) out->palette.insert(out->palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
      out->indices.assign(size_t(out->width) * out->height, 0);
      for (int y = 0; y < out->height; ++y) png_read_row(png, out->indices.data() + size_t(y) * out->width, nullptr);
      png_read_end(png, nullptr);
    }
  }
  png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr, nullptr);
  std::fclose(f);
  return ok;
}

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
