// The shared game record's defaults, checks and roster generator.
#include "game_state.h"

#include <cstdio>
#include <cstring>

namespace {

// The seed the rosters of an all-zero record come from, so that every run
// starts with the same two teams.
constexpr uint32_t kDefaultRosterSeed = 0x5eed1998u;

// Rosters pick from these lists by index, so reordering or resizing one changes the teams a given
// seed produces.
const char* const kTeamNames[] = {
    "Velmor Lynx", "Norrin Foxes", "Ostby Hawks", "Kallby Otters",
    "Brenna Wolves", "Harsk Ravens", "Tallmo Elks", "Sundvik Owls",
};
const char kInitials[] = "ABCDEFGHIJKLMNOPRSTUVW";
const char* const kNameStarts[] = {
    "Berg", "Dahl", "Ek", "Fors", "Hag", "Lind", "Lund", "Norr",
    "Sand", "Strom", "Vall", "Ask", "Hol", "Kvarn", "Moss", "Ryd",
};
const char* const kNameEnds[] = {
    "en", "gren", "man", "qvist", "berg", "lin", "sson", "ius", "ard", "holm",
};

// Taking the array by reference makes passing a mere pointer a compile error instead of a wrong
// count.
template <typename T, size_t N>
constexpr uint32_t CountOf(T (&)[N]) {
  return static_cast<uint32_t>(N);
}

// A small deterministic generator (xorshift32); never 0 inside.
struct Random {
  uint32_t state;
  // Xorshift maps zero to zero for ever, so a zero seed is replaced here.
  explicit Random(uint32_t seed) : state(seed != 0 ? seed : kDefaultRosterSeed) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// Overwrites the last byte whatever it holds: a text that fills the field loses its final
// character, a shorter one is unchanged.
void Terminate(char* field, size_t size) { field[size - 1] = '\0'; }

// Wipes the team, then draws its players from the caller's generator, so the second team continues
// the sequence where the first one stopped.
void GenerateTeam(TeamRoster* team, Random& random, uint32_t nameIndex, uint8_t colour) {
  std::memset(team, 0, sizeof *team);
  CopyName(team->name, sizeof team->name, kTeamNames[nameIndex]);
  team->colour = colour;
  bool numberTaken[100] = {};
  for (uint32_t i = 0; i < kRosterSize; ++i) {
    RosterPlayer& p = team->players[i];
    char name[kNameSize * 2];
    // The - 1 leaves the string's terminator out of the draw. The longest result has 13 characters
    // (3 + 5 + 5), so CopyName cuts nothing off.
    std::snprintf(name, sizeof name, "%c. %s%s", kInitials[random.Below(sizeof kInitials - 1)],
                  kNameStarts[random.Below(CountOf(kNameStarts))], kNameEnds[random.Below(CountOf(kNameEnds))]);
    CopyName(p.name, sizeof p.name, name);
    // The keeper wears 1; the others a free number from 2 to 99.
    uint32_t number = 1;
    if (i > 0) {
      // Draws again until the number is free; with 98 numbers for seven players there is always
      // one left.
      do number = 2 + random.Below(98);
      while (numberTaken[number]);
    }
    numberTaken[number] = true;
    p.number = static_cast<uint8_t>(number);
    // Index 0 is the keeper, 1 to 3 are defenders and 4 to 7 forwards.
    p.position = i == 0 ? kKeeper : (i <= 3 ? kDefender : kForward);
    // Speed and skill both come out between 4 and 9.
    p.speed = static_cast<uint8_t>(4 + random.Below(6));
    p.skill = static_cast<uint8_t>(4 + random.Below(6));
  }
}

}  // namespace

void GenerateRosters(GameState* state, uint32_t seed) {
  Random random(seed);
  // Saved before the first draw and after a zero seed was replaced, so passing rosterSeed back in
  // repeats the same teams.
  state->rosterSeed = random.state;
  uint32_t home = random.Below(CountOf(kTeamNames));
  // The offset from home is 1 to 7 among eight names, so the two teams always differ: home 6 and a
  // draw of 3 give (6 + 1 + 3) % 8 = 2. The colours below work the same way with six.
  uint32_t away = (home + 1 + random.Below(CountOf(kTeamNames) - 1)) % CountOf(kTeamNames);
  uint8_t homeColour = static_cast<uint8_t>(random.Below(kTeamColourCount));
  uint8_t awayColour = static_cast<uint8_t>((homeColour + 1 + random.Below(kTeamColourCount - 1)) % kTeamColourCount);
  GenerateTeam(&state->teams[0], random, home, homeColour);
  GenerateTeam(&state->teams[1], random, away, awayColour);
}

// Settings are repaired first, then missing rosters are generated, then both teams are checked
// whether new or old. The version is stamped last because the roster test needs the value the
// record came with.
void PrepareGameState(GameState* state) {
  if (state->driver >= kDriverChoiceCount) state->driver = kDriverSoft;
  if (state->sceneMode >= kSceneChoiceCount) state->sceneMode = kSceneAuto;
  if (state->matchKind >= kMatchKindCount) state->matchKind = kMatchVsComputer;
  // Too long a match becomes 0, which MatchMinutes reads as the default, not as the maximum.
  if (state->matchMinutes > kMaxMatchMinutes) state->matchMinutes = 0;
  if (state->difficulty >= kDifficultyCount) state->difficulty = kDifficultyNormal;
  for (auto& name : state->playerNames) Terminate(name, sizeof name);
  Terminate(state->sessionName, sizeof state->sessionName);

  // Rosters: generate them when there are none yet (or the record is not
  // one this code wrote); otherwise only make them safe to read.
  if (state->version != kGameStateVersion || state->teams[0].name[0] == '\0' || state->teams[1].name[0] == '\0') {
    // One empty team name is enough to replace both teams. The stored seed is used only if the
    // version matches; otherwise that field can't be relied on.
    GenerateRosters(state, state->version == kGameStateVersion ? state->rosterSeed : kDefaultRosterSeed);
  }
  for (TeamRoster& team : state->teams) {
    Terminate(team.name, sizeof team.name);
    if (team.colour >= kTeamColourCount) team.colour = kColourWhite;
    for (RosterPlayer& p : team.players) {
      Terminate(p.name, sizeof p.name);
      if (p.number == 0 || p.number > 99) p.number = 99;
      if (p.position > kForward) p.position = kForward;
    }
  }
  state->version = kGameStateVersion;
}

const char* DriverLibraryName(uint32_t driver) {
  switch (driver) {
    case kDriverExec3d: return "exec3d";
    case kDriverPrim3d: return "prim3d";
    default: return "soft";
  }
}

// An unknown driver counts as the software one, as in DriverLibraryName. Without coverage the
// choice is ignored, so kSceneCoverage with kDriverPrim3d still gives 0.
int32_t EffectiveSceneMode(uint32_t driver, uint32_t sceneChoice) {
  bool hasCoverage = driver == kDriverSoft || driver >= kDriverChoiceCount;
  if (!hasCoverage) return 0;
  return sceneChoice == kSceneImmediate ? 0 : 1;
}

// Checks the range itself, so it also works on a record PrepareGameState has not seen.
uint32_t MatchMinutes(const GameState* state) {
  uint32_t m = state->matchMinutes;
  return m == 0 || m > kMaxMatchMinutes ? kDefaultMatchMinutes : m;
}

const char* PlayerName(const GameState* state, uint32_t side) {
  static const char* const kDefaults[kSides] = {"Player 1", "Player 2"};
  if (side >= kSides) return "";
  const char* name = state->playerNames[side];
  // A name with no terminator in its 16 bytes gets the default, so callers never read past the
  // field. Otherwise the result points into the record and changes with it.
  if (name[0] == '\0' || std::memchr(name, '\0', kNameSize) == nullptr) return kDefaults[side];
  return name;
}

uint32_t TeamColourRgb(uint8_t colour) {
  static const uint32_t kRgb[kTeamColourCount] = {0xD02828, 0x2850D8, 0x24A040, 0xE0B020, 0xF0F0F0, 0x8C3CC8};
  return colour < kTeamColourCount ? kRgb[colour] : kRgb[kColourWhite];
}

// A null text gives an empty field, and a size of 0 writes nothing.
size_t CopyName(char* field, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t n = 0;
  if (text != nullptr) {
    // Stops at size - 1, so a 20-character text in a 16-byte field keeps 15.
    for (; n + 1 < size && text[n] != '\0'; ++n) {
      unsigned char c = static_cast<unsigned char>(text[n]);
      field[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
  }
  // Clears the whole tail, at least one byte, which supplies the terminator and leaves nothing of
  // a longer earlier name.
  std::memset(field + n, 0, size - n);
  return n;
}
