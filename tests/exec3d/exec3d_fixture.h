// The fixture of the execute-buffer driver's unit tests: the Direct3D
// drivers' shared fixture, and helpers to build and read execute-buffer bytes.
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

#include "d3d_driver_fixture.h"
#include "rdv.h"
#include "temp_folder.h"
#include "velmor_testing/debug.h"
#include "velmor_testing/drives.h"

namespace exec3dtest {

using namespace faked3d;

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

class Exec3dTest : public DriverTest {
 protected:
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

  // Whether `debug` is exactly `before` and then the fatal report for a call in
  // `unit` (RENDER\\d3d\\src\\<unit>, any line) with the result text `text`.
  static ::testing::AssertionResult IsFatalReport(const std::string& debug, const std::string& before,
                                                  const std::string& unit, const std::string& text) {
    return IsFatalReportIn("RENDER\\d3d\\src\\", debug, before, unit, text);
  }
};

}  // namespace exec3dtest
