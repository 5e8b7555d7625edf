// The game in a real SDL window on a private X server: the window's own keys
// work while the shell runs (F12 writes a screenshot, F11 goes full screen
// with the picture scaled), and a real click, mapped back through the
// scaling, presses the title screen's Quit button. A match is drawn in the
// window and a real Escape leaves it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime_dir.h"
#include "temp_folder.h"
#include "x11_session.h"

namespace {

namespace fs = std::filesystem;

// Maps the 640 x 480 display into a window of that size, aspect kept.
struct Mapping {
  double scale;
  int offsetX, offsetY;
  Mapping(int w, int h) : scale(std::min(w / 640.0, h / 480.0)) {
    offsetX = static_cast<int>((w - 640 * scale) / 2);
    offsetY = static_cast<int>((h - 480 * scale) / 2);
  }
  int X(int x) const { return offsetX + static_cast<int>(x * scale + scale / 2); }
  int Y(int y) const { return offsetY + static_cast<int>(y * scale + scale / 2); }
};

// Whether the title screen's Quit button (blue, at 210..430 x 402..438 of
// the display) is on the window's picture.
bool ShowsTheTitleScreen(X11Session& session, unsigned long window) {
  Image shot;
  if (!session.Capture(window, &shot)) return false;
  Mapping m(shot.width, shot.height);
  int blue = 0, total = 0;
  for (int y = 408; y < 432; y += 4) {
    for (int x = 230; x < 300; x += 5) {
      int r, g, b;
      shot.Pixel(m.X(x), m.Y(y), &r, &g, &b);
      if (b > r + 60 && b > g + 20) ++blue;
      ++total;
    }
  }
  return blue * 10 >= total * 8;
}

// What the window shows, for a failure message: its size and the colours at
// the Quit button and the middle of the picture.
std::string Seen(X11Session& session, unsigned long window) {
  Image shot;
  if (!session.Capture(window, &shot)) return "no picture could be read";
  Mapping m(shot.width, shot.height);
  auto at = [&](int x, int y) {
    int r, g, b;
    shot.Pixel(m.X(x), m.Y(y), &r, &g, &b);
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
  };
  return std::to_string(shot.width) + " x " + std::to_string(shot.height) + ", Quit button " + at(260, 420) +
         ", middle " + at(320, 240) + (session.WaitChild(0) == -1 ? ", the shell runs" : ", the shell ended");
}

// Whether the middle of the picture is the match's pitch: mostly grass green.
bool ShowsThePitch(X11Session& session, unsigned long window) {
  Image shot;
  if (!session.Capture(window, &shot)) return false;
  Mapping m(shot.width, shot.height);
  int green = 0, total = 0;
  for (int y = 200; y < 380; y += 6) {
    for (int x = 100; x < 540; x += 8) {
      int r, g, b;
      shot.Pixel(m.X(x), m.Y(y), &r, &g, &b);
      if (g > r + 20 && g > b + 20) ++green;
      ++total;
    }
  }
  return green * 10 >= total * 6;
}

template <typename Condition>
bool Await(Condition condition, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts the shell in an SDL window on the session's X server.
bool LaunchGame(X11Session& session, const velmor::test::TempFolder& folder, const std::string& shots) {
  const std::string bin = velmor::test::RuntimeDir();
  return session.Launch(bin + "/shell",
                        {"VELMOR_BACKEND=sdl", "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11",
                         "VELMOR_CDROM=" + fs::path(bin).parent_path().string() + "/disc",
                         "VELMOR_DRIVE_C=" + folder.path() + "/c", "VELMOR_SCREENSHOTS=" + shots,
                         "VELMOR_TIME_SCALE=4", "VELMOR_INPUT_REPLAY=", "VELMOR_INPUT_RECORD=",
                         "LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS,
                         "TSAN_OPTIONS=suppressions=" VELMOR_RACE_SUPPRESSIONS});
}

TEST(GameWindow, ScreenshotFullScreenAndAScaledClick) {
  std::string xvfb;
  if (!XvfbInstalled(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  X11Session session;
  std::string why;
  ASSERT_TRUE(session.Start(xvfb, &why, 800, 600)) << why;
  velmor::test::TempFolder folder;
  const std::string shots = folder.path() + "/shots";
  ASSERT_TRUE(LaunchGame(session, folder, shots));
  unsigned long window = 0;
  ASSERT_TRUE(Await([&] { return (window = session.FindWindow(320, 240)) != 0; })) << "the shell opened no window";
  ASSERT_TRUE(Await([&] { return ShowsTheTitleScreen(session, window); }))
      << "no title screen after the intro: " << Seen(session, window);

  ASSERT_TRUE(session.PressKeys(window, {"F12"}));
  EXPECT_TRUE(Await([&] { return fs::exists(shots) && !fs::is_empty(shots); })) << "F12 wrote no screenshot";

  int width = 0, height = 0;
  ASSERT_TRUE(session.PressKeys(window, {"F11"}));
  EXPECT_TRUE(Await([&] { return session.Size(window, &width, &height) && width == 800 && height == 600; }))
      << "F11: the window is " << width << " x " << height;
  ASSERT_TRUE(Await([&] { return ShowsTheTitleScreen(session, window); })) << "the picture is scaled to the screen";

  // Quit, at its place in the scaled picture.
  Mapping m(width, height);
  ASSERT_TRUE(session.Click(window, m.X(320), m.Y(420)));
  EXPECT_EQ(session.WaitChild(30000), 0) << "Quit ends the game with 0";
}

TEST(GameWindow, AMatchIsDrawnInTheWindowAndEscapeLeavesIt) {
  std::string xvfb;
  if (!XvfbInstalled(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  X11Session session;
  std::string why;
  ASSERT_TRUE(session.Start(xvfb, &why, 800, 600)) << why;
  velmor::test::TempFolder folder;
  ASSERT_TRUE(LaunchGame(session, folder, folder.path() + "/shots"));
  unsigned long window = 0;
  ASSERT_TRUE(Await([&] { return (window = session.FindWindow(320, 240)) != 0; })) << "the shell opened no window";
  ASSERT_TRUE(Await([&] { return ShowsTheTitleScreen(session, window); }))
      << "no title screen after the intro: " << Seen(session, window);
  int width = 0, height = 0;
  ASSERT_TRUE(session.Size(window, &width, &height));
  Mapping m(width, height);
  ASSERT_TRUE(session.Click(window, m.X(320), m.Y(180)));  // Play the computer
  ASSERT_TRUE(Await([&] { return ShowsThePitch(session, window); })) << "no match in the window: " << Seen(session, window);
  ASSERT_TRUE(session.PressKeys(window, {"Escape"}));
  ASSERT_TRUE(Await([&] { return ShowsTheTitleScreen(session, window); }))
      << "Escape did not go back to the title screen: " << Seen(session, window);
  ASSERT_TRUE(session.Click(window, m.X(320), m.Y(420)));
  EXPECT_EQ(session.WaitChild(30000), 0) << "Quit ends the game with 0";
}

}  // namespace
