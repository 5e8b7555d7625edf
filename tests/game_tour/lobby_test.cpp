// The network lobby between two shells on loopback, each played by its own
// input script: the host types its name and hosts, the guest finds the game
// and joins, both say hello, the host starts the match and both go on to it.
#include <gtest/gtest.h>

#include <chrono>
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

TEST(Lobby, TwoShellsMeetAndStartAMatch) {
  const int port = gametest::FreeLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string network = "VELMOR_DPLAY_PORT=" + std::to_string(port);
  GameRun host(std::string(kToTheLobby) + NameIs("host") +
               "click 174 208\n"  // Host a game
               "until-debug GENMNGR: Hosting \"host's game\"\n"
               "until-debug GENMNGR: guest joined\n"
               "click 174 422\n"  // Start match
               "until-debug GENMNGR: request 12\n"
               "close\n");
  GameRun guest(std::string(kToTheLobby) + NameIs("guest") +
                "click 466 208\n"  // Find games
                "until-debug GENMNGR: 1 game found\n"
                "click 536 255\n"  // Join
                "until-debug GENMNGR: Joined \"host's game\"\n"
                "until-debug GENMNGR: host starts the match.\n"
                "until-debug GENMNGR: request 12\n"
                "close\n");
  for (GameRun* run : {&host, &guest}) run->Env(network).Env("VELMOR_TIME_SCALE=2");
  ASSERT_TRUE(host.Start());
  // The guest looks for the game once there is one to find.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (host.NotesSoFar().find("GENMNGR: Hosting") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(host.NotesSoFar().find("GENMNGR: Hosting"), std::string::npos) << "the host never hosted a game";
  ASSERT_TRUE(guest.Start());
  gametest::GameOutcome guestEnd = guest.Wait();
  gametest::GameOutcome hostEnd = host.Wait();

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

}  // namespace
