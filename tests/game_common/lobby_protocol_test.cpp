// The lobby's messages: what one side writes the other reads back, and
// nothing that is not a whole, sound message is taken from the network.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lobby_protocol.h"

namespace {

// Tests the lobby messages by encoding them and decoding the bytes again, intact or damaged. A
// message starts with 'L' and its kind; a team then has its side at byte 2 and the roster from
// byte 3, which is where the tests aim their changes. Numbers out of range and wrong lengths cause
// a refusal, while bad text in names is repaired and the message accepted. Encode reserves the
// largest payload first and then shrinks to the length the encoder returns.
std::vector<uint8_t> Encode(const LobbyMessage& m) {
  std::vector<uint8_t> out(kLobbyMaxPayload);
  out.resize(EncodeLobbyMessage(m, out.data()));
  return out;
}

// Preparing a zeroed state generates its rosters, which gives a team the decoder has to accept.
TeamRoster SomeTeam() {
  GameState state{};
  PrepareGameState(&state);
  return state.teams[1];
}

TEST(LobbyProtocol, EveryKindReadsBackAsWritten) {
  LobbyMessage hello;
  hello.kind = kLobbyHello;
  CopyName(hello.name, kNameSize, "Ada");
  LobbyMessage team;
  team.kind = kLobbyTeam;
  team.side = 1;
  team.team = SomeTeam();
  LobbyMessage start;
  start.kind = kLobbyStart;
  start.minutes = 4;
  for (const LobbyMessage& m : {hello, team, start}) {
    std::vector<uint8_t> bytes = Encode(m);
    ASSERT_LE(bytes.size(), kLobbyMaxPayload);
    LobbyMessage back;
    ASSERT_TRUE(DecodeLobbyMessage(bytes.data(), bytes.size(), &back)) << int(m.kind);
    EXPECT_EQ(back.kind, m.kind);
    EXPECT_STREQ(back.name, m.name);
    EXPECT_EQ(back.side, m.side);
    // Compared for each kind, so parts a message does not carry, such as the team of a hello, must
    // read back as a fresh LobbyMessage has them.
    EXPECT_EQ(std::memcmp(&back.team, &m.team, sizeof m.team), 0);
    EXPECT_EQ(back.minutes, m.minutes);
  }
}

TEST(LobbyProtocol, RefusesWhatIsNotASoundMessage) {
  LobbyMessage team;
  team.kind = kLobbyTeam;
  team.team = SomeTeam();
  const std::vector<uint8_t> good = Encode(team);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {'L'}},
      {"another magic", {'X', kLobbyStart, 3}},
      {"an unknown kind", {'L', 9, 3}},
      {"a start too long", {'L', kLobbyStart, 3, 0}},
      {"a start of no minutes", {'L', kLobbyStart, 0}},
      {"a start of too many minutes", {'L', kLobbyStart, 11}},
      {"a hello cut short", {'L', kLobbyHello, 'A', 'd', 'a', 0}},
  };
  // Each case differs from the accepted message in one byte, so a refusal can come only from that
  // value.
  auto changed = [&](const char* what, size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    cases.push_back({what, b});
  };
  changed("a third side", 2, 2);
  changed("an unknown colour", 3 + offsetof(TeamRoster, colour), kTeamColourCount);
  changed("shirt number 0", 3 + offsetof(TeamRoster, players) + offsetof(RosterPlayer, number), 0);
  changed("shirt number 100", 3 + offsetof(TeamRoster, players) + offsetof(RosterPlayer, number), 100);
  changed("an unknown position", 3 + offsetof(TeamRoster, players) + offsetof(RosterPlayer, position), 3);
  changed("skill 11", 3 + offsetof(TeamRoster, players) + offsetof(RosterPlayer, skill), 11);
  // The length must match exactly: one byte more is refused just as one byte less is.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  cases.push_back({"a team with a byte more", longer});
  cases.push_back({"a team cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});

  for (const Case& c : cases) {
    LobbyMessage out;
    // A marker no start message could deliver, since 11 minutes is already refused.
    out.minutes = 77;
    EXPECT_FALSE(DecodeLobbyMessage(c.bytes.data(), c.bytes.size(), &out)) << c.what;
    EXPECT_EQ(out.minutes, 77) << c.what << ": a refused message leaves the output alone";
  }
  // The output is null too, so the refusal must come before either pointer is used.
  EXPECT_FALSE(DecodeLobbyMessage(nullptr, 3, nullptr));
}

TEST(LobbyProtocol, NamesFromTheNetworkAreTerminatedAndClean) {
  // A hello whose name fills the field with no terminator, with bytes no
  // name holds.
  std::vector<uint8_t> hello = {'L', kLobbyHello};
  // All kNameSize bytes are filled, so the last one has to give way to the terminator: 15
  // characters remain, with the control byte at index 3 turned into '?'.
  for (size_t i = 0; i < kNameSize; ++i) hello.push_back(i == 3 ? 0x07 : 'x');
  LobbyMessage m;
  ASSERT_TRUE(DecodeLobbyMessage(hello.data(), hello.size(), &m));
  EXPECT_STREQ(m.name, "xxx?xxxxxxxxxxx");

  LobbyMessage team;
  team.kind = kLobbyTeam;
  team.team = SomeTeam();
  std::vector<uint8_t> bytes = Encode(team);
  // Both names lose their terminators, yet the roster is still accepted.
  std::memset(bytes.data() + 3 + offsetof(TeamRoster, name), 0xFF, kNameSize);
  std::memset(bytes.data() + 3 + offsetof(TeamRoster, players) + offsetof(RosterPlayer, name), 'y', kNameSize);
  ASSERT_TRUE(DecodeLobbyMessage(bytes.data(), bytes.size(), &m));
  EXPECT_EQ(std::strlen(m.team.name), kNameSize - 1);
  EXPECT_STREQ(m.team.players[0].name, "yyyyyyyyyyyyyyy");
}

}  // namespace
