// The sample game's own record of what its modules hand each other across
// module switches: the settings OPTIONS makes, the kind of match the menus
// start, the player names typed in the lobby, the two teams' rosters, and
// the result the match leaves behind.
//
// It lives in the module-owned bytes of the action block, which the shell
// keeps for the whole process, zeroes at start-up and never reads. Every
// module reaches it through its first StateEntry argument (ModuleContext);
// ACTION receives the action block itself. The record holds no address, so
// its layout is the same on every build.
//
// An all-zero record is a valid one: every field's zero means the default
// (the software driver, the automatic scene mode, a match against the
// computer, default names). PrepareGameState fills in the generated rosters
// the first time a module asks for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/module_context.h"

// Which render driver the match draws through.
enum DriverChoice : uint32_t {
  kDriverSoft = 0,    // software rasterizer (the default)
  kDriverExec3d = 1,  // Direct3D execute buffers
  kDriverPrim3d = 2,  // Direct3D DrawPrimitive
  kDriverChoiceCount = 3,
};

// The scene mode the match asks the driver for.
enum SceneChoice : uint32_t {
  kSceneAuto = 0,       // coverage mode (1) where the driver has it, else 0
  kSceneImmediate = 1,  // scene mode 0: every polygon drawn at once
  kSceneCoverage = 2,   // scene mode 1: front to back with span coverage (soft only)
  kSceneChoiceCount = 3,
};

enum MatchKind : uint32_t {
  kMatchVsComputer = 0,  // one player at the keyboard against the computer
  kMatchTwoLocal = 1,    // two players sharing the keyboard
  kMatchNetHost = 2,     // this copy hosted the session: it plays side 0
  kMatchNetGuest = 3,    // this copy joined the session: it plays side 1
  kMatchKindCount = 4,
};

enum Difficulty : uint32_t {
  kDifficultyNormal = 0,
  kDifficultyEasy = 1,
  kDifficultyHard = 2,
  kDifficultyCount = 3,
};

// Text fields are zero-terminated within their size; an empty one means the
// default text.
enum : uint32_t {
  kNameSize = 16,          // player and team names, terminator included
  kSessionNameSize = 32,   // the network session's name
  kRosterSize = 8,         // players per team
  kSides = 2,              // side 0 plays left to right
  kMatchOwnedSize = 1024,  // bytes the match module keeps for itself
};

// The defaults an all-zero record stands for.
inline constexpr uint32_t kDefaultMatchMinutes = 3;
inline constexpr uint32_t kMaxMatchMinutes = 10;

struct RosterPlayer {
  char name[kNameSize];
  uint8_t number;    // shirt number, 1 to 99, unique within the team
  uint8_t position;  // RosterPosition
  uint8_t speed;     // 1 to 10
  uint8_t skill;     // 1 to 10
};

enum RosterPosition : uint8_t { kKeeper = 0, kDefender = 1, kForward = 2 };

// Shirt colours a team can wear (TeamRoster.colour); TeamColourRgb gives
// their colour.
enum TeamColour : uint8_t {
  kColourRed = 0,
  kColourBlue = 1,
  kColourGreen = 2,
  kColourGold = 3,
  kColourWhite = 4,
  kColourPurple = 5,
  kTeamColourCount = 6,
};

struct TeamRoster {
  char name[kNameSize];
  uint8_t colour;  // TeamColour: index into the game palette's team colours
  uint8_t reserved[3];
  RosterPlayer players[kRosterSize];  // players[0] is the keeper
};

// What the match writes when it ends, for the menus to show.
struct MatchResult {
  uint32_t played;  // number of matches finished in this process
  uint32_t kind;    // MatchKind of the last one
  int32_t score[kSides];
  uint32_t completed;  // 1: played to the end; 0: left early (Escape)
};

struct GameState {
  // 0 until PrepareGameState ran; then kGameStateVersion.
  uint32_t version;

  // --- Settings: OPTIONS and the menus write them, ACTION reads them. ---
  uint32_t driver;        // DriverChoice
  uint32_t sceneMode;     // SceneChoice
  uint32_t matchKind;     // MatchKind of the match about to start
  uint32_t matchMinutes;  // 0: kDefaultMatchMinutes; at most kMaxMatchMinutes
  uint32_t difficulty;    // Difficulty of the computer side
  char playerNames[kSides][kNameSize];  // empty: "Player 1", "Player 2"

  // --- The network session the lobby opened (network matches only). ---
  // The connection stays open through the switch to ACTION; the shell
  // closes it before the main menu is entered again.
  char sessionName[kSessionNameSize];
  uint32_t localPlayer;   // DPID the lobby created and set as local player
  uint32_t playerCount;   // players listed when the match was started

  // --- The rosters: generated once, shown and edited by the roster screen. ---
  uint32_t rosterSeed;  // the seed the rosters were generated from
  TeamRoster teams[kSides];

  // --- The match module's part: ACTION writes it, the menus only read
  // lastMatch. matchOwned belongs to ACTION alone. ---
  MatchResult lastMatch;
  uint8_t matchOwned[kMatchOwnedSize];
};

inline constexpr uint32_t kGameStateVersion = 1;

// Where the record lies inside the action block: in the module-owned run
// after MusicEnabled, at a 4-byte boundary.
inline constexpr size_t kGameStateOffset = 516;

static_assert(sizeof(RosterPlayer) == 20, "RosterPlayer size");
static_assert(sizeof(TeamRoster) == 180, "TeamRoster size");
static_assert(sizeof(MatchResult) == 20, "MatchResult size");
static_assert(offsetof(GameState, playerNames) == 24, "GameState.playerNames");
static_assert(offsetof(GameState, sessionName) == 56, "GameState.sessionName");
static_assert(offsetof(GameState, rosterSeed) == 96, "GameState.rosterSeed");
static_assert(offsetof(GameState, teams) == 100, "GameState.teams");
static_assert(offsetof(GameState, lastMatch) == 460, "GameState.lastMatch");
static_assert(offsetof(GameState, matchOwned) == 480, "GameState.matchOwned");
static_assert(sizeof(GameState) == 1504, "GameState size");
static_assert(alignof(GameState) <= 4, "GameState needs no more than the action block's alignment");
static_assert(kGameStateOffset % alignof(GameState) == 0, "GameState offset aligned");
static_assert(kGameStateOffset >= offsetof(ActionBlock, MusicEnabled) + 1 &&
                  kGameStateOffset + sizeof(GameState) <= offsetof(ActionBlock, actionType),
              "GameState lies in the module-owned bytes between MusicEnabled and actionType");

// The record inside an action block (ACTION's StateEntry argument) or a
// module context (every other module's first argument).
inline GameState* GameStateOf(ActionBlock* block) {
  return reinterpret_cast<GameState*>(reinterpret_cast<uint8_t*>(block) + kGameStateOffset);
}
inline GameState* GameStateOf(ModuleContext* context) { return GameStateOf(&context->action); }

// Fills what an all-zero record leaves to be generated (the rosters, from a
// fixed seed) and brings out-of-range settings back to their defaults, so a
// reader can trust every field. Idempotent; keeps every valid choice.
void PrepareGameState(GameState* state);

// Replaces both rosters with ones generated from seed (the same seed gives
// the same teams).
void GenerateRosters(GameState* state, uint32_t seed);

// A team colour as 0x00RRGGBB (an unknown one is white).
uint32_t TeamColourRgb(uint8_t colour);

// The bare library name of a driver choice ("soft", "exec3d", "prim3d"),
// for LoadLibraryA. An unknown choice names the software driver.
const char* DriverLibraryName(uint32_t driver);

// The scene mode to pass to RDV_BeginScene for these choices: automatic is
// coverage mode where the driver has it; the Direct3D drivers only have 0.
int32_t EffectiveSceneMode(uint32_t driver, uint32_t sceneChoice);

// The match length in minutes (the default for 0).
uint32_t MatchMinutes(const GameState* state);

// A side's player name, or its default text when none was typed.
const char* PlayerName(const GameState* state, uint32_t side);

// Copies text into a fixed name field of size bytes: at most size - 1
// characters, always terminated, printable ASCII only (anything else becomes
// '?'). Returns the number of characters kept.
size_t CopyName(char* field, size_t size, const char* text);
