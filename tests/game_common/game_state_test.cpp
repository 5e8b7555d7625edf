// The shared game record: zero means defaults, the generated rosters, the
// checks that make any block safe to read, and its place in the action block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "game_state.h"

namespace {

// Exercises the GameState record that lies inside an ActionBlock. Most tests start from the zeroed
// block made here, reach the record with GameStateOf, and let PrepareGameState fill or repair it
// before looking at the result. ExpectSoundRoster holds the rules a team must meet, and the tests
// apply it after both first generation and repair. The remaining tests cover the record's place in
// the block, the values derived from the player's choices, and CopyName, which bounds and cleans
// names.
std::unique_ptr<ActionBlock> ZeroBlock() {
  auto block = std::make_unique<ActionBlock>();
  std::memset(block.get(), 0, sizeof *block);
  return block;
}

// The search stops at the field's size, so a field without a terminator gives false instead of
// being read past its end.
bool Terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

void ExpectSoundRoster(const TeamRoster& team) {
  EXPECT_TRUE(Terminated(team.name, sizeof team.name));
  EXPECT_NE(team.name[0], '\0');
  EXPECT_LT(team.colour, kTeamColourCount);
  // A repeated shirt number is stored once, so the set ends up smaller than kRosterSize.
  std::set<int> numbers;
  for (uint32_t i = 0; i < kRosterSize; ++i) {
    const RosterPlayer& p = team.players[i];
    EXPECT_TRUE(Terminated(p.name, sizeof p.name));
    EXPECT_GE(std::strlen(p.name), 5u) << p.name;
    EXPECT_GE(p.number, 1);
    EXPECT_LE(p.number, 99);
    numbers.insert(p.number);
    EXPECT_GE(p.speed, 1);
    EXPECT_LE(p.speed, 10);
    EXPECT_GE(p.skill, 1);
    EXPECT_LE(p.skill, 10);
    // The slot decides the position: 0 is the keeper, 1 to 3 are defenders and the rest are
    // forwards.
    EXPECT_EQ(p.position, i == 0 ? kKeeper : (i <= 3 ? kDefender : kForward)) << i;
  }
  EXPECT_EQ(numbers.size(), kRosterSize) << "shirt numbers are unique within a team";
  EXPECT_EQ(team.players[0].number, 1) << "the keeper wears 1";
}

TEST(GameState, AllZeroRecordMeansDefaults) {
  auto block = ZeroBlock();
  GameState* state = GameStateOf(block.get());
  // Readers that do not prepare the record still see the defaults.
  EXPECT_STREQ(DriverLibraryName(state->driver), "soft");
  // The automatic scene mode resolves to 1 here because a zero driver is the software one; the
  // hardware drivers give 0.
  EXPECT_EQ(EffectiveSceneMode(state->driver, state->sceneMode), 1);
  EXPECT_EQ(state->matchKind, kMatchVsComputer);
  EXPECT_EQ(MatchMinutes(state), kDefaultMatchMinutes);
  EXPECT_STREQ(PlayerName(state, 0), "Player 1");
  EXPECT_STREQ(PlayerName(state, 1), "Player 2");

  PrepareGameState(state);
  EXPECT_EQ(state->version, kGameStateVersion);
  EXPECT_EQ(state->driver, kDriverSoft);
  EXPECT_EQ(state->sceneMode, kSceneAuto);
  // The stored length stays 0 after preparation. MatchMinutes turns it into the default on
  // reading, so code that needs a length must not use the field directly.
  EXPECT_EQ(state->matchMinutes, 0u);
  EXPECT_EQ(state->lastMatch.played, 0u);
  ExpectSoundRoster(state->teams[0]);
  ExpectSoundRoster(state->teams[1]);
  EXPECT_STRNE(state->teams[0].name, state->teams[1].name);
  EXPECT_NE(state->teams[0].colour, state->teams[1].colour);
}

TEST(GameState, RostersAreGeneratedFromTheirSeed) {
  auto a = ZeroBlock(), b = ZeroBlock();
  PrepareGameState(GameStateOf(a.get()));
  PrepareGameState(GameStateOf(b.get()));
  // The comparison is of raw bytes, padding included, which works because both blocks were zeroed
  // before they were prepared.
  EXPECT_EQ(std::memcmp(GameStateOf(a.get())->teams, GameStateOf(b.get())->teams, sizeof(GameState::teams)), 0)
      << "every run starts with the same teams";

  GameState* state = GameStateOf(a.get());
  // Kept so that the last step can return to the starting teams after many other seeds have been
  // used.
  uint32_t first = state->rosterSeed;
  GenerateRosters(state, 12345);
  EXPECT_EQ(state->rosterSeed, 12345u);
  ExpectSoundRoster(state->teams[0]);
  ExpectSoundRoster(state->teams[1]);
  EXPECT_NE(std::memcmp(state->teams, GameStateOf(b.get())->teams, sizeof(GameState::teams)), 0);

  // Many seeds: the generator always gives two distinct, sound teams.
  for (uint32_t seed = 1; seed < 200; ++seed) {
    // The seeds run from 7919 to 199 * 7919 = 1575881. A failure below prints the loop counter, so
    // multiply it by 7919 to get the seed that was used.
    GenerateRosters(state, seed * 7919u);
    ExpectSoundRoster(state->teams[0]);
    ExpectSoundRoster(state->teams[1]);
    ASSERT_STRNE(state->teams[0].name, state->teams[1].name) << seed;
    ASSERT_NE(state->teams[0].colour, state->teams[1].colour) << seed;
  }
  GenerateRosters(state, first);
  // Equal bytes here show that a roster depends on its seed alone and that nothing of the longer
  // names or other values generated before is left in the fields.
  EXPECT_EQ(std::memcmp(state->teams, GameStateOf(b.get())->teams, sizeof(GameState::teams)), 0);
}

TEST(GameState, PrepareKeepsChoicesAndEditedRosters) {
  auto block = ZeroBlock();
  GameState* state = GameStateOf(block.get());
  PrepareGameState(state);
  state->driver = kDriverPrim3d;
  state->sceneMode = kSceneImmediate;
  state->matchKind = kMatchNetGuest;
  state->matchMinutes = 1;
  state->difficulty = kDifficultyHard;
  CopyName(state->playerNames[0], kNameSize, "Ada");
  CopyName(state->teams[1].players[3].name, kNameSize, "K. Renamed");
  state->lastMatch.score[0] = 4;
  // A copy of all the bytes, so that a change to any field shows, including ones this test never
  // sets.
  GameState before;
  std::memcpy(&before, state, sizeof before);
  PrepareGameState(state);
  EXPECT_EQ(std::memcmp(&before, state, sizeof before), 0) << "a sound record is left exactly as it was";
  EXPECT_STREQ(PlayerName(state, 0), "Ada");
}

TEST(GameState, PrepareMakesAnyBlockSafeToRead) {
  auto block = ZeroBlock();
  GameState* state = GameStateOf(block.get());
  // 0xA7 is not zero, so each terminator found afterwards was written by PrepareGameState. The
  // version is garbage too, which leads to fresh rosters rather than repair.
  std::memset(state, 0xA7, sizeof *state);  // garbage everywhere, no terminator anywhere
  PrepareGameState(state);
  EXPECT_EQ(state->driver, kDriverSoft);
  EXPECT_EQ(state->sceneMode, kSceneAuto);
  EXPECT_EQ(state->matchKind, kMatchVsComputer);
  EXPECT_EQ(state->matchMinutes, 0u);
  EXPECT_EQ(state->difficulty, kDifficultyNormal);
  EXPECT_TRUE(Terminated(state->playerNames[0], kNameSize));
  EXPECT_TRUE(Terminated(state->playerNames[1], kNameSize));
  EXPECT_TRUE(Terminated(state->sessionName, kSessionNameSize));
  // An unknown version: the rosters are generated afresh.
  ExpectSoundRoster(state->teams[0]);
  ExpectSoundRoster(state->teams[1]);

  // A record of this version with broken roster fields is repaired in place.
  state->teams[0].colour = 200;
  // The call above has set the current version, so the next one takes the repair path. Each value
  // here is out of range: numbers start at 1 and 9 lies beyond kForward.
  state->teams[0].players[2].number = 0;
  state->teams[0].players[2].position = 9;
  std::memset(state->teams[1].players[5].name, 'x', kNameSize);
  PrepareGameState(state);
  EXPECT_EQ(state->teams[0].colour, kColourWhite);
  EXPECT_GE(state->teams[0].players[2].number, 1);
  EXPECT_LE(state->teams[0].players[2].position, kForward);
  EXPECT_TRUE(Terminated(state->teams[1].players[5].name, kNameSize));
}

TEST(GameState, LiesInTheModuleOwnedBytesOfTheActionBlock) {
  auto block = ZeroBlock();
  // Non-zero values around the record, so that clearing them would show as well as overwriting
  // them.
  for (int i = 0; i < 16; ++i) block->actionStartValues[i] = 100 + i;
  block->MusicEnabled = 1;
  block->actionType = 12;
  for (int i = 0; i < 4; ++i) block->optionsValues[i] = 3073 + i;
  // Taken before GameStateOf is called, so the comparison also covers anything that call might
  // write.
  auto before = std::make_unique<ActionBlock>();
  std::memcpy(before.get(), block.get(), sizeof *block);

  GameState* state = GameStateOf(block.get());
  std::memset(state, 0xFF, sizeof *state);
  auto* bytes = reinterpret_cast<const uint8_t*>(block.get());
  auto* old = reinterpret_cast<const uint8_t*>(before.get());
  for (size_t i = 0; i < sizeof(ActionBlock); ++i) {
    // The range is half-open: the byte at kGameStateOffset + sizeof(GameState) is already outside
    // the record and must keep its value.
    bool inRecord = i >= kGameStateOffset && i < kGameStateOffset + sizeof(GameState);
    if (!inRecord) {
      ASSERT_EQ(bytes[i], old[i]) << "byte " << i << " of the action block changed";
    }
  }
  // The record is reached by casting an address inside the block, so the offset has to suit its
  // alignment.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(state) % alignof(GameState), 0u);

  // Through a module context the record is the same bytes of its action block.
  alignas(ModuleContext) static unsigned char raw[sizeof(ModuleContext)];
  // Aligned static storage stands in for a context, and no constructor runs. That is enough
  // because only addresses are compared.
  auto* context = reinterpret_cast<ModuleContext*>(raw);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GameStateOf(context)),
            reinterpret_cast<uint8_t*>(&context->action) + kGameStateOffset);
}

TEST(GameState, SceneModeAndLengthFollowTheChoices) {
  struct Case {
    uint32_t driver, scene;
    int32_t mode;
  };
  // Only the software driver follows the scene choice; the other two give 0 even when coverage is
  // asked for. The unknown driver 99 is treated as software and gives 1.
  const Case cases[] = {
      {kDriverSoft, kSceneAuto, 1},       {kDriverSoft, kSceneImmediate, 0},   {kDriverSoft, kSceneCoverage, 1},
      {kDriverExec3d, kSceneAuto, 0},     {kDriverExec3d, kSceneCoverage, 0},  {kDriverPrim3d, kSceneAuto, 0},
      {kDriverPrim3d, kSceneImmediate, 0}, {99, kSceneAuto, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EffectiveSceneMode(c.driver, c.scene), c.mode) << "driver " << c.driver << " scene " << c.scene;
  GameState state{};
  // 0 and 0xFFFFFFFF lie just outside the range at either end of the type and must give the
  // default, not be clamped to the nearest allowed length.
  for (uint32_t minutes : {0u, 1u, 10u, 11u, 0xFFFFFFFFu}) {
    state.matchMinutes = minutes;
    EXPECT_EQ(MatchMinutes(&state), minutes >= 1 && minutes <= kMaxMatchMinutes ? minutes : kDefaultMatchMinutes);
  }
  EXPECT_STREQ(DriverLibraryName(kDriverExec3d), "exec3d");
  EXPECT_STREQ(DriverLibraryName(kDriverPrim3d), "prim3d");
  EXPECT_STREQ(DriverLibraryName(42), "soft");
}

TEST(GameState, CopyNameBoundsAndCleansTypedText) {
  struct Case {
    const char* text;
    size_t size;
    const char* kept;
  };
  // A field of 16 holds 15 characters and the terminator, so the sixteenth is dropped. Each
  // control or non-ASCII byte becomes one '?', which keeps the length: the tab, 0x01 and 0xFF give
  // three. A null text acts as an empty one, and a field of 1 has room for the terminator only.
  const Case cases[] = {
      {"Ada", 16, "Ada"},
      {"exactly15chars!", 16, "exactly15chars!"},
      {"sixteen chars!!!", 16, "sixteen chars!!"},
      {"tab\there\x01\xff", 16, "tab?here??"},
      {"", 16, ""},
      {nullptr, 16, ""},
      {"abc", 1, ""},
  };
  for (const Case& c : cases) {
    char field[16];
    // The filler makes it visible which bytes CopyName wrote and which it left.
    std::memset(field, 'Z', sizeof field);
    size_t n = CopyName(field, c.size, c.text);
    EXPECT_STREQ(field, c.kept) << (c.text ? c.text : "(null)");
    EXPECT_EQ(n, std::strlen(c.kept));
    // Clearing up to the end matters because records are compared byte by byte: remains of an
    // older, longer name would make equal names differ.
    for (size_t i = n; i < c.size; ++i) EXPECT_EQ(field[i], '\0') << "the rest of the field is cleared";
    // With a size of 16 there is no byte after the field inside the array to look at.
    if (c.size < sizeof field) {
      EXPECT_EQ(field[c.size], 'Z') << "nothing written past the field";
    }
  }
}

}  // namespace
