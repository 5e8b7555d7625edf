// The fixture of the DrawPrimitive driver's unit tests: the Direct3D
// drivers' shared fixture, and the DrawPrimitive device's calls as short
// text ("state 1=256", "fan 4", "strip 2") for comparing their order.
#pragma once

#include <string>
#include <vector>

#include "d3d_driver_fixture.h"
#include "d3d_internal.h"

namespace prim3dtest {

using namespace faked3d;

inline std::string Describe(const DeviceCall& c) {
  if (c.state) return "state " + std::to_string(c.state->first) + "=" + std::to_string(c.state->second);
  const Primitive& p = *c.draw;
  const char* kind = p.type == D3DPT_TRIANGLEFAN ? "fan " : p.type == D3DPT_LINESTRIP ? "strip " : "other ";
  return kind + std::to_string(p.vertices.size());
}

class Prim3dTest : public DriverTest {
 protected:
  // The device's calls since the last Forget, described.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (size_t i = forgotten_; i < world.device2.calls.size(); ++i) out.push_back(Describe(world.device2.calls[i]));
    return out;
  }
  std::vector<Primitive> Drawn() const {
    std::vector<Primitive> out;
    for (size_t i = forgotten_; i < world.device2.calls.size(); ++i)
      if (world.device2.calls[i].draw) out.push_back(*world.device2.calls[i].draw);
    return out;
  }
  // Later Calls and Drawn leave out what the device received so far.
  void Forget() { forgotten_ = world.device2.calls.size(); }
  // The texture handle of a slot, as text.
  static std::string HandleOf(int32_t slot) {
    return std::to_string(static_cast<FakeTexture*>(d3d::g_lpD3DTextures[slot])->handle);
  }

  // Whether `debug` is exactly `before` and then the fatal report for a call in
  // `unit` (RENDER\\dp\\src\\<unit>, any line) with the result text `text`.
  static ::testing::AssertionResult IsFatalReport(const std::string& debug, const std::string& before,
                                                  const std::string& unit, const std::string& text) {
    return IsFatalReportIn("RENDER\\dp\\src\\", debug, before, unit, text);
  }

 private:
  size_t forgotten_ = 0;
};

}  // namespace prim3dtest
