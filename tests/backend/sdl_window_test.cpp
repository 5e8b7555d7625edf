// The SDL backend in a real window: a private Xvfb server, the probe
// program on it, a screenshot of its window and a real click that must come
// back at the right picture coordinates, in a window and full screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// After gtest: X11 defines macros (None, Bool) that gtest's names would meet.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    dup2(devnull, 1);
    dup2(devnull, 2);
  }
  execv(args[0], args.data());
  _exit(127);
}

// Exit code of pid, or -1 when it has not ended within the time.
int WaitFor(pid_t pid, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

class XServer {
 public:
  bool Start(int width, int height) {
    struct stat st;
    if (stat("/usr/bin/Xvfb", &st) != 0) return false;
    for (int n = 60 + getpid() % 200; n < 400; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (stat(lock.c_str(), &st) == 0) continue;
      display_ = ":" + std::to_string(n);
      std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      server_ = Spawn({"/usr/bin/Xvfb", display_, "-screen", "0", screen, "-nolisten", "tcp"}, {});
      auto end = Clock::now() + std::chrono::seconds(5);
      // Windows of the probe may come and go under us: errors are answers.
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
      while (Clock::now() < end) {
        dpy_ = XOpenDisplay(display_.c_str());
        if (dpy_ != nullptr) return true;
        if (WaitFor(server_, 50) >= 0) break;  // it failed, probably the number was taken
      }
      Stop();
    }
    return false;
  }
  void Stop() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (server_ > 0) {
      kill(server_, SIGTERM);
      if (WaitFor(server_, 3000) < 0) kill(server_, SIGKILL), waitpid(server_, nullptr, 0);
    }
    server_ = -1;
  }
  ~XServer() { Stop(); }

  // The first viewable top-level window of at least that size.
  Window Find(int minW, int minH) {
    Window root = DefaultRootWindow(dpy_), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy_, root, &root, &parent, &children, &n) == 0) return 0;
    for (unsigned i = 0; i < n && found == 0; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable && a.width >= minW &&
          a.height >= minH) {
        found = children[i];
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  bool Pixel(Window w, int x, int y, int* r, int* g, int* b) {
    XImage* img = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    unsigned long p = XGetPixel(img, 0, 0);
    *r = static_cast<int>((p >> 16) & 0xFF);
    *g = static_cast<int>((p >> 8) & 0xFF);
    *b = static_cast<int>(p & 0xFF);
    XDestroyImage(img);
    return true;
  }
  void Click(Window w, int x, int y) {
    int rx, ry;
    Window child;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, 0);
    XSync(dpy_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XSync(dpy_, False);
  }
  void Size(Window w, int* width, int* height) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    *width = a.width;
    *height = a.height;
  }
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = -1;
  Display* dpy_ = nullptr;
  std::string display_;
};

std::string ProbePath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "sdl_probe";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "sdl_probe";
}

struct Case {
  const char* name;
  int screenW, screenH;
  bool fullscreen;
};

class SdlWindow : public ::testing::TestWithParam<Case> {};

TEST_P(SdlWindow, ShowsThePictureScaledAndMapsClicksBack) {
  const Case& c = GetParam();
  XServer x;
  if (!x.Start(c.screenW, c.screenH)) GTEST_SKIP() << "no X server could be started (is Xvfb installed?)";
  // Under the sanitizers the system's own libraries behind SDL (D-Bus) leak
  // at exit; the probe's exit code must speak of the click only.
  std::vector<std::string> env = {"DISPLAY=" + x.display(), "VELMOR_BACKEND=sdl",
                                  std::string("VELMOR_FULLSCREEN=") + (c.fullscreen ? "1" : "0"),
                                  "ASAN_OPTIONS=detect_leaks=0"};
  pid_t probe = Spawn({ProbePath()}, env);
  ASSERT_GT(probe, 0);

  // Wait for the window and for the picture in it.
  Window w = 0;
  int width = 0, height = 0, r = 0, g = 0, b = 0;
  auto end = Clock::now() + std::chrono::seconds(10);
  bool shown = false;
  while (Clock::now() < end && !shown) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    w = x.Find(640, 480);  // found again each time: a window going full screen may be replaced
    if (w == 0) continue;
    x.Size(w, &width, &height);
    shown = x.Pixel(w, width / 2 - width / 8, height / 2, &r, &g, &b) && r > 200 && g < 50 && b < 50;
  }
  if (!shown) {
    kill(probe, SIGKILL);
    waitpid(probe, nullptr, 0);
    FAIL() << "the window never showed the picture; window " << w << " pixel " << r << "," << g << "," << b;
  }
  if (c.fullscreen) {
    EXPECT_EQ(width, c.screenW);
    EXPECT_EQ(height, c.screenH);
  }
  // The picture keeps its aspect: scaled as far as it fits, centred, with
  // black bars beside or above it.
  double scale = std::min(width / 640.0, height / 480.0);
  int left = static_cast<int>((width - 640 * scale) / 2), top = static_cast<int>((height - 480 * scale) / 2);
  auto at = [&](int px, int py, int* rr, int* gg, int* bb) {
    return x.Pixel(w, left + static_cast<int>(px * scale), top + static_cast<int>(py * scale), rr, gg, bb);
  };
  ASSERT_TRUE(at(480, 240, &r, &g, &b));
  EXPECT_TRUE(r < 50 && b > 200) << "right half " << r << "," << g << "," << b;
  ASSERT_TRUE(at(20, 240, &r, &g, &b));
  EXPECT_TRUE(r > 200 && b < 50) << "left edge " << r << "," << g << "," << b;
  if (left > 2) {
    ASSERT_TRUE(x.Pixel(w, left / 2, height / 2, &r, &g, &b));
    EXPECT_EQ(r + g + b, 0) << "the bar beside the picture";
  }

  // (480, 360) of the picture, through the same scaling.
  x.Click(w, left + static_cast<int>(480 * scale), top + static_cast<int>(360 * scale));
  int code = WaitFor(probe, 10000);
  if (code < 0) {
    kill(probe, SIGKILL);
    waitpid(probe, nullptr, 0);
  }
  EXPECT_EQ(code, 0) << "21: the click arrived elsewhere, 30: it never arrived";
}

INSTANTIATE_TEST_SUITE_P(Presentations, SdlWindow,
                         ::testing::Values(Case{"window", 1024, 768, false}, Case{"fullscreen", 800, 600, true},
                                           Case{"wide_fullscreen", 1280, 720, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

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
    std::vector<std::string> all = env;
    all.push_back("SDL_VIDEODRIVER=x11");  // no fallback to other host video systems
    pid_t probe = Spawn({ProbePath()}, all);
    ASSERT_GT(probe, 0);
    int code = WaitFor(probe, 10000);
    if (code < 0) kill(probe, SIGKILL), waitpid(probe, nullptr, 0);
    EXPECT_EQ(code, 10);
  }
}

}  // namespace
