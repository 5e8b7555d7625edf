// The fixture of the execute-buffer driver's unit tests: the driver's units
// linked in, a fresh recording fake world per test, drive C in a scratch
// folder (the fatal report goes there), and helpers to build and read
// execute-buffer bytes.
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
#include <vector>

#include "fake_d3d.h"
#include "rdv.h"
#include "temp_folder.h"
#include "velmor_testing/debug.h"
#include "velmor_testing/drives.h"

namespace exec3dtest {

// Little-endian execute-buffer bytes, built instruction by instruction.
class Bytes {
 public:
  Bytes& Byte(uint8_t v) {
    data.push_back(v);
    return *this;
  }
  Bytes& Word(uint16_t v) { return Byte(uint8_t(v)).Byte(uint8_t(v >> 8)); }
  Bytes& Dword(uint32_t v) { return Word(uint16_t(v)).Word(uint16_t(v >> 16)); }
  Bytes& Op(uint8_t opcode, uint8_t size, uint16_t count) { return Byte(opcode).Byte(size).Word(count); }
  Bytes& States(std::initializer_list<std::pair<uint32_t, uint32_t>> states) {
    Op(8, 8, uint16_t(states.size()));
    for (auto [state, value] : states) Dword(state).Dword(value);
    return *this;
  }
  Bytes& Copy(uint16_t first, uint32_t count) { return Op(9, 16, 1).Dword(2).Word(first).Word(first).Dword(count).Dword(0); }
  Bytes& Exit() { return Op(11, 0, 0); }
  Bytes& Append(const Bytes& more) {
    data.insert(data.end(), more.data.begin(), more.data.end());
    return *this;
  }
  std::vector<uint8_t> data;
};

// The opening block every first buffer starts with.
inline Bytes OpeningBlock() { return Bytes().States({{22, 1}, {29, 0}, {31, 1}, {4, 1}, {17, 1}, {18, 1}}); }

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::ostringstream out;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    out << (i % 4 == 0 && i > 0 ? " " : "") << b;
  }
  return out.str();
}

inline D3DTLVERTEX VertexAt(const Execution& e, uint32_t index) {
  D3DTLVERTEX v;
  std::memcpy(&v, e.vertices.data() + size_t(index) * sizeof v, sizeof v);
  return v;
}

class Exec3dTest : public ::testing::Test {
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
  // What the first buffer holds after the opening block, executed by closing the scene.
  std::vector<uint8_t> Recorded() {
    EXPECT_EQ(RDV_EndScene(), RDV_OK);
    const std::vector<uint8_t>& all = LastExecution().instructions;
    if (all.size() < 56) return {};
    return std::vector<uint8_t>(all.begin() + 52, all.end() - 4);  // without the opening block and the exit
  }
  const Execution& LastExecution() {
    EXPECT_FALSE(world.device.executions.empty());
    return world.device.executions.back();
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
  // `unit` (RENDER\\d3d\\src\\<unit>, any line) with the result text `text`.
  static ::testing::AssertionResult IsFatalReport(const std::string& debug, const std::string& before,
                                                  const std::string& unit, const std::string& text) {
    const std::string head = before + "Fatal Direct X Error!\nFile 'RENDER\\d3d\\src\\" + unit + "', line ";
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

}  // namespace exec3dtest
