// The SDL backend in a real window on a private X server: the probe's
// picture scaled into the window and clicks mapped back, frames shown from a
// program that never retrieves a message, the player's own keys (full
// screen, screenshot) handled before the program could see them, a window
// the host refuses, and the end signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "png_reader.h"
#include "temp_folder.h"
#include "x11_session.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ProbePath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "sdl_probe").string();
}

// Polls a state of the X server (never a time) with a generous limit, so a
// fault fails the test instead of hanging it.
template <typename Pred>
bool Eventually(Pred pred, int seconds = 20) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Under the sanitizers the system's own libraries behind SDL (D-Bus, Mesa)
// leak or race; the probe's exit code must speak of the test only.
std::vector<std::string> ProbeEnv(std::vector<std::string> more) {
  std::vector<std::string> env = {"VELMOR_BACKEND=sdl", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                  "LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS,
                                  "TSAN_OPTIONS=suppressions=" VELMOR_RACE_SUPPRESSIONS};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Where the 640 x 480 picture lies in a window: scaled as far as it fits
// (by whole multiples with integer scaling), centred, black bars around.
struct Placement {
  double scale;
  int left, top;
  Placement(int w, int h, bool integer) {
    scale = std::min(w / 640.0, h / 480.0);
    if (integer) scale = std::max(1.0, std::floor(scale));
    left = static_cast<int>((w - 640 * scale) / 2);
    top = static_cast<int>((h - 480 * scale) / 2);
  }
  int X(int x) const { return left + static_cast<int>(x * scale + scale / 2); }
  int Y(int y) const { return top + static_cast<int>(y * scale + scale / 2); }
};

bool IsRed(int r, int g, int b) { return r > 200 && g < 50 && b < 50; }
bool IsBlue(int r, int g, int b) { return r < 50 && g < 50 && b > 200; }
bool IsGreen(int r, int g, int b) { return r < 50 && g > 200 && b < 50; }

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbInstalled(&xvfb_)) GTEST_SKIP() << "Xvfb is not installed";
  }
  bool StartServer(int w, int h) {
    std::string why;
    bool ok = x_.Start(xvfb_, &why, w, h);
    EXPECT_TRUE(ok) << why;
    return ok;
  }
  // Waits for the probe's window to show its picture placed for the
  // window's present size (the green square, both sides of the red and blue
  // border); 0 if never. A picture still presented at the size before a
  // change has them elsewhere, and clicks would be mapped through that size.
  unsigned long AwaitPicture(int* w, int* h, bool integer = false) {
    unsigned long window = 0;
    bool shown = Eventually([&] {
      window = x_.FindWindow(640, 480);  // found again each time: a window going full screen may be replaced
      if (window == 0 || !x_.Size(window, w, h)) return false;
      Placement p(*w, *h, integer);
      auto shows = [&](int x, int y, bool (*is)(int, int, int)) {
        int r, g, b;
        return x_.Pixel(window, p.X(x), p.Y(y), &r, &g, &b) && is(r, g, b);
      };
      return shows(160, 240, IsRed) && shows(310, 240, IsRed) && shows(330, 240, IsBlue) && shows(60, 60, IsGreen);
    });
    return shown ? window : 0;
  }
  std::string xvfb_;
  X11Session x_;
};

struct Case {
  const char* name;
  int screenW, screenH;
  bool fullscreen;
  bool integer;
};

class SdlPresentation : public SdlWindowTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SdlPresentation, ShowsThePictureScaledAndMapsClicksBack) {
  const Case& c = GetParam();
  ASSERT_TRUE(StartServer(c.screenW, c.screenH));
  ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({std::string("VELMOR_FULLSCREEN=") + (c.fullscreen ? "1" : "0"),
                                               std::string("VELMOR_SCALE=") + (c.integer ? "integer" : "")})));
  int width = 0, height = 0;
  unsigned long w = AwaitPicture(&width, &height, c.integer);
  ASSERT_NE(w, 0u) << "the window never showed the picture";
  if (c.fullscreen) {
    EXPECT_EQ(width, c.screenW);
    EXPECT_EQ(height, c.screenH);
  }
  Placement p(width, height, c.integer);
  int r, g, b;
  ASSERT_TRUE(x_.Pixel(w, p.X(480), p.Y(240), &r, &g, &b));
  EXPECT_TRUE(IsBlue(r, g, b)) << "right half " << r << "," << g << "," << b;
  ASSERT_TRUE(x_.Pixel(w, p.X(20), p.Y(240), &r, &g, &b));
  EXPECT_TRUE(IsRed(r, g, b)) << "left edge " << r << "," << g << "," << b;
  if (p.left > 2) {
    ASSERT_TRUE(x_.Pixel(w, p.left / 2, height / 2, &r, &g, &b));
    EXPECT_EQ(r + g + b, 0) << "the bar beside the picture";
  }
  if (p.top > 2) {
    ASSERT_TRUE(x_.Pixel(w, width / 2, p.top / 2, &r, &g, &b));
    EXPECT_EQ(r + g + b, 0) << "the bar above the picture";
  }
  // (480, 360) of the picture, through the same scaling.
  ASSERT_TRUE(x_.Click(w, p.X(480), p.Y(360)));
  EXPECT_EQ(x_.WaitChild(20000), 0) << "21: the click arrived elsewhere, 30: it never arrived";
}

INSTANTIATE_TEST_SUITE_P(Presentations, SdlPresentation,
                         ::testing::Values(Case{"window", 1024, 768, false, false},
                                           Case{"fullscreen", 800, 600, true, false},
                                           Case{"wide_fullscreen", 1280, 720, true, false},
                                           // 2.5 x 2.08 fits: whole multiples make it 2, with wide bars.
                                           Case{"integer_fullscreen", 1600, 1000, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that flips the exclusive display and never retrieves a message
// still has every frame shown: red and blue take turns in the window.
TEST_F(SdlWindowTest, FramesShowWithoutAMessageLoop) {
  ASSERT_TRUE(StartServer(1024, 768));
  ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({}), {"--flip"}));
  unsigned long w = 0;
  auto colour = [&](bool (*is)(int, int, int)) {
    return Eventually([&] {
      int r, g, b;
      w = x_.FindWindow(640, 480);
      return w != 0 && x_.Pixel(w, 320, 240, &r, &g, &b) && is(r, g, b);
    });
  };
  ASSERT_TRUE(colour(IsRed)) << "no frame reached the window";
  EXPECT_TRUE(colour(IsBlue)) << "the next frame never came";
  EXPECT_TRUE(colour(IsRed)) << "frames stopped";
  EXPECT_EQ(x_.WaitChild(0), -1) << "the probe ended early";
}

// F12 writes the visible frame as a PNG into the screenshot folder; F11 and
// Alt+Enter toggle full screen; the program sees none of these keys (it
// would end with 40), and a click afterwards still lands where it should.
TEST_F(SdlWindowTest, ThePlayersKeysAreTheWindowsOwn) {
  velmor::test::TempFolder shots;
  ASSERT_TRUE(StartServer(1024, 768));
  ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({"VELMOR_SCREENSHOTS=" + shots.path()})));
  int width = 0, height = 0;
  unsigned long w = AwaitPicture(&width, &height);
  ASSERT_NE(w, 0u) << "the window never showed the picture";
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);

  // The screenshot, against what the window shows at one to one.
  ASSERT_TRUE(x_.PressKeys(w, {"F12"}));
  std::string png;
  ASSERT_TRUE(Eventually([&] {
    for (const auto& e : std::filesystem::directory_iterator(shots.path())) {
      ReadImage probe;
      if (e.path().extension() == ".png" && ReadPng(e.path().string(), &probe)) png = e.path().string();
    }
    return !png.empty();
  })) << "no screenshot in " << shots.path();
  ReadImage shot;
  ASSERT_TRUE(ReadPng(png, &shot));
  Image seen;
  ASSERT_TRUE(x_.Capture(w, &seen));
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  ASSERT_EQ(seen.width, 640);
  EXPECT_TRUE(shot.paletted) << "an 8-bit display is saved with its palette";
  EXPECT_EQ(shot.rgb, seen.rgb) << "the screenshot differs from the window";
  int r, g, b;
  seen.Pixel(60, 60, &r, &g, &b);
  EXPECT_TRUE(IsGreen(r, g, b)) << "the green square";

  // Full screen and back, by either key.
  auto sizeIs = [&](int wantW, int wantH) {
    return Eventually([&] {
      w = x_.FindWindow(640, 480);
      int ww, hh;
      return w != 0 && x_.Size(w, &ww, &hh) && ww == wantW && hh == wantH;
    });
  };
  for (const std::vector<std::string>& keys : {std::vector<std::string>{"F11"}, {"Alt_L", "Return"}}) {
    SCOPED_TRACE(keys.back());
    ASSERT_TRUE(x_.PressKeys(w, keys));
    EXPECT_TRUE(sizeIs(1024, 768)) << "not full screen";
    ASSERT_TRUE(x_.PressKeys(w, keys));
    EXPECT_TRUE(sizeIs(640, 480)) << "not back in a window";
  }
  ASSERT_NE(AwaitPicture(&width, &height), 0u);
  Placement p(width, height, false);
  ASSERT_TRUE(x_.Click(w, p.X(480), p.Y(360)));
  EXPECT_EQ(x_.WaitChild(20000), 0) << "40: a player's key reached the program; 21, 30: the click went astray";
}

// A window the host refuses fails the display mode, so the program can say
// so (the probe ends with 14), the platform says why on stderr, and the
// program's window is closed.
TEST_F(SdlWindowTest, AWindowThatCannotOpenFailsTheDisplayMode) {
  velmor::test::TempFolder tmp;
  const std::string log = tmp.path() + "/probe.log";
  ASSERT_TRUE(StartServer(1024, 768));
  // A visual the server does not have: SDL's video starts, its window cannot.
  ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({"SDL_VIDEO_X11_WINDOW_VISUALID=0x7777", "X11_SESSION_CHILD_LOG=" + log}),
                        {"--flip"}));
  EXPECT_EQ(x_.WaitChild(20000), 14) << "the display mode was set without a window";
  std::ifstream in(log);
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("velmor: the SDL window could not be opened: "), std::string::npos) << err;
  EXPECT_EQ(x_.FindWindow(1, 1), 0u);

  // A program that only paints through GDI has its window closed instead of
  // running on unseen (the probe's WM_DESTROY ends it with 50, not its
  // time-out's 30).
  ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({"SDL_VIDEO_X11_WINDOW_VISUALID=0x7777"})));
  EXPECT_EQ(x_.WaitChild(20000), 50);
}

// SIGINT and SIGTERM end an SDL program as closing its window does: the
// program's window gets the close and the program leaves its own way (the
// probe's WM_DESTROY ends it with 50).
TEST_F(SdlWindowTest, AnEndSignalClosesTheProgramsWindow) {
  ASSERT_TRUE(StartServer(1024, 768));
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({})));
    int width = 0, height = 0;
    ASSERT_NE(AwaitPicture(&width, &height), 0u) << "the window never showed the picture";
    ASSERT_TRUE(x_.Signal(sig));
    EXPECT_EQ(x_.WaitChild(20000), 50) << "the window was not closed";
  }
}

// A program that keeps its window open after the close is ended by the
// second signal; one with no window to close, by the first.
TEST_F(SdlWindowTest, AnEndSignalNobodyAnswersEndsTheProcess) {
  ASSERT_TRUE(StartServer(1024, 768));
  ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({}), {"--stubborn"}));
  int width = 0, height = 0;
  unsigned long w = AwaitPicture(&width, &height);
  ASSERT_NE(w, 0u) << "the window never showed the picture";
  ASSERT_TRUE(x_.Signal(SIGTERM));
  ASSERT_TRUE(Eventually([&] {
    int r, g, b;
    return x_.Pixel(w, width / 2, height / 2, &r, &g, &b) && r < 50 && g > 200 && b < 50;
  })) << "the close never reached the window";
  EXPECT_EQ(x_.WaitChild(0), -1) << "the program chose to stay";
  ASSERT_TRUE(x_.Signal(SIGTERM));
  EXPECT_EQ(x_.WaitChild(20000), 128 + SIGTERM);

  velmor::test::TempFolder tmp;
  const std::string ready = tmp.path() + "/ready";
  ASSERT_TRUE(x_.Launch(ProbePath(), ProbeEnv({}), {"--idle", ready}));
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); })) << "the probe never got going";
  ASSERT_TRUE(x_.Signal(SIGINT));
  EXPECT_EQ(x_.WaitChild(20000), 128 + SIGINT);
}

// Without a display, or with a backend that does not exist, the process
// runs headless (the probe answers 10 for "not SDL").
TEST(BackendChoice, FallsBackToHeadless) {
  const std::vector<std::vector<std::string>> envs = {
      {"VELMOR_BACKEND=sdl", "DISPLAY=", "WAYLAND_DISPLAY="},
      {"VELMOR_BACKEND=", "DISPLAY=", "WAYLAND_DISPLAY="},
      {"VELMOR_BACKEND=nonesuch", "DISPLAY=:1"},
  };
  for (const auto& env : envs) {
    SCOPED_TRACE(env[0]);
    pid_t probe = fork();
    if (probe == 0) {
      for (const std::string& e : env) {
        size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      setenv("SDL_VIDEODRIVER", "x11", 1);  // no fallback to other host video systems
      execl(ProbePath().c_str(), "sdl_probe", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(probe, 0);
    int status = 0;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10);
  }
}

}  // namespace
