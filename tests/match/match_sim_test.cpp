// The match's simulation: the ball's physics, goals, the phases and the
// clock, the computer's play and its skill, and that a match is the same
// every time from the same start and inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "match_payload.h"
#include "match_sim.h"

namespace {

using namespace match;

const uint8_t kIdle[kSides] = {0, 0};

// A match in play: the kick-off pause is over.
State InPlay(MatchSetup setup = {}) {
  State s = NewMatch(setup);
  while (s.phase == Phase::kKickOff) Advance(&s, kIdle);
  return s;
}

// Moves every player far from the ball so that only the ball's physics acts.
void ClearPlayers(State* s) {
  for (int i = 0; i < kPlayers; ++i) {
    s->players[i] = Body{};
    s->players[i].pos = {-30.0f + 20.0f * i, kHalfWidth - 2};
  }
  s->setup.control[0] = s->setup.control[1] = Control::kInput;
}

// Steps until the predicate holds or the steps run out; the steps taken.
template <typename Done>
int StepUntil(State* s, const uint8_t inputs[kSides], int most, Done done) {
  for (int i = 0; i < most; ++i) {
    if (done(*s)) return i;
    Advance(s, inputs);
  }
  return most;
}

TEST(MatchPhases, KickOffPauseHoldsEverythingThenPlayStarts) {
  State s = NewMatch(MatchSetup{});
  const State start = s;
  const uint8_t pushing[kSides] = {kInputRight | kInputKick, kInputLeft};
  int steps = 0;
  Events e;
  while (s.phase == Phase::kKickOff) {
    e = Advance(&s, pushing);
    ++steps;
  }
  EXPECT_TRUE(e.kickOff);
  EXPECT_EQ(steps, 50);
  EXPECT_EQ(s.clockMs, 0u) << "the clock stands in the pause";
  for (int i = 0; i < kPlayers; ++i) EXPECT_EQ(s.players[i].pos.x, start.players[i].pos.x);
  EXPECT_EQ(s.ball.pos.x, 0.0f);
}

TEST(MatchPhases, FullTimeEndsAMatchPlayedToTheEnd) {
  MatchSetup setup;
  setup.lengthMs = 2000;
  State s = InPlay(setup);
  int steps = StepUntil(&s, kIdle, 1000, [](const State& m) { return m.phase == Phase::kOver; });
  EXPECT_LT(steps, 1000);
  EXPECT_EQ(s.completed, 1);
  EXPECT_EQ(s.clockMs, 2000u);
  EXPECT_EQ(TimeLeftMs(s), 0u);
  // Nothing moves once it is over.
  const uint32_t step = s.step;
  Advance(&s, kIdle);
  EXPECT_EQ(s.step, step);
}

TEST(MatchPhases, StopMatchEndsItNotCompleted) {
  State s = InPlay();
  StopMatch(&s);
  EXPECT_EQ(s.phase, Phase::kOver);
  EXPECT_EQ(s.completed, 0);
}

TEST(MatchBall, RollsSlowerEachStepAndStops) {
  State s = InPlay();
  ClearPlayers(&s);
  s.ball.pos = {-20, 15};  // out of the keepers' reach
  s.ball.vel = {10, 0};
  float last = 10;
  for (int i = 0; i < 2000 && s.ball.vel.x > 0; ++i) {
    Advance(&s, kIdle);
    ASSERT_LE(s.ball.vel.x, last);
    last = s.ball.vel.x;
  }
  EXPECT_EQ(s.ball.vel.x, 0.0f) << "a slow ball comes to rest";
  EXPECT_GT(s.ball.pos.x, 0.0f);
  EXPECT_LT(s.ball.pos.x, kHalfLength);
  EXPECT_EQ(s.ball.pos.y, 15.0f);
}

struct BounceCase {
  const char* name;
  Vec2 pos, vel;
  int goalFor;  // the side that scores, -1 for none
};

TEST(MatchBall, BoardsPostsAndNets) {
  const BounceCase cases[] = {
      {"side board", {0, kHalfWidth - 1}, {0, 20}, -1},
      {"end board beside the right goal", {kHalfLength - 1, kGoalHalfWidth + 3}, {20, 0}, -1},
      {"end board beside the left goal", {-kHalfLength + 1, -(kGoalHalfWidth + 3)}, {-20, 0}, -1},
      {"into the right goal", {kHalfLength - 3, 0}, {20, 1}, 0},
      {"into the left goal", {-kHalfLength + 3, 2}, {-20, 0}, 1},
      {"into the right goal's corner", {kHalfLength - 3, kGoalHalfWidth - 0.8f}, {20, 0}, 0},
  };
  for (const BounceCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s = InPlay();
    ClearPlayers(&s);
    s.ball.pos = c.pos;
    s.ball.vel = c.vel;
    Events e;
    for (int i = 0; i < 100 && !e.goal; ++i) {
      e = Advance(&s, kIdle);
      ASSERT_LE(std::fabs(s.ball.pos.y), kHalfWidth - kBallRadius + 1e-4f);
      ASSERT_LE(std::fabs(s.ball.pos.x), kHalfLength + kGoalDepth);
    }
    if (c.goalFor < 0) {
      EXPECT_FALSE(e.goal);
      EXPECT_EQ(s.score[0] + s.score[1], 0);
      // It came back off the boards.
      if (c.vel.y != 0) {
        EXPECT_LT(s.ball.vel.y * c.vel.y, 0.0f);
      }
      if (c.vel.x != 0) {
        EXPECT_LT(s.ball.vel.x * c.vel.x, 0.0f);
      }
    } else {
      EXPECT_TRUE(e.goal);
      EXPECT_EQ(s.score[c.goalFor], 1);
      EXPECT_EQ(s.score[1 - c.goalFor], 0);
      EXPECT_EQ(s.lastScorer, c.goalFor);
      EXPECT_EQ(s.phase, Phase::kGoal);
    }
  }
}

TEST(MatchGoals, NetHoldingTellsWhoseNetTheBallIsIn) {
  struct Case {
    Vec2 ball;
    int net;
  } cases[] = {
      {{0, 0}, -1},
      {{kHalfLength, 0}, -1},                                // on the line, not over it
      {{kHalfLength + kBallRadius + 0.01f, 0}, 1},           // wholly over the right line
      {{-(kHalfLength + kBallRadius + 0.01f), 3}, 0},
      {{kHalfLength + 1, kGoalHalfWidth + 0.1f}, -1},        // beside the post
      {{-(kHalfLength + 1), -(kGoalHalfWidth - 0.1f)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NetHolding(c.ball), c.net) << c.ball.x << ", " << c.ball.y;
}

TEST(MatchGoals, AGoalPausesThenTheSideThatConcededKicksOff) {
  State s = InPlay();
  ClearPlayers(&s);
  s.ball.pos = {kHalfLength - 2, 0};
  s.ball.vel = {30, 0};
  StepUntil(&s, kIdle, 100, [](const State& m) { return m.phase == Phase::kGoal; });
  ASSERT_EQ(s.phase, Phase::kGoal);
  const uint32_t clock = s.clockMs;
  StepUntil(&s, kIdle, 400, [](const State& m) { return m.phase == Phase::kKickOff; });
  ASSERT_EQ(s.phase, Phase::kKickOff);
  EXPECT_EQ(s.clockMs, clock) << "the clock stands while the goal is seen";
  EXPECT_EQ(s.kickOffSide, 1);
  EXPECT_EQ(s.goals, 1u);
  // Side 1's runner stands at the ball, side 0's in its own half.
  EXPECT_EQ(s.ball.pos.x, 0.0f);
  EXPECT_GT(s.players[PlayerOf(1, kRunner)].pos.x, 0.0f);
  EXPECT_LT(s.players[PlayerOf(1, kRunner)].pos.x, 2.0f);
  EXPECT_LT(s.players[PlayerOf(0, kRunner)].pos.x, -10.0f);
}

TEST(MatchGoals, AGoalWithTheClockRunOutEndsTheMatch) {
  MatchSetup setup;
  setup.lengthMs = 100;
  State s = InPlay(setup);
  ClearPlayers(&s);
  s.ball.pos = {kHalfLength, 0};
  s.ball.vel = {30, 0};
  Advance(&s, kIdle);
  ASSERT_EQ(s.phase, Phase::kGoal);
  s.clockMs = setup.lengthMs;
  StepUntil(&s, kIdle, 400, [](const State& m) { return m.phase != Phase::kGoal; });
  EXPECT_EQ(s.phase, Phase::kOver);
  EXPECT_EQ(s.completed, 1);
  EXPECT_EQ(s.score[0], 1);
}

TEST(MatchPlayers, RunnerFollowsItsInputAndStaysOnThePitch) {
  State s = InPlay();
  const int me = PlayerOf(0, kRunner);
  const uint8_t upRight[kSides] = {kInputUp | kInputRight, 0};
  const Vec2 from = s.players[me].pos;
  for (int i = 0; i < 10; ++i) Advance(&s, upRight);
  EXPECT_GT(s.players[me].pos.x, from.x);
  EXPECT_GT(s.players[me].pos.y, from.y);
  EXPECT_NEAR(s.players[me].facing.x, s.players[me].facing.y, 1e-5f) << "diagonal";
  for (int i = 0; i < 1000; ++i) Advance(&s, upRight);
  EXPECT_LE(s.players[me].pos.y, kHalfWidth - kPlayerRadius);
  EXPECT_LE(s.players[me].pos.x, kHalfLength - kPlayerRadius);
}

TEST(MatchPlayers, KeepersStayInTheirArea) {
  MatchSetup setup;
  setup.control[1] = Control::kComputer;
  State s = InPlay(setup);
  const uint8_t run[kSides] = {kInputRight | kInputKick, 0};
  for (int i = 0; i < 3000; ++i) {
    Advance(&s, run);
    if (s.phase == Phase::kOver) break;
    for (int side = 0; side < kSides; ++side) {
      float goalX = side == 0 ? -kHalfLength : kHalfLength;
      ASSERT_LE(std::fabs(s.players[PlayerOf(side, kKeeper)].pos.x - goalX), 8.0f + 1e-3f) << "step " << i;
    }
  }
}

// The first goal of a match in which side 0 runs right with the kick held
// from the start and side 1 is the computer at a skill; -1 when none comes
// within the steps.
// side0Input starts at step `from`.
int FirstScorer(Skill skill, uint32_t seed, int steps, uint8_t side0Input, int from = 0,
                Control side1 = Control::kComputer) {
  MatchSetup setup;
  setup.control[1] = side1;
  setup.skill[1] = skill;
  setup.seed = seed;
  State s = NewMatch(setup);
  for (int i = 0; i < steps; ++i) {
    const uint8_t inputs[kSides] = {i >= from ? side0Input : uint8_t{0}, 0};
    if (Advance(&s, inputs).goal) return s.lastScorer;
  }
  return -1;
}

TEST(MatchComputer, ARunAndAShotFromTheKickOffBeatsTheEasyComputer) {
  // The scripted tour's match: the keys go down in the kick-off pause.
  for (uint32_t seed : {1u, 7u, 1998u, 0xDEADBEEFu})
    EXPECT_EQ(FirstScorer(kSkillEasy, seed, 20 * 50, kInputRight | kInputKick), 0) << "seed " << seed;
  // A busy machine may press them a little after play has started.
  for (int late : {60, 70, 80, 90, 100})
    EXPECT_EQ(FirstScorer(kSkillEasy, 1, 20 * 50, kInputRight | kInputKick, late), 0) << late << " steps late";
}

TEST(MatchComputer, TheKeeperOfAPersonsSidePlaysAtTheSetupsSkill) {
  // Side 1 is a person who stands still: only its keeper can stop the shot.
  EXPECT_EQ(FirstScorer(kSkillEasy, 1, 10 * 50, kInputRight | kInputKick, 0, Control::kInput), 0);
  EXPECT_EQ(FirstScorer(kSkillNormal, 1, 10 * 50, kInputRight | kInputKick, 0, Control::kInput), -1);
}

TEST(MatchComputer, EitherSideScoresFromItsKickOffAgainstEasyKeepers) {
  // Two people: the left runs and shoots from the first kick-off, then the
  // right from the kick-off after that goal (the two-player match test's play).
  MatchSetup setup;
  setup.control[1] = Control::kInput;
  setup.skill[0] = setup.skill[1] = kSkillEasy;
  State s = NewMatch(setup);
  int goals = 0;
  for (int i = 0; i < 30 * 50 && goals < 2; ++i) {
    const uint8_t inputs[kSides] = {goals == 0 ? uint8_t{kInputRight | kInputKick} : uint8_t{0},
                                    goals == 1 ? uint8_t{kInputLeft | kInputKick} : uint8_t{0}};
    if (!Advance(&s, inputs).goal) continue;
    EXPECT_EQ(s.lastScorer, goals) << "goal " << goals + 1;
    ++goals;
  }
  EXPECT_EQ(goals, 2);
  EXPECT_EQ(s.score[0], 1);
  EXPECT_EQ(s.score[1], 1);
}

TEST(MatchComputer, ABetterComputerScoresMoreAgainstAnIdlePlayer) {
  // Side 0 stands still: its keeper alone defends, for a minute of play.
  auto goalsAgainst = [](Skill skill, uint32_t seed) {
    MatchSetup setup;
    setup.control[1] = Control::kComputer;
    setup.skill[1] = skill;
    setup.seed = seed;
    setup.lengthMs = 60 * 1000;
    State s = NewMatch(setup);
    while (s.phase != Phase::kOver) Advance(&s, kIdle);
    EXPECT_EQ(s.score[0], 0);
    return s.score[1];
  };
  int easy = 0, hard = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    easy += goalsAgainst(kSkillEasy, seed);
    hard += goalsAgainst(kSkillHard, seed);
  }
  EXPECT_GT(hard, easy);
  EXPECT_GE(hard, 8) << "the hard computer scores against an idle side";
}

TEST(MatchReplay, TheSameStartAndInputsGiveTheSameMatch) {
  auto play = [](uint32_t seed) {
    MatchSetup setup;
    setup.control[1] = Control::kComputer;
    setup.seed = seed;
    State s = NewMatch(setup);
    for (int i = 0; i < 1500; ++i) {
      const uint8_t inputs[kSides] = {static_cast<uint8_t>((i / 40) % 3 == 0 ? kInputRight | kInputKick
                                                                              : (i / 40) % 3 == 1 ? kInputUp : kInputLeft),
                                      0};
      Advance(&s, inputs);
    }
    uint8_t bytes[kStatePayloadSize];
    EncodeState(s, 0, bytes);
    return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
  };
  EXPECT_EQ(play(5), play(5));
}

}  // namespace
