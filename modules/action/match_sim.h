// The match itself, apart from drawing, input and the network: two sides of
// a keeper and a runner each on a boarded pitch, a ball that rolls, bounces
// off the boards and the players and is kicked, goals, the score and the
// clock. One call advances it by one fixed step; the same state and the
// same inputs always give the same next state (the computer's aim comes from
// a seeded generator inside the state), so a match can be replayed step by
// step and the host of a network match is the only one that runs it.
//
// Coordinates: x along the pitch (side 0 defends the goal at -kHalfLength
// and attacks +x), y across it, in metres; velocities in metres a second.
#pragma once

#include <cstdint>

namespace match {

inline constexpr uint32_t kStepMs = 20;  // one simulation step of the platform clock
inline constexpr float kStep = kStepMs / 1000.0f;

inline constexpr float kHalfLength = 40.0f;    // goal line at x = +-kHalfLength
inline constexpr float kHalfWidth = 24.0f;     // boards at y = +-kHalfWidth
inline constexpr float kGoalHalfWidth = 6.0f;  // the mouth between the posts
inline constexpr float kGoalDepth = 3.0f;      // the net behind the line
inline constexpr float kBallRadius = 0.5f;
inline constexpr float kPlayerRadius = 1.0f;

inline constexpr int kSides = 2;
inline constexpr int kPerSide = 2;  // a keeper and a runner
inline constexpr int kPlayers = kSides * kPerSide;
inline constexpr int kKeeper = 0;
inline constexpr int kRunner = 1;
inline constexpr int kMaxScore = 99;  // a side stops counting there

// Player index of a side's keeper or runner.
constexpr int PlayerOf(int side, int role) { return side * kPerSide + role; }

// What a controller asks of a runner for one step.
enum InputBits : uint8_t {
  kInputLeft = 1,    // -x
  kInputRight = 2,   // +x
  kInputUp = 4,      // +y (away from the camera)
  kInputDown = 8,    // -y
  kInputKick = 16,   // held: kick the ball as soon as it is in reach
};

enum class Phase : uint8_t {
  kKickOff = 0,  // players in place, the ball on the spot, a short pause
  kPlay = 1,
  kGoal = 2,     // the ball is in the net: a pause before the next kick-off
  kOver = 3,     // full time (or the match was stopped)
};

// Who moves a side's runner: a controller's input, or the computer. The
// keepers are always moved by the computer.
enum class Control : uint8_t { kInput = 0, kComputer = 1 };

enum Skill : uint8_t { kSkillEasy = 0, kSkillNormal = 1, kSkillHard = 2, kSkillCount = 3 };

struct Vec2 {
  float x = 0, y = 0;
};

struct Body {
  Vec2 pos, vel;
  Vec2 facing{1, 0};  // unit vector, the way the player last moved
  uint16_t kickCooldown = 0;  // steps until this player can kick again
  uint16_t thinkIn = 0;       // steps until the computer looks at the play again
  Vec2 aim;                   // where the computer is running to
};

struct MatchSetup {
  Control control[kSides] = {Control::kInput, Control::kComputer};
  // How well the computer plays each side's keeper (and the runner of a
  // side under Control::kComputer).
  Skill skill[kSides] = {kSkillNormal, kSkillNormal};
  uint32_t lengthMs = 3 * 60 * 1000;                   // playing time
  uint32_t seed = 1;
};

struct State {
  MatchSetup setup;
  Phase phase = Phase::kKickOff;
  uint32_t step = 0;       // steps since the match began
  uint32_t clockMs = 0;    // playing time gone (stops in pauses)
  uint16_t phaseSteps = 0; // steps left in a pause (kick-off, goal)
  uint8_t kickOffSide = 0; // the side that kicks off next
  uint8_t lastScorer = 0;  // the side that scored last (valid after a goal)
  uint8_t lastTouch = 0;   // the side that touched the ball last
  uint8_t completed = 0;   // 1: played to full time
  int32_t score[kSides] = {0, 0};
  uint32_t goals = 0;      // goals in the match, both sides
  Body ball;
  Body players[kPlayers];
  uint32_t random = 1;     // the generator's state, never 0
};

// What Advance reports about the step it made.
struct Events {
  bool goal = false;      // a goal went in (State::lastScorer, State::score)
  bool kick = false;      // somebody kicked the ball
  bool kickOff = false;   // play started from the spot
  bool fullTime = false;  // the match just ended
};

// A new match at its first kick-off.
State NewMatch(const MatchSetup& setup);

// One step: inputs[side] is used for sides under Control::kInput.
Events Advance(State* state, const uint8_t inputs[kSides]);

// Ends the match where it stands (a player left); not completed.
void StopMatch(State* state);

// The playing time left, in milliseconds.
uint32_t TimeLeftMs(const State& state);

// The side a goal line belongs to: a ball past +kHalfLength is in side 1's
// net. Returns -1 while the ball is not in a net.
int NetHolding(const Vec2& ball);

}  // namespace match
