// The scripted tour of the sample game through the built shell, modules and
// drivers, headless: it plays tests/game_tour/tour.txt once (the same script
// scripts/run.sh plays without a display) and then looks at what came of
// it: the exit code, the modules' notes in order, the frames it took
// against small golden images, and the menu tune in what the sound device
// played.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game_run.h"
#include "golden.h"
#include "runtime_dir.h"
#include "wav.h"

namespace {

namespace fs = std::filesystem;
using gametest::GameOutcome;
using gametest::GameRun;

const std::string kSource = VELMOR_TOUR_SOURCE_DIR;

bool ActionBuilt() { return fs::exists(fs::path(velmor::test::RuntimeDir()) / "ACTION.so"); }

class Tour : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = std::make_unique<GameRun>(gametest::TourScript(kSource + "/tour.txt", ActionBuilt()));
    // The platform clock four times as fast: every wait and sleep of the
    // script, the intro and the music keep their proportions.
    run_->Env("VELMOR_TIME_SCALE=4");
    outcome_ = run_->Run();
  }
  static void TearDownTestSuite() { run_.reset(); }

  static std::unique_ptr<GameRun> run_;
  static GameOutcome outcome_;
};
std::unique_ptr<GameRun> Tour::run_;
GameOutcome Tour::outcome_;

TEST_F(Tour, EndsByItselfWithExitCodeZero) {
  EXPECT_EQ(outcome_.exitCode, 0) << outcome_.notes;
  EXPECT_EQ(outcome_.notes.find("input replay:"), std::string::npos) << "the script ran to its end:\n" << outcome_.notes;
}

TEST_F(Tour, ReachesEveryScreenInOrder) {
  std::vector<std::string> expected = {
      "MAINMENU: intro",
      "MAINMENU: menu",
      "OPTIONS: driver soft available hardware=0",
      "OPTIONS: ready",
      "OPTIONS: Match length: 1 minute",
      "OPTIONS: Computer: Easy",
      "OPTIONS: saved driver=soft scene=0 music=1 minutes=1",
      "GENMNGR: rosters ready",
      "GENMNGR: lobby ready",
      "GENMNGR: request 2",
  };
  if (ActionBuilt()) {
    // The match ran through the software driver, scored and left its result for the menu.
    for (const char* note : {"MAINMENU: request 12", "ACTION: match against the computer, driver soft, scene mode 1, 1 min",
                             "ACTION: ready", "ACTION: kick-off", "ACTION: goal by side 0, 1-0", "ACTION: leaving",
                             "ACTION: match stopped 1-0", "ACTION: result 1-0 completed=0",
                             "MAINMENU: last match 1-0, left early, 1 played"})
      expected.push_back(note);
  }
  for (const char* note : {"MAINMENU: request 18", "VELMORU: card type=16 mode=2 clips=1", "VELMORU: shown",
                           "VELMORU: done", "MAINMENU: request 1"})
    expected.push_back(note);
  std::string missing;
  EXPECT_TRUE(gametest::NotesInOrder(outcome_.notes, expected, &missing)) << "missing \"" << missing << "\" in:\n"
                                                                          << outcome_.notes;
}

TEST_F(Tour, FramesMatchTheGoldenImages) {
  // The match is compared at its kick-off and after it (the frame of the
  // goal is only looked at: the ball may sit a little differently in the net).
  std::vector<const char*> frames = {"01-title.png", "02-options.png", "03-rosters.png", "04-lobby.png", "08-credits.png"};
  if (ActionBuilt()) {
    frames.push_back("05-match.png");
    frames.push_back("07-after-match.png");
  }
  for (const char* name : frames) {
    SCOPED_TRACE(name);
    gametest::Thumbnail shot, golden;
    ASSERT_TRUE(gametest::ThumbnailOf(run_->Frames() + "/" + name, &shot)) << "the tour did not write it";
    const std::string stored = kSource + "/golden/" + name;
    if (gametest::UpdatingGolden()) {
      fs::create_directories(kSource + "/golden");
      ASSERT_TRUE(gametest::WriteThumbnail(stored, shot));
      continue;
    }
    ASSERT_TRUE(gametest::ReadThumbnail(stored, &golden)) << "no golden image; VELMOR_UPDATE_GOLDEN=1 writes it";
    double share = gametest::DifferingShare(shot, golden);
    EXPECT_LE(share, 0.02) << "of the pixels differ from " << stored;
  }
}

TEST_F(Tour, SoundHoldsTheMenuTune) {
  gametest::Sound recording, tune;
  ASSERT_TRUE(gametest::ReadWav(run_->Sound(), &recording)) << "the sound device's capture";
  const fs::path music = fs::path(velmor::test::RuntimeDir()).parent_path() / "disc/velmor98/data/music/tz98bump3.wav";
  ASSERT_TRUE(gametest::ReadWav(music.string(), &tune));
  ASSERT_EQ(recording.rate, tune.rate);
  double score = 0;
  gametest::FindTune(recording, tune, static_cast<size_t>(tune.rate), &score);
  EXPECT_GE(score, 0.9) << "the first second of the main menu's tune is not in what was played";
}

}  // namespace
