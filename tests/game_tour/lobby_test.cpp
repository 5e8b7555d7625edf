// The network game between two shells on loopback, each played by its own
// input script: the host types its name and hosts, the guest finds the game
// and joins, both say hello, the host starts the match and both go on to it;
// then a short match, which both must end with the same score.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "game_run.h"

namespace {

using gametest::GameRun;

// The buttons of the lobby screen, as the scripts press them.
const char kToTheLobby[] =
    "until-debug MAINMENU: menu\n"
    "click 320 260\n"
    "until-debug GENMNGR: lobby ready\n";

std::string NameIs(const std::string& name) {
  return "click 310 120\n"
         "until-debug GENMNGR: Type your name\n"
         "key BACK\nkey BACK\nkey BACK\nkey BACK\nkey BACK\nkey BACK\nkey BACK\nkey BACK\n"
         "type " + name + "\n"
         "key RETURN\n"
         "until-debug GENMNGR: Your name is " + name + ".\n";
}

// The host hosts and starts the match once the guest has joined; the guest
// finds the game and joins. Each script goes on with its own ending.
const char kHostsAndStarts[] =
    "click 174 208\n"  // Host a game
    "until-debug GENMNGR: Hosting \"host's game\"\n"
    "until-debug GENMNGR: guest joined\n"
    "click 174 422\n"  // Start match
    "until-debug GENMNGR: request 12\n";
const char kJoins[] =
    "click 466 208\n"  // Find games
    "until-debug GENMNGR: 1 game found\n"
    "click 536 255\n"  // Join
    "until-debug GENMNGR: Joined \"host's game\"\n"
    "until-debug GENMNGR: host starts the match.\n"
    "until-debug GENMNGR: request 12\n";

struct Ends {
  gametest::GameOutcome host, guest;
};

// Plays both scripts on one loopback port; the guest starts once the host
// is hosting, so that there is a game to find.
Ends PlayPair(const std::string& hostScript, const std::string& guestScript, const std::string& extraEnv = "") {
  Ends ends;
  const int port = gametest::FreeLoopbackPort();
  EXPECT_NE(port, 0);
  const std::string network = "VELMOR_DPLAY_PORT=" + std::to_string(port);
  GameRun host(hostScript), guest(guestScript);
  for (GameRun* run : {&host, &guest}) {
    run->Env(network).Env("VELMOR_TIME_SCALE=2");
    if (!extraEnv.empty()) run->Env(extraEnv);
  }
  if (!host.Start()) return ends;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (host.NotesSoFar().find("GENMNGR: Hosting") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (host.NotesSoFar().find("GENMNGR: Hosting") == std::string::npos) {
    ADD_FAILURE() << "the host never hosted a game:\n" << host.NotesSoFar();
    return ends;  // the runs stop the shells they started
  }
  if (guest.Start()) ends.guest = guest.Wait();
  ends.host = host.Wait();
  return ends;
}

// The score in the match's last note ("ACTION: result 1-0 ..."), or "".
std::string ResultOf(const std::string& notes) {
  const std::string mark = "ACTION: result ";
  size_t at = notes.rfind(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  return notes.substr(at, notes.find(' ', at) - at);
}

TEST(Lobby, TwoShellsMeetAndStartAMatch) {
  Ends ends = PlayPair(std::string(kToTheLobby) + NameIs("host") + kHostsAndStarts + "close\n",
                       std::string(kToTheLobby) + NameIs("guest") + kJoins + "close\n");
  const gametest::GameOutcome& hostEnd = ends.host;
  const gametest::GameOutcome& guestEnd = ends.guest;

  std::string missing;
  EXPECT_EQ(hostEnd.exitCode, 0) << hostEnd.notes;
  EXPECT_TRUE(gametest::NotesInOrder(hostEnd.notes,
                                     {"Hosting \"host's game\": waiting for a player to join.",
                                      "guest joined: start the match when you are ready.",
                                      "Starting the match against guest.", "GENMNGR: request 12"},
                                     &missing))
      << "host: missing \"" << missing << "\" in\n"
      << hostEnd.notes;
  EXPECT_EQ(guestEnd.exitCode, 0) << guestEnd.notes;
  EXPECT_TRUE(gametest::NotesInOrder(guestEnd.notes,
                                     {"1 game found: pick one and join.", "Joined \"host's game\": waiting for the host",
                                      "In host's game: waiting for the start.", "host starts the match.",
                                      "GENMNGR: request 12"},
                                     &missing))
      << "guest: missing \"" << missing << "\" in\n"
      << guestEnd.notes;
  EXPECT_EQ(guestEnd.notes.find("ignored a payload"), std::string::npos) << guestEnd.notes;
}

// The match over a clean connection, and over one that loses, repeats,
// damages and delays DirectPlay messages (the transport resends and puts
// them back in order; the match must not notice beyond the delay).
class NetworkMatchOver : public ::testing::TestWithParam<const char*> {};

TEST_P(NetworkMatchOver, TwoShellsPlayAMatchAndEndWithTheSameScore) {
  // The host makes the keepers easy, then runs and shoots from the kick-off
  // (its keys go down before play starts); then the guest, whose side kicks
  // off next, does the same from its end (its keys reach the host's match
  // only through the network); the host leaves once both goals are in.
  const std::string hostScript =
      "until-debug MAINMENU: menu\n"
      "click 320 340\n"
      "until-debug OPTIONS: ready\n"
      "key DOWN\nkey DOWN\nkey DOWN\nkey DOWN\nkey LEFT\n"
      "until-debug OPTIONS: Computer: Easy\n"
      "key ESCAPE\n" +
      std::string(kToTheLobby) + NameIs("host") + kHostsAndStarts +
      "until-debug ACTION: ready\n"
      "key-down RIGHT\nkey-down SPACE\n"
      "until-debug ACTION: goal by side 0, 1-0\n"
      "key-up SPACE\nkey-up RIGHT\n"
      "until-debug ACTION: goal by side 1, 1-1\n"
      "key ESCAPE\n"
      "until-debug ACTION: result\n"
      "until-debug MAINMENU: menu\n"
      "close\n";
  const std::string guestScript = std::string(kToTheLobby) + NameIs("guest") + kJoins +
                                  "until-debug ACTION: goal by side 0, 1-0\n"
                                  "key-down LEFT\nkey-down SPACE\n"
                                  "until-debug ACTION: goal by side 1, 1-1\n"
                                  "key-up SPACE\nkey-up LEFT\n"
                                  "until-debug ACTION: result\n"
                                  "until-debug MAINMENU: menu\n"
                                  "close\n";
  Ends ends = PlayPair(hostScript, guestScript, GetParam());
  EXPECT_EQ(ends.host.exitCode, 0) << ends.host.notes;
  EXPECT_EQ(ends.guest.exitCode, 0) << ends.guest.notes;
  std::string missing;
  for (const gametest::GameOutcome* end : {&ends.host, &ends.guest}) {
    EXPECT_TRUE(gametest::NotesInOrder(end->notes, {"ACTION: kick-off", "ACTION: goal by side 0, 1-0",
                                                    "ACTION: goal by side 1, 1-1", "ACTION: match stopped 1-1"},
                                       &missing))
        << "missing \"" << missing << "\" in\n"
        << end->notes;
    EXPECT_EQ(end->notes.find("ACTION: ignored a payload"), std::string::npos) << end->notes;
    EXPECT_EQ(end->notes.find("ACTION: connection lost"), std::string::npos) << end->notes;
  }
  EXPECT_TRUE(gametest::NotesInOrder(ends.host.notes, {"ACTION: match network host", "ACTION: leaving"}, &missing))
      << missing;
  EXPECT_TRUE(gametest::NotesInOrder(ends.guest.notes, {"ACTION: match network guest"}, &missing)) << missing;
  EXPECT_EQ(ResultOf(ends.host.notes), "1-1") << ends.host.notes;
  EXPECT_EQ(ResultOf(ends.guest.notes), ResultOf(ends.host.notes)) << ends.guest.notes;
}

INSTANTIATE_TEST_SUITE_P(Connections, NetworkMatchOver,
                         ::testing::Values("", "VELMOR_DPLAY_FAULTS=drop=0.2,dup=0.05,corrupt=0.05,corruptbytes=2,"
                                               "delay=30,jitter=20,seed=7"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '\0' ? "Clean" : "Lossy");
                         });

// How a network match ends when the guest goes: by Escape the host stops
// the match and both keep the same score; by closing its window the host
// hears nothing more and ends the match on its own.
TEST(NetworkMatch, TheGuestLeavingEndsTheMatchForBoth) {
  struct Case {
    const char* name;
    const char* guestLeaves;   // the guest's script once play has started
    const char* hostNote;      // what the host says
    bool guestResult;          // the guest writes a result too
  } cases[] = {
      {"Escape", "key ESCAPE\nuntil-debug ACTION: result\nuntil-debug MAINMENU: menu\nclose\n", "ACTION: match stopped 0-0",
       true},
      {"the window closed", "close\n", "ACTION: connection lost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hostScript = std::string(kToTheLobby) + NameIs("host") + kHostsAndStarts +
                                   "until-debug ACTION: kick-off\n"
                                   "until-debug ACTION: result\n"
                                   "until-debug MAINMENU: menu\n"
                                   "close\n";
    const std::string guestScript =
        std::string(kToTheLobby) + NameIs("guest") + kJoins + "until-debug ACTION: kick-off\n" + c.guestLeaves;
    Ends ends = PlayPair(hostScript, guestScript);
    EXPECT_EQ(ends.host.exitCode, 0) << ends.host.notes;
    EXPECT_EQ(ends.guest.exitCode, 0) << ends.guest.notes;
    std::string missing;
    EXPECT_TRUE(gametest::NotesInOrder(ends.host.notes, {"ACTION: kick-off", c.hostNote, "ACTION: result 0-0 completed=0",
                                                         "MAINMENU: menu"},
                                       &missing))
        << "host: missing \"" << missing << "\" in\n"
        << ends.host.notes;
    if (c.guestResult) {
      EXPECT_TRUE(gametest::NotesInOrder(ends.guest.notes, {"ACTION: leaving", "ACTION: match stopped 0-0",
                                                            "ACTION: result 0-0 completed=0"},
                                         &missing))
          << "guest: missing \"" << missing << "\" in\n"
          << ends.guest.notes;
      EXPECT_EQ(ends.host.notes.find("connection lost"), std::string::npos) << ends.host.notes;
    }
  }
}

}  // namespace
