// The shell's message box on a real X server through the SDL backend: the
// box is seen in a screenshot of the program's window and a real click on
// "Cancel" ends it with 3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"
#include "x11_session.h"

namespace {

std::string ProgramNextToTest(const char* name) {
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Maps the 640 x 480 display into the window the backend scales it into,
// keeping the aspect.
struct Mapping {
  double scale;
  int offsetX;
  int offsetY;
  Mapping(int w, int h) {
    scale = std::min(w / 640.0, h / 480.0);
    offsetX = static_cast<int>((w - 640 * scale) / 2);
    offsetY = static_cast<int>((h - 480 * scale) / 2);
  }
  int X(int x) const { return offsetX + static_cast<int>(x * scale + scale / 2); }
  int Y(int y) const { return offsetY + static_cast<int>(y * scale + scale / 2); }
};

struct Counts {
  int light = 0;  // near white
  int dark = 0;   // near black
  int mid = 0;    // the box's gray
  int total = 0;
};

// Counts pixel kinds over a rectangle given in display coordinates.
Counts Survey(const Image& img, const Mapping& m, int left, int top, int right, int bottom) {
  Counts c;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      int r, g, b;
      img.Pixel(m.X(x), m.Y(y), &r, &g, &b);
      int lo = std::min(r, std::min(g, b)), hi = std::max(r, std::max(g, b));
      if (lo >= 200) ++c.light;
      if (hi <= 60) ++c.dark;
      if (lo >= 96 && hi <= 176 && hi - lo <= 16) ++c.mid;
      ++c.total;
    }
  }
  return c;
}

// Under the sanitizers the system's libraries behind SDL (D-Bus, Mesa) leak
// or race, which would turn the demo's exit code into the sanitizer's.
const std::vector<std::string> kDemoEnv = {"VELMOR_BACKEND=sdl", "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11",
                                           "LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS,
                                           "TSAN_OPTIONS=suppressions=" VELMOR_RACE_SUPPRESSIONS};

// Whether the box's text and both buttons are on the picture: they are
// painted after the face, so a picture taken between shows the face alone.
// "Ok" at (20, 145) and "Cancel" at (230, 145) of the box.
bool TextAndButtonsDrawn(const Image& shot, const Mapping& m) {
  Counts text = Survey(shot, m, 170, 120, 470, 175);
  Counts ok = Survey(shot, m, 170, 245, 250, 270);
  Counts cancel = Survey(shot, m, 380, 245, 460, 270);
  return text.light > 40 && text.dark > 20 && ok.mid < ok.total * 9 / 10 && cancel.mid < cancel.total * 9 / 10;
}

// Waits (bounded) until the window shows the box: its gray face at
// (150, 100)-(490, 300), and then until its text and buttons are drawn on
// it. True once the face was seen; `shot` is the last picture taken.
bool AwaitBox(X11Session& session, unsigned long* window, Image* shot) {
  bool face = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Looked for again each time: the first window found may not be the one
    // that ends up showing the program.
    if (unsigned long found = session.FindWindow(320, 240)) *window = found;
    if (*window == 0 || !session.Capture(*window, shot)) continue;
    Mapping m(shot->width, shot->height);
    Counts f = Survey(*shot, m, 160, 215, 480, 240);
    if (f.mid * 10 < f.total * 9) continue;
    face = true;
    if (TextAndButtonsDrawn(*shot, m)) return true;
  }
  return face;
}

// The demo on its own X server, showing its box.
class MessageBoxOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb;
    if (!XvfbInstalled(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
    std::string why;
    ASSERT_TRUE(session.Start(xvfb, &why)) << why;
    ASSERT_TRUE(session.Launch(ProgramNextToTest("msgbox_demo"), kDemoEnv));
    seen = AwaitBox(session, &window, &shot);
  }
  X11Session session;
  Image shot;
  unsigned long window = 0;
  bool seen = false;
};

TEST_F(MessageBoxOnX11, DrawnInARealWindowAndCancelledByARealClick) {
  ASSERT_NE(window, 0u) << "the program opened no window";
  std::string png = std::string(VELMOR_SCREENSHOT_DIR) + "/msgbox_x11.png";
  ASSERT_TRUE(WritePng(png, shot)) << png;
  ASSERT_TRUE(seen) << "no message box in the window; see " << png;

  Mapping m(shot.width, shot.height);
  // Outside the box the program's black window shows.
  Counts outside = Survey(shot, m, 20, 20, 120, 90);
  EXPECT_EQ(outside.dark, outside.total);
  // The border: the column just inside the box's left edge is not the face.
  Counts edge = Survey(shot, m, 150, 110, 151, 290);
  EXPECT_LT(edge.mid, edge.total / 2);
  // The message (white text with its black shadow in the upper part) and
  // the Ok and Cancel buttons; no middle button between them.
  EXPECT_TRUE(TextAndButtonsDrawn(shot, m)) << "see " << png;
  Counts middle = Survey(shot, m, 255, 245, 375, 270);
  EXPECT_EQ(middle.mid, middle.total);

  ASSERT_TRUE(session.Click(window, m.X(420), m.Y(257)));
  EXPECT_EQ(session.WaitChild(15000), 3) << "a click on Cancel ends the box with 3";
}

// Closing the window while the box is up ends the program at once.
TEST_F(MessageBoxOnX11, TheFirstCloseOfTheWindowEndsTheDemo) {
  std::string png = std::string(VELMOR_SCREENSHOT_DIR) + "/msgbox_x11_close.png";
  if (!seen && window != 0) WritePng(png, shot);
  ASSERT_TRUE(seen) << "no message box in the window; see " << png;
  ASSERT_TRUE(session.Close(window));
  EXPECT_EQ(session.WaitChild(15000), 0) << "a closed window ends the demo with 0";
}

// Runs the demo without a display; gives its exit code and what it printed.
int RunDemo(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* out,
            std::string* err) {
  velmor::test::TempFolder tmp;
  std::string cmd = "env";
  for (const std::string& e : env) cmd += " '" + e + "'";
  // After the case's own options to env; the system libraries' leaks would
  // make the exit code the sanitizer's.
  cmd += " 'LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS "'";
  cmd += " '" + ProgramNextToTest("msgbox_demo") + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " >'" + tmp.path() + "/out' 2>'" + tmp.path() + "/err'";
  int status = std::system(cmd.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  *out = slurp(tmp.path() + "/out");
  *err = slurp(tmp.path() + "/err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MessageBoxDemo, SaysWhatIsWrongInsteadOfWaiting) {
  struct Case {
    const char* name;
    std::vector<std::string> args, env;
    int code;
    const char* stdoutHas;
    const char* stderrHas;
  };
  const Case cases[] = {
      {"help", {"--help"}, {}, 0, "Exit codes", nullptr},
      {"no display", {}, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}, 2, nullptr, "no display"},
      {"headless", {}, {"VELMOR_BACKEND=headless", "DISPLAY=:99"}, 2, nullptr, "no display"},
      // A display nobody serves: the platform runs headless, and says so.
      {"dead display", {}, {"-u", "VELMOR_BACKEND", "DISPLAY=:65000", "SDL_VIDEODRIVER=x11"}, 2, nullptr, "no display"},
      {"unknown option", {"--frobnicate"}, {}, 2, nullptr, "'--frobnicate'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(RunDemo(c.args, c.env, &out, &err), c.code);
    if (c.stdoutHas != nullptr) {
      EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << out;
    }
    if (c.stderrHas != nullptr) {
      EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
    }
  }
}

}  // namespace
