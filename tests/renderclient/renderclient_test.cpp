// The built render client, run as a user runs it: help, bad options, a driver
// that does not load, the backend that actually started, the window's size
// limit and the frames folder. Every run is bounded by its own frame count
// or ends by itself; none waits on a clock.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "child_program.h"
#include "temp_folder.h"

namespace {

using velmor::test::ProgramResult;
using velmor::test::RunProgram;
using velmor::test::TempFolder;

namespace fs = std::filesystem;

// Headless unless a case says otherwise; no display anywhere.
const std::vector<std::string> kHeadless = {"VELMOR_BACKEND=headless", "DISPLAY", "WAYLAND_DISPLAY"};

ProgramResult Client(const std::vector<std::string>& args, std::vector<std::string> env = kHeadless) {
  // Under AddressSanitizer: what the system's libraries behind SDL leave at exit is not ours.
  env.push_back("LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS);
  return RunProgram("renderclient", args, env);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(RenderClient, HelpGoesToStandardOutputWithExitCodeZero) {
  for (const char* flag : {"--help", "-h"}) {
    const ProgramResult r = Client({"--frames", "3", flag});
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_EQ(r.err, "") << flag;
    for (const char* part : {"usage: renderclient", "--driver NAME", "--out DIR", "--frames N", "--mode 0|1",
                             "--size WxH", "--save A,B,...", "prim3d", "prim3dchk", "Keys", "Escape", "VELMOR_BACKEND", "VELMOR_TIME_SCALE",
                             "1 to 1000000", "height 16 to 768", "at most 640x480", "Exit codes"})
      EXPECT_NE(r.out.find(part), std::string::npos) << flag << " lacks " << part;
  }
}

TEST(RenderClient, ABadOptionNamesTheArgumentAndWhyWithExitCodeTwo) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--mode", "2"}, "--mode 2: not 0 or 1"},
      {{"--frames", "0"}, "--frames 0: not a whole number from 1 to 1000000"},
      {{"--frames", "12x"}, "--frames 12x: not a whole number from 1 to 1000000"},
      {{"--frames", "99999999999999999999"}, "--frames 99999999999999999999: not a whole number from 1 to 1000000"},
      {{"--size", "640"}, "--size 640: not WIDTHxHEIGHT with a width from 16 to 4096 and a height from 16 to 768"},
      {{"--size", "640x769"}, "--size 640x769: not WIDTHxHEIGHT with a width from 16 to 4096 and a height from 16 to 768"},
      {{"--save", "1,,2"}, "--save 1,,2: \"\" is not a frame number from 0 to 999999"},
      {{"--save", "3,x"}, "--save 3,x: \"x\" is not a frame number from 0 to 999999"},
      {{"--driver", ""}, "--driver: needs the name of a driver library"},
      {{"--out"}, "--out: needs a value"},
      {{"--colour", "red"}, "--colour: unknown option"},
      {{"frames"}, "frames: unexpected argument (options start with --)"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Client(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_EQ(FirstLine(r.err), std::string("renderclient: ") + c.message);
    EXPECT_EQ(r.out, "") << c.message;
  }
}

// The reason is the system's own: what the dynamic loader says of the file.
TEST(RenderClient, ADriverThatDoesNotLoadIsReportedWithTheSystemsReason) {
  TempFolder tmp;
  const std::string broken = tmp.Write("broken.so", "not a shared object");
  dlerror();
  ASSERT_EQ(dlopen(broken.c_str(), RTLD_NOW), nullptr);
  const std::string reason = dlerror();
  const struct {
    std::string driver;
    std::string message;
  } cases[] = {
      {"nosuchdriver", "cannot load the driver \"nosuchdriver\": nosuchdriver.so: cannot open shared object file: "
                       "No such file or directory"},
      {tmp.path() + "/broken", "cannot load the driver \"" + tmp.path() + "/broken\": " + reason},
      {"libplatform", "libplatform is not a render driver: it does not export RDV_Initialize"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Client({"--driver", c.driver, "--frames", "1"});
    EXPECT_EQ(r.exitCode, 1) << c.driver;
    EXPECT_EQ(r.err, "renderclient: " + c.message + "\n");
  }
}

// Whether frames go to a window is the platform's answer, not the client's
// reading of the environment: where no window can be shown the run is a
// headless one and ends after its frames, whatever the variables say.
TEST(RenderClient, WithoutAWindowTheRunEndsAfterItsFrames) {
  const struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"sdl asked for, no display", {"VELMOR_BACKEND=sdl", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"}},
      {"a display named that is not there", {"VELMOR_BACKEND", "DISPLAY=:64999", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Client({"--size", "64x48"}, c.env);
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out.rfind("renderclient: 120 frames of 64x48", 0), 0u) << c.name << ": " << r.out;
  }
}

// SDL's dummy video driver, asked for by name, starts the window backend
// without a display.
const std::vector<std::string> kWindow = {"VELMOR_BACKEND=sdl", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                          "DISPLAY", "WAYLAND_DISPLAY"};

TEST(RenderClient, TheWindowShowsFramesUpToTheDisplaySize) {
  const ProgramResult shown = Client({"--frames", "3", "--size", "320x200"}, kWindow);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("renderclient: 3 frames of 320x200", 0), 0u) << shown.out;

  for (const char* size : {"641x480", "640x481", "1024x768"}) {
    const ProgramResult r = Client({"--frames", "3", "--size", size}, kWindow);
    EXPECT_EQ(r.exitCode, 2) << size;
    EXPECT_EQ(FirstLine(r.err), std::string("renderclient: --size ") + size +
                                    ": the window shows at most 640x480; draw larger frames off screen with "
                                    "VELMOR_BACKEND=headless");
    EXPECT_EQ(r.out, "");
  }
  const ProgramResult headless = Client({"--frames", "1", "--size", "1024x768"});
  EXPECT_EQ(headless.exitCode, 0) << "off screen any size in range is drawn: " << headless.err;

  // The Direct3D drivers' 16-bit frames, on the display in its 16-bit mode.
  for (const std::string driver : {"exec3d", "prim3d"}) {
    const ProgramResult d3d = Client({"--driver", driver, "--frames", "3", "--size", "320x200"}, kWindow);
    EXPECT_EQ(d3d.exitCode, 0) << driver << ": " << d3d.err;
    EXPECT_EQ(d3d.out.rfind("renderclient: 3 frames of 320x200 in scene mode 0 through " + driver, 0), 0u) << d3d.out;
  }
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The DrawPrimitive driver draws the frames of the execute-buffer driver,
// in the window and off screen: the same frame files, byte for byte.
TEST(RenderClient, BothDirect3DDriversWriteTheSameFrames) {
  const struct {
    const char* name;
    std::vector<std::string> env;
  } backends[] = {{"headless", kHeadless}, {"window", kWindow}};
  for (const auto& b : backends) {
    TempFolder tmp;
    for (const char* driver : {"exec3d", "prim3d"}) {
      const ProgramResult r = Client({"--driver", driver, "--frames", "40", "--save", "0,13,39", "--size", "320x200",
                                      "--out", tmp.path() + "/" + driver},
                                     b.env);
      ASSERT_EQ(r.exitCode, 0) << b.name << " " << driver << ": " << r.err;
    }
    for (const char* frame : {"frame_0000.png", "frame_0013.png", "frame_0039.png"}) {
      const std::string exec = FileBytes(tmp.path() + "/exec3d/" + frame);
      EXPECT_GT(exec.size(), 100u) << b.name << " " << frame;
      EXPECT_TRUE(exec == FileBytes(tmp.path() + "/prim3d/" + frame)) << b.name << " " << frame << " differs";
    }
  }
}

// The folder ends up with exactly this run's frames: the frame files of an
// earlier run go, everything else stays.
TEST(RenderClient, TheOutputFolderIsEmptiedOfOldFramesOnly) {
  TempFolder tmp;
  const std::string out = tmp.path() + "/out";
  for (const char* old : {"frame_0000.png", "frame_0005.png", "frame_123456.png"}) tmp.Write(std::string("out/") + old, "old");
  for (const char* kept : {"notes.txt", "frame_0001.png.bak", "frame_12.png", "frame_abcd.png", "Frame_0002.png",
                           "sub/frame_0003.png"})
    tmp.Write(std::string("out/") + kept, "kept");
  fs::create_directories(out + "/frame_0009.png");  // a folder, not a frame

  const ProgramResult r = Client({"--frames", "2", "--save", "0,1", "--size", "32x32", "--out", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Names(out), (std::set<std::string>{"frame_0000.png", "frame_0001.png", "notes.txt", "frame_0001.png.bak",
                                               "frame_12.png", "frame_abcd.png", "Frame_0002.png", "sub",
                                               "frame_0009.png"}));
  EXPECT_TRUE(fs::exists(out + "/sub/frame_0003.png"));
  EXPECT_GT(fs::file_size(out + "/frame_0000.png"), 3u) << "written anew";

  // A folder that cannot be made is a failure that names it.
  const std::string blocked = tmp.Write("file", "x") + "/out";
  const ProgramResult b = Client({"--frames", "1", "--out", blocked});
  EXPECT_EQ(b.exitCode, 1);
  EXPECT_EQ(b.err.rfind("renderclient: cannot make the folder " + blocked, 0), 0u) << b.err;
}

// The Direct3D drivers draw the scene into 16-bit frames on the platform's
// Direct3D device, in scene mode 0 unless told otherwise; they are written
// as RGB PNG files.
TEST(RenderClient, TheDirect3DDriversDrawSixteenBitFrames) {
  TempFolder tmp;
  const std::string out = tmp.path() + "/out";
  for (const char* driver : {"exec3d", "exec3dchk", "prim3d", "prim3dchk"}) {
    const ProgramResult r = Client({"--driver", driver, "--frames", "3", "--save", "2", "--size", "160x120", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << driver << ": " << r.err;
    EXPECT_EQ(r.out.rfind(std::string("renderclient: 3 frames of 160x120 in scene mode 0 through ") + driver, 0), 0u)
        << r.out;
    std::ifstream png(out + "/frame_0002.png", std::ios::binary);
    std::vector<unsigned char> head(26);
    ASSERT_TRUE(png.read(reinterpret_cast<char*>(head.data()), 26)) << driver;
    EXPECT_EQ(head[1], 'P');
    EXPECT_EQ((head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19]), 160) << "width";
    EXPECT_EQ((head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23]), 120) << "height";
    EXPECT_EQ(head[24], 8) << "8 bits a channel";
    EXPECT_EQ(head[25], 2) << "RGB, not paletted";
  }
  for (const char* driver : {"exec3d", "prim3d"}) {
    const ProgramResult one = Client({"--driver", driver, "--mode", "1", "--frames", "1", "--size", "64x48"});
    EXPECT_EQ(one.exitCode, 1) << driver;
    EXPECT_EQ(one.err, "renderclient: drawing frame 0 failed (result 13)\n") << driver << " draws scene mode 0 only";
  }
}

TEST(RenderClient, TheCheckedDriverRunsWithoutASanitizerRuntime) {
  const ProgramResult r = Client({"--driver", "softchk", "--frames", "2", "--size", "64x48"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("renderclient: 2 frames of 64x48 in scene mode 1 through softchk", 0), 0u) << r.out;
}

}  // namespace
