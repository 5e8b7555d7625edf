// The fixture every Direct3D driver's unit tests share: the driver's units
// linked in, a fresh recording fake world per test (both interface
// families), drive C in a scratch folder (the fatal report goes there), and
// helpers that drive the exports: viewports, scenes, textures, polygons, and
// a fatal path run in a child process with what it reported.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_d3d.h"
#include "rdv.h"
#include "temp_folder.h"
#include "velmor_testing/debug.h"
#include "velmor_testing/drives.h"

namespace faked3d {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmor::testing::SetDriveMap({}, drives_.path() + "/c");
    velmor::testing::ClearDebugSink();
    for (int i = 0; i < 256; ++i) world.palette.entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  }
  void TearDown() override {
    RDV_Release();
    EXPECT_EQ(world.Unreleased(), "");
    velmor::testing::ResetDriveMap();
  }

  int32_t Init() { return RDV_Initialize(&world.dd, world.render.get()); }
  void InitOrFail() { ASSERT_EQ(Init(), RDV_OK) << Debug(); }
  std::string Debug() const { return velmor::testing::ReadDebugSink(); }

  // A viewport on the render surface: the given rectangle, or all of it.
  int32_t MakeViewport(RECT* rect = nullptr, float maxDepth = 1.0f) {
    int32_t index = -1;
    EXPECT_EQ(RDV_CreateViewport(&index), RDV_OK);
    ViewportDesc desc{rect, 0.0f, maxDepth};
    EXPECT_EQ(RDV_SetViewport(index, world.render.get(), &desc), RDV_OK);
    return index;
  }
  // Initialized, with the palette set and a full-surface viewport whose scene is open.
  void OpenScene() {
    InitOrFail();
    ASSERT_EQ(RDV_SetPalette(&world.palette), RDV_OK);
    viewport = MakeViewport();
    ASSERT_EQ(RDV_BeginScene(viewport, 0), RDV_OK);
  }
  // A square texture of the given size whose texels are x + y.
  int32_t MakeTexture(int32_t width, int32_t height, int32_t transparent = 0) {
    texels.emplace_back(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) texels.back()[size_t(y) * width + x] = uint8_t(x + y);
    TextureDesc desc{width, height, transparent, texels.back().data()};
    int32_t index = -1;
    EXPECT_EQ(RDV_CreateTexture(&desc, &index), RDV_OK) << Debug();
    return index;
  }
  // A polygon of `kind` through the exports, its vertices given as (x, y).
  int32_t Polygon(uint32_t mode, int32_t value, std::initializer_list<std::pair<float, float>> points,
                  float z = 2.0f) {
    EXPECT_EQ(RDV_StartDrawPoly(mode, value, 0, 0, 1, nullptr), RDV_OK);
    uint32_t colour = 0xFF000001;
    for (auto [x, y] : points) RDV_AddVertex(x, y, z, x, y, colour++, 0x00112233);
    return RDV_EndDrawPoly();
  }
  // The exports the Direct3D drivers implement as nothing answer 0
  // (RDV_UsingHardware 1) and call no device.
  void ExpectTheNoOpExportsDoNothing() {
    const size_t calls = world.log.size();
    for (auto fn : {RDV_GetCaps, RDV_GetDisplayModeList, RDV_SetDisplayMode, RDV_RestoreDisplayMode, RDV_CreatePalette,
                    RDV_GetPalette, RDV_ReleasePalette, RDV_CreateSurface, RDV_GetSurface, RDV_SetSurface,
                    RDV_ReleaseSurface, RDV_GetViewport, RDV_GetRenderState, RDV_DrawMesh})
      EXPECT_EQ(fn(), RDV_OK);
    EXPECT_EQ(RDV_AddStaticSpan(0, 1, 2, 3), RDV_OK);
    EXPECT_EQ(RDV_ClearStaticSpans(0), RDV_OK);
    EXPECT_EQ(RDV_SetBackground(0, 5), RDV_OK);
    EXPECT_EQ(RDV_DisableBackground(0), RDV_OK);
    EXPECT_EQ(RDV_DrawLine(0, 0, 100, 100, 3), RDV_OK);
    EXPECT_EQ(RDV_UsingHardware(), 1);
    EXPECT_EQ(world.log.size(), calls) << "no device call";
  }

  // Runs `fatal` in a child process that must end through the fatal report
  // (exit code 1); returns what `fatal` sent to the debug output there,
  // written out by an exit handler (so that handler must run).
  std::string ExpectFatal(const std::function<void()>& fatal) {
    const std::string dump = drives_.path() + "/debug.txt";
    dumpPath_ = dump;
    EXPECT_EXIT(
        {
          velmor::testing::ClearDebugSink();
          std::atexit(DumpDebugSink);
          fatal();
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream in(dump, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Whether `debug` is exactly `before` and then the fatal report for a call in
  // `unit` (`folder` + unit, any line) with the result text `text`.
  static ::testing::AssertionResult IsFatalReportIn(const std::string& folder, const std::string& debug,
                                                    const std::string& before, const std::string& unit,
                                                    const std::string& text) {
    const std::string head = before + "Fatal Direct X Error!\nFile '" + folder + unit + "', line ";
    const std::string tail = "\n" + text + "\n";
    if (debug.size() < head.size() + tail.size() + 1 || debug.compare(0, head.size(), head) != 0 ||
        debug.compare(debug.size() - tail.size(), tail.size(), tail) != 0)
      return ::testing::AssertionFailure() << "debug output was: " << debug;
    const std::string line = debug.substr(head.size(), debug.size() - head.size() - tail.size());
    if (line.find_first_not_of("0123456789") != std::string::npos)
      return ::testing::AssertionFailure() << "no line number in: " << debug;
    return ::testing::AssertionSuccess();
  }
  // The report file on drive C.
  std::string ReportFile() const {
    std::ifstream in(drives_.path() + "/c/dx_err.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string DriveC() const { return drives_.path() + "/c"; }

  FakeWorld world;
  int32_t viewport = -1;
  std::vector<std::vector<uint8_t>> texels;

 private:
  static void DumpDebugSink() {
    std::ofstream(dumpPath_, std::ios::binary) << velmor::testing::ReadDebugSink();
  }
  static inline std::string dumpPath_;
  velmor::test::TempFolder drives_;
};

}  // namespace faked3d
