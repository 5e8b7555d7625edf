// The match in the built shell, headless. Through each render driver the
// options offer: the options pick the driver and an easy computer, the
// match is played from the kick-off to the first goal, and the frame at the
// kick-off shows the pitch under the score bar whichever driver drew it.
// Two players at one keyboard: each side's keys move its own runner. The
// program can be ended in the middle of a match. A driver that the options
// offer but that cannot start is replaced by the software driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game_palette.h"
#include "game_run.h"
#include "png_reader.h"
#include "runtime_dir.h"

namespace {

namespace fs = std::filesystem;
using gametest::GameRun;

struct DriverCase {
  const char* name;
  int rightPresses;  // from soft on the options' driver row
  int sceneMode;
};

class MatchThroughDriver : public ::testing::TestWithParam<DriverCase> {};

// The share of the rows that show the pitch whose colour is a grass green.
double GreenShare(const ReadImage& frame, int top, int bottom) {
  int green = 0, all = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < frame.width; ++x, ++all) {
      const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
      if (p[1] > p[0] + 20 && p[1] > p[2] + 20) ++green;
    }
  return all > 0 ? double(green) / all : 0;
}

TEST_P(MatchThroughDriver, PlaysToAGoalAndShowsThePitchUnderTheScoreBar) {
  const DriverCase& c = GetParam();
  if (!fs::exists(fs::path(velmor::test::RuntimeDir()) / (std::string(c.name) + ".so")))
    GTEST_SKIP() << c.name << " is not part of this build";
  std::string script =
      "until-debug MAINMENU: menu\n"
      "click 320 340\n"
      "until-debug OPTIONS: ready\n";
  // The options open on the software driver; each press steps to the next.
  for (int i = 0; i < c.rightPresses; ++i) script += "key RIGHT\n";
  if (c.rightPresses > 0) script += "until-debug OPTIONS: Render driver: " + std::string(c.name) + "\n";
  script += "key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\nkey LEFT\n"
            "until-debug OPTIONS: Computer: Easy\n"
            "key ESCAPE\n"
            "until-debug MAINMENU: menu\n"
            "click 320 180\n"
            "until-debug ACTION: ready\n"
            "shot kick-off.png\n"
            "key-down RIGHT\nkey-down SPACE\n"
            "until-debug ACTION: goal by side 0, 1-0\n"
            "key-up SPACE\nkey-up RIGHT\n"
            "key ESCAPE\n"
            "until-debug MAINMENU: menu\n"
            "click 320 420\n";
  GameRun run(script);
  run.Env("VELMOR_TIME_SCALE=4");
  gametest::GameOutcome end = run.Run();
  ASSERT_EQ(end.exitCode, 0) << end.notes;
  const std::string started = "ACTION: match against the computer, driver " + std::string(c.name) + ", scene mode " +
                              std::to_string(c.sceneMode);
  std::string missing;
  EXPECT_TRUE(gametest::NotesInOrder(end.notes, {started, "ACTION: ready", "ACTION: goal by side 0, 1-0",
                                                 "ACTION: result 1-0 completed=0"},
                                     &missing))
      << "missing \"" << missing << "\" in\n"
      << end.notes;
  EXPECT_EQ(end.notes.find("not used"), std::string::npos) << "the driver was not replaced:\n" << end.notes;
  EXPECT_EQ(end.notes.find("drawing failed"), std::string::npos) << end.notes;

  ReadImage frame;
  ASSERT_TRUE(ReadPng(run.Frames() + "/kick-off.png", &frame));
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  EXPECT_GT(GreenShare(frame, 160, 400), 0.6) << "the pitch fills the middle of the picture";
  // The bar's background, exactly as the game palette has it.
  const uint32_t bar = GamePaletteRgb()[PaletteIndex(kRampIndigo, 2)];
  const uint8_t* corner = &frame.rgb[(2 * 640 + 300) * 3];
  EXPECT_EQ(corner[0], (bar >> 16) & 0xFF);
  EXPECT_EQ(corner[1], (bar >> 8) & 0xFF);
  EXPECT_EQ(corner[2], bar & 0xFF);
}

TEST(TwoPlayers, EachSideScoresWithItsOwnKeys) {
  // Easy keepers; the left player (W A S D, Space) scores from the first
  // kick-off, the right one (arrows, Enter) from the next.
  GameRun run(
      "until-debug MAINMENU: menu\n"
      "click 320 340\n"
      "until-debug OPTIONS: ready\n"
      "key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\nkey LEFT\n"
      "until-debug OPTIONS: Computer: Easy\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: menu\n"
      "click 320 220\n"
      "until-debug ACTION: ready\n"
      "key-down D\nkey-down SPACE\n"
      "until-debug ACTION: goal by side 0, 1-0\n"
      "key-up SPACE\nkey-up D\n"
      "key-down LEFT\nkey-down RETURN\n"
      "until-debug ACTION: goal by side 1, 1-1\n"
      "key-up RETURN\nkey-up LEFT\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: menu\n"
      "click 320 420\n");
  run.Env("VELMOR_TIME_SCALE=4");
  gametest::GameOutcome end = run.Run();
  ASSERT_EQ(end.exitCode, 0) << end.notes;
  std::string missing;
  EXPECT_TRUE(gametest::NotesInOrder(end.notes, {"MAINMENU: request 12", "ACTION: match two players", "ACTION: goal by side 0, 1-0",
                                                 "ACTION: goal by side 1, 1-1", "ACTION: result 1-1 completed=0",
                                                 "MAINMENU: last match 1-1, left early"},
                                     &missing))
      << "missing \"" << missing << "\" in\n"
      << end.notes;
}

TEST(MatchEnding, TheProgramEndsInTheMiddleOfAMatch) {
  // Closing the window ends the game while the match keeps drawing (Delete
  // has its own test, on every screen).
  for (const char* end : {"close"}) {
    SCOPED_TRACE(end);
    GameRun run(std::string("until-debug MAINMENU: menu\n"
                            "click 320 180\n"
                            "until-debug ACTION: kick-off\n") +
                end + "\n");
    run.Env("VELMOR_TIME_SCALE=4");
    gametest::GameOutcome outcome = run.Run();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.notes;
    EXPECT_NE(outcome.notes.find("ACTION: kick-off"), std::string::npos) << outcome.notes;
  }
}

TEST(MatchLength, AMatchOfTheOptionsLengthEndsAtFullTime) {
  // One minute of the platform clock, run twenty times as fast; nobody
  // touches the keys. Full time shows, then the menu has the result.
  GameRun run(
      "until-debug MAINMENU: menu\n"
      "click 320 340\n"
      "until-debug OPTIONS: ready\n"
      "key DOWN\nkey DOWN\nkey DOWN\nkey LEFT\nkey LEFT\n"
      "until-debug OPTIONS: Match length: 1 minute\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: menu\n"
      "click 320 180\n"
      "until-debug ACTION: full time\n"
      "until-debug MAINMENU: last match\n"
      "until-debug MAINMENU: menu\n"
      "click 320 420\n");
  run.Env("VELMOR_TIME_SCALE=20");
  gametest::GameOutcome end = run.Run();
  ASSERT_EQ(end.exitCode, 0) << end.notes;
  std::string missing;
  EXPECT_TRUE(gametest::NotesInOrder(end.notes, {"ACTION: match against the computer, driver soft, scene mode 1, 1 min",
                                                 "ACTION: kick-off", "ACTION: full time", "completed=1",
                                                 "played to the end, 1 played"},
                                     &missing))
      << "missing \"" << missing << "\" in\n"
      << end.notes;
  EXPECT_EQ(end.notes.find("ACTION: leaving"), std::string::npos) << end.notes;
}

TEST(MatchAgain, ASecondMatchStartsAsTheFirstDid) {
  // The module stays loaded between matches; nothing of the first (the
  // camera, the score, the bar) may show in the second one's kick-off.
  // The first one runs to a goal at the far end, where the camera follows.
  GameRun run(
      "until-debug MAINMENU: menu\n"
      "click 320 340\n"
      "until-debug OPTIONS: ready\n"
      "key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\nkey LEFT\n"
      "until-debug OPTIONS: Computer: Easy\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: menu\n"
      "click 320 180\n"
      "until-debug ACTION: ready\n"
      "shot first.png\n"
      "key-down RIGHT\nkey-down SPACE\n"
      "until-debug ACTION: goal by side 0, 1-0\n"
      "key-up SPACE\nkey-up RIGHT\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: last match\n"
      "until-debug MAINMENU: menu\n"
      "click 320 180\n"
      "until-debug ACTION: ready\n"
      "shot second.png\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: last match 0-0, left early, 2 played\n"
      "until-debug MAINMENU: menu\n"
      "click 320 420\n");
  run.Env("VELMOR_TIME_SCALE=4");
  gametest::GameOutcome end = run.Run();
  ASSERT_EQ(end.exitCode, 0) << end.notes;
  ReadImage first, second;
  ASSERT_TRUE(ReadPng(run.Frames() + "/first.png", &first));
  ASSERT_TRUE(ReadPng(run.Frames() + "/second.png", &second));
  EXPECT_TRUE(first.rgb == second.rgb) << "the second kick-off looks different";
}

TEST(MatchFallback, ADriverThatCannotStartIsReplacedBySoft) {
  // prim3d here has all 41 exports, so the options offer it, but its
  // RDV_Initialize fails.
  GameRun run(
      "until-debug MAINMENU: menu\n"
      "click 320 340\n"
      "until-debug OPTIONS: ready\n"
      "key RIGHT\nkey RIGHT\n"
      "until-debug OPTIONS: Render driver: prim3d\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: menu\n"
      "click 320 180\n"
      "until-debug ACTION: kick-off\n"
      "key ESCAPE\n"
      "until-debug MAINMENU: menu\n"
      "click 320 420\n");
  run.ReplaceLibrary("prim3d.so", (fs::path(velmor::test::RuntimeDir()) / "failing_driver.so").string());
  run.Env("VELMOR_TIME_SCALE=4");
  gametest::GameOutcome end = run.Run();
  ASSERT_EQ(end.exitCode, 0) << end.notes;
  std::string missing;
  EXPECT_TRUE(gametest::NotesInOrder(end.notes, {"OPTIONS: saved driver=prim3d", "ACTION: driver prim3d not used: it cannot start on the display",
                                                 "ACTION: note on the bar: prim3d is not available: drawing with soft",
                                                 "ACTION: match against the computer, driver soft, scene mode 1",
                                                 "ACTION: kick-off", "ACTION: result 0-0"},
                                     &missing))
      << "missing \"" << missing << "\" in\n"
      << end.notes;
}

INSTANTIATE_TEST_SUITE_P(Drivers, MatchThroughDriver,
                         ::testing::Values(DriverCase{"soft", 0, 1}, DriverCase{"exec3d", 1, 0},
                                           DriverCase{"prim3d", 2, 0}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

}  // namespace
