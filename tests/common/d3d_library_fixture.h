// The fixture of the tests that load a built Direct3D driver by bare name, as
// a client does: its 41 exports bound by name, a recording fake world to draw
// on, drive C in a scratch folder (the fatal report goes there). Each test
// file names its library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "fake_d3d.h"
#include "rdv.h"
#include "temp_folder.h"
#include "velmor_testing/drives.h"
#include "windows.h"

namespace faked3d {

class LoadedDriverTest : public ::testing::Test {
 protected:
  // The library's bare name ("exec3d", "prim3dchk", ...).
  virtual const char* Library() const = 0;

  void SetUp() override {
    velmor::testing::SetDriveMap({}, drives.path() + "/c");
    module = LoadLibraryA(Library());
    ASSERT_NE(module, nullptr);
    for (int i = 0; i < kRdvExportCount; ++i) {
      procs[i] = reinterpret_cast<void*>(GetProcAddress(module, kRdvExportNames[i]));
      ASSERT_NE(procs[i], nullptr) << kRdvExportNames[i];
    }
  }
  void TearDown() override {
    if (module != nullptr) {
      Bind<RdvVoidFn>("RDV_Release")();
      FreeLibrary(module);
    }
    velmor::testing::ResetDriveMap();
  }
  template <typename Fn>
  Fn Bind(const char* name) {
    for (int i = 0; i < kRdvExportCount; ++i)
      if (std::strcmp(kRdvExportNames[i], name) == 0) return reinterpret_cast<Fn>(procs[i]);
    return nullptr;
  }

  velmor::test::TempFolder drives;
  FakeWorld world;
  HMODULE module = nullptr;
  void* procs[kRdvExportCount] = {};
};

}  // namespace faked3d
