// Delete ends the game at once on every screen of the sample game, as the
// shell does for its own window: the screens and the match hold the
// keyboard, so they must hand the key on.
#include <gtest/gtest.h>

#include <string>

#include "game_run.h"

namespace {

using gametest::GameRun;

TEST(DeleteKey, EndsTheGameOnEveryScreen) {
  struct Case {
    const char* screen;
    const char* reach;  // the script up to the screen being drawn
  } cases[] = {
      {"title", "until-debug MAINMENU: menu\n"},
      {"options", "until-debug MAINMENU: menu\nclick 320 340\nuntil-debug OPTIONS: ready\n"},
      {"rosters", "until-debug MAINMENU: menu\nclick 320 300\nuntil-debug GENMNGR: rosters ready\n"},
      {"lobby", "until-debug MAINMENU: menu\nclick 320 260\nuntil-debug GENMNGR: lobby ready\n"},
      {"match", "until-debug MAINMENU: menu\nclick 320 180\nuntil-debug ACTION: kick-off\n"},
      {"credits", "until-debug MAINMENU: menu\nclick 320 380\nuntil-debug VELMORU: shown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    GameRun run(std::string(c.reach) + "key DELETE\n");
    run.Env("VELMOR_TIME_SCALE=4");
    gametest::GameOutcome end = run.Run();
    EXPECT_EQ(end.exitCode, 0) << end.notes;
    EXPECT_EQ(end.notes.find("input replay:"), std::string::npos) << "the script ran to its end:\n" << end.notes;
  }
}

}  // namespace
