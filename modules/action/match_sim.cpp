// The match's rules and physics (see match_sim.h). Plain float arithmetic
// without library calls that could round differently between machines,
// except sqrt, which IEEE 754 defines exactly.
#include "match_sim.h"

#include <cmath>

namespace match {

namespace {

constexpr uint16_t kKickOffSteps = 50;  // a second before play starts
constexpr uint16_t kGoalSteps = 100;    // two seconds to see the ball in the net
constexpr float kRoll = 0.994f;         // the ball keeps this much speed each step
constexpr float kStopSpeed = 0.05f;
constexpr float kBoardBounce = 0.7f;
constexpr float kNetBounce = 0.25f;
constexpr float kAccel = 40.0f;
constexpr float kRunnerSpeed = 10.5f;  // a runner under a controller's input
constexpr float kShotSpeed = 45.0f;
constexpr float kClearSpeed = 30.0f;
constexpr float kShotRange = 52.0f;  // from further away a kick goes the way the runner faces
constexpr uint16_t kKickCooldown = 15;
constexpr float kKeeperRange = 8.0f;  // how far a keeper leaves the goal line

// By skill: easy, normal, hard.
constexpr float kComputerRunnerSpeed[kSkillCount] = {6.0f, 8.5f, 10.5f};
constexpr uint16_t kRunnerReaction[kSkillCount] = {20, 10, 4};
constexpr float kKeeperSpeed[kSkillCount] = {3.0f, 6.5f, 9.0f};
constexpr uint16_t kKeeperReaction[kSkillCount] = {15, 7, 2};
constexpr float kAimNoise[kSkillCount] = {0.30f, 0.15f, 0.05f};  // radians either way

Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 Scale(Vec2 a, float s) { return {a.x * s, a.y * s}; }
float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }
Vec2 Normalised(Vec2 a, Vec2 otherwise) {
  float l = Length(a);
  return l > 1e-6f ? Scale(a, 1.0f / l) : otherwise;
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Turns a unit vector by a small angle (a few terms of the series suffice
// for the aim's noise).
Vec2 Turn(Vec2 v, float angle) {
  float a2 = angle * angle;
  float c = 1 - a2 / 2 + a2 * a2 / 24, s = angle - angle * a2 / 6 + angle * a2 * a2 / 120;
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The direction side attacks in: side 0 towards +x.
float AttackSign(int side) { return side == 0 ? 1.0f : -1.0f; }
int SideOf(int player) { return player / kPerSide; }
int RoleOf(int player) { return player % kPerSide; }

uint32_t NextRandom(State* s) {
  uint32_t x = s->random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s->random = x;
  return x;
}
// Uniform in [-1, 1].
float RandomSigned(State* s) { return static_cast<float>(NextRandom(s) % 2001u) / 1000.0f - 1.0f; }

Skill SkillOf(const State& s, int side) {
  return s.setup.skill[side] < kSkillCount ? s.setup.skill[side] : kSkillNormal;
}

void PlaceForKickOff(State* s) {
  s->ball = Body{};
  for (int side = 0; side < kSides; ++side) {
    float sign = AttackSign(side);
    Body& keeper = s->players[PlayerOf(side, kKeeper)];
    keeper = Body{};
    keeper.pos = {-sign * (kHalfLength - 2.0f), 0};
    keeper.facing = {sign, 0};
    Body& runner = s->players[PlayerOf(side, kRunner)];
    runner = Body{};
    runner.facing = {sign, 0};
    if (side == s->kickOffSide) {
      runner.pos = {-sign * (kPlayerRadius + kBallRadius + 0.1f), 0};
    } else {
      runner.pos = {-sign * 15.0f, sign * 9.0f};
    }
    runner.aim = runner.pos;
    keeper.aim = keeper.pos;
  }
  s->phase = Phase::kKickOff;
  s->phaseSteps = kKickOffSteps;
}

// Where a kick from player goes: at goal, into the corner the keeper does
// not cover, when the goal is in range; otherwise the way the runner faces.
Vec2 KickDirection(State* s, int player) {
  const int side = SideOf(player);
  const Body& p = s->players[player];
  if (RoleOf(player) == kKeeper) {
    // A keeper clears up the pitch, away from the middle of its own goal.
    float across = s->ball.pos.y >= 0 ? 0.5f : -0.5f;
    return Normalised({AttackSign(side), across}, {AttackSign(side), 0});
  }
  const Body& keeper = s->players[PlayerOf(1 - side, kKeeper)];
  const Body& defender = s->players[PlayerOf(1 - side, kRunner)];
  float corner;
  if (keeper.pos.y > 0.3f) {
    corner = -1;
  } else if (keeper.pos.y < -0.3f) {
    corner = 1;
  } else {
    corner = defender.pos.y > 0 ? -1.0f : 1.0f;
  }
  Vec2 target{AttackSign(side) * kHalfLength, corner * (kGoalHalfWidth - 1.2f)};
  Vec2 toTarget = Sub(target, s->ball.pos);
  const bool computer = s->setup.control[side] == Control::kComputer;
  if (!computer && Length(toTarget) > kShotRange) return p.facing;
  Vec2 dir = Normalised(toTarget, {AttackSign(side), 0});
  if (computer) dir = Turn(dir, RandomSigned(s) * kAimNoise[SkillOf(*s, side)]);
  return dir;
}

// The computer's runner: gets behind the ball on the line to the goal it
// attacks, going round the ball when it is on the wrong side, and kicks
// once it faces the goal over the ball.
void ComputerRunner(State* s, int side, Vec2* dir, bool* kick) {
  Body& me = s->players[PlayerOf(side, kRunner)];
  const Skill skill = SkillOf(*s, side);
  const Vec2 goal{AttackSign(side) * kHalfLength, 0};
  const Vec2 toGoal = Normalised(Sub(goal, s->ball.pos), {AttackSign(side), 0});
  if (me.thinkIn == 0) {
    me.thinkIn = kRunnerReaction[skill];
    Vec2 fromBall = Sub(me.pos, s->ball.pos);
    if (Dot(fromBall, toGoal) > -0.5f) {
      // On the goal's side of the ball: round it, on the side the runner is on.
      Vec2 across{-toGoal.y, toGoal.x};
      float sideSign = Dot(fromBall, across) >= 0 ? 1.0f : -1.0f;
      me.aim = Add(s->ball.pos, Add(Scale(toGoal, -2.5f), Scale(across, sideSign * 2.5f)));
    } else {
      me.aim = Add(s->ball.pos, Scale(toGoal, -(kPlayerRadius + kBallRadius) * 0.8f));
    }
  } else {
    --me.thinkIn;
  }
  Vec2 toAim = Sub(me.aim, me.pos);
  *dir = Length(toAim) > 0.3f ? Normalised(toAim, {}) : Vec2{};
  Vec2 toBall = Normalised(Sub(s->ball.pos, me.pos), {});
  *kick = Dot(toBall, toGoal) > 0.5f;
}

// A keeper: stays on its line between the ball and the goal, and comes out
// for a ball that is close.
void ComputerKeeper(State* s, int side, Vec2* dir) {
  Body& me = s->players[PlayerOf(side, kKeeper)];
  const Skill skill = SkillOf(*s, side);
  const float goalX = -AttackSign(side) * kHalfLength;
  const float homeX = goalX + AttackSign(side) * 2.0f;
  if (me.thinkIn == 0) {
    me.thinkIn = kKeeperReaction[skill];
    const Body& ball = s->ball;
    float y = ball.pos.y * 0.7f;
    // The better keepers read where a ball coming at the goal will cross the line.
    if (skill != kSkillEasy && ball.vel.x * AttackSign(side) < -1.0f) {
      float t = (goalX - ball.pos.x) / ball.vel.x;
      y = ball.pos.y + ball.vel.y * t;
    }
    Vec2 aim{homeX, Clamp(y, -(kGoalHalfWidth - 0.8f), kGoalHalfWidth - 0.8f)};
    Vec2 ballFromGoal = Sub(ball.pos, Vec2{goalX, 0});
    if (Length(ballFromGoal) < 7.0f && ballFromGoal.x * AttackSign(side) > 0) aim = ball.pos;
    me.aim = aim;
  } else {
    --me.thinkIn;
  }
  Vec2 toAim = Sub(me.aim, me.pos);
  *dir = Length(toAim) > 0.2f ? Normalised(toAim, {}) : Vec2{};
}

void Move(Body* p, Vec2 dir, float maxSpeed) {
  Vec2 change = Sub(Scale(dir, maxSpeed), p->vel);
  float l = Length(change), most = kAccel * kStep;
  if (l > most) change = Scale(change, most / l);
  p->vel = Add(p->vel, change);
  p->pos = Add(p->pos, Scale(p->vel, kStep));
  if (dir.x != 0 || dir.y != 0) p->facing = Normalised(dir, p->facing);
  if (p->kickCooldown > 0) --p->kickCooldown;
}

void KeepOnPitch(State* s, int player) {
  Body& p = s->players[player];
  float limitX = kHalfLength - kPlayerRadius, limitY = kHalfWidth - kPlayerRadius;
  if (RoleOf(player) == kKeeper) {
    // A keeper stays in its area.
    float goalX = -AttackSign(SideOf(player)) * kHalfLength;
    float inner = goalX + AttackSign(SideOf(player)) * kKeeperRange;
    float lo = goalX < inner ? goalX : inner, hi = goalX < inner ? inner : goalX;
    p.pos.x = Clamp(p.pos.x, lo < -limitX ? -limitX : lo, hi > limitX ? limitX : hi);
  }
  if (p.pos.x < -limitX || p.pos.x > limitX) p.vel.x = 0;
  if (p.pos.y < -limitY || p.pos.y > limitY) p.vel.y = 0;
  p.pos.x = Clamp(p.pos.x, -limitX, limitX);
  p.pos.y = Clamp(p.pos.y, -limitY, limitY);
}

void SeparatePlayers(State* s) {
  const float least = 2 * kPlayerRadius;
  for (int i = 0; i < kPlayers; ++i)
    for (int j = i + 1; j < kPlayers; ++j) {
      Vec2 d = Sub(s->players[j].pos, s->players[i].pos);
      float l = Length(d);
      if (l >= least) continue;
      Vec2 n = Normalised(d, {0, 1});
      Vec2 push = Scale(n, (least - l) / 2);
      s->players[i].pos = Sub(s->players[i].pos, push);
      s->players[j].pos = Add(s->players[j].pos, push);
    }
}

// The ball rolls, slows, and meets the boards, the posts' line and the net.
void RollBall(State* s) {
  Body& b = s->ball;
  const float before = b.pos.x;
  b.pos = Add(b.pos, Scale(b.vel, kStep));
  b.vel = Scale(b.vel, kRoll);
  if (Length(b.vel) < kStopSpeed) b.vel = {};

  const float side = kHalfWidth - kBallRadius;
  if (b.pos.y > side || b.pos.y < -side) {
    b.pos.y = Clamp(b.pos.y, -side, side);
    b.vel.y = -b.vel.y * kBoardBounce;
  }
  const float line = kHalfLength - kBallRadius;
  if (std::fabs(b.pos.x) <= line) return;
  const float mouth = kGoalHalfWidth - kBallRadius;
  const float sign = b.pos.x > 0 ? 1.0f : -1.0f;
  if (std::fabs(before) <= line && std::fabs(b.pos.y) > mouth) {
    // The end boards beside the goal.
    b.pos.x = sign * line;
    b.vel.x = -b.vel.x * kBoardBounce;
    return;
  }
  // In the mouth or in the net: the net's sides and back hold the ball.
  if (std::fabs(b.pos.y) > mouth) {
    b.pos.y = Clamp(b.pos.y, -mouth, mouth);
    b.vel.y = -b.vel.y * kNetBounce;
  }
  const float back = kHalfLength + kGoalDepth - kBallRadius;
  if (std::fabs(b.pos.x) > back) {
    b.pos.x = sign * back;
    b.vel.x = -b.vel.x * kNetBounce;
  }
}

// Players touch the ball in index order: a kick sends it off, otherwise the
// player pushes it along (dribbling) or it bounces off the player.
void TouchBall(State* s, const bool kicks[kPlayers], Events* events) {
  Body& b = s->ball;
  const float reach = kPlayerRadius + kBallRadius;
  for (int i = 0; i < kPlayers; ++i) {
    Body& p = s->players[i];
    Vec2 d = Sub(b.pos, p.pos);
    float l = Length(d);
    if (l >= reach) continue;
    Vec2 n = Normalised(d, p.facing);
    s->lastTouch = static_cast<uint8_t>(SideOf(i));
    if (kicks[i] && p.kickCooldown == 0) {
      Vec2 dir = KickDirection(s, i);
      b.vel = Scale(dir, RoleOf(i) == kKeeper ? kClearSpeed : kShotSpeed);
      b.pos = Add(p.pos, Scale(dir, reach + 0.05f));
      p.kickCooldown = kKickCooldown;
      events->kick = true;
      continue;
    }
    b.pos = Add(p.pos, Scale(n, reach));
    float along = Dot(b.vel, n);
    float wanted = Dot(p.vel, n) * 1.3f;
    if (along < 0 && -along * 0.4f > wanted) wanted = -along * 0.4f;
    if (along < wanted) b.vel = Add(b.vel, Scale(n, wanted - along));
  }
}

}  // namespace

State NewMatch(const MatchSetup& setup) {
  State s;
  s.setup = setup;
  s.random = setup.seed != 0 ? setup.seed : 0x2545F491u;
  s.kickOffSide = 0;
  PlaceForKickOff(&s);
  return s;
}

int NetHolding(const Vec2& ball) {
  if (std::fabs(ball.y) >= kGoalHalfWidth) return -1;
  if (ball.x > kHalfLength + kBallRadius) return 1;
  if (ball.x < -(kHalfLength + kBallRadius)) return 0;
  return -1;
}

uint32_t TimeLeftMs(const State& s) {
  return s.clockMs >= s.setup.lengthMs ? 0 : s.setup.lengthMs - s.clockMs;
}

void StopMatch(State* s) {
  if (s->phase == Phase::kOver) return;
  s->phase = Phase::kOver;
  s->completed = 0;
}

Events Advance(State* s, const uint8_t inputs[kSides]) {
  Events events;
  if (s->phase == Phase::kOver) return events;
  ++s->step;
  if (s->phase == Phase::kKickOff) {
    if (s->phaseSteps > 0) --s->phaseSteps;
    if (s->phaseSteps == 0) {
      s->phase = Phase::kPlay;
      events.kickOff = true;
    }
    return events;
  }
  if (s->phase == Phase::kGoal) {
    RollBall(s);
    if (s->phaseSteps > 0) --s->phaseSteps;
    if (s->phaseSteps > 0) return events;
    if (TimeLeftMs(*s) == 0) {
      s->phase = Phase::kOver;
      s->completed = 1;
      events.fullTime = true;
      return events;
    }
    PlaceForKickOff(s);
    return events;
  }

  s->clockMs += kStepMs;
  bool kicks[kPlayers] = {};
  for (int side = 0; side < kSides; ++side) {
    Vec2 dir;
    bool kick = false;
    const int runner = PlayerOf(side, kRunner);
    if (s->setup.control[side] == Control::kComputer) {
      ComputerRunner(s, side, &dir, &kick);
      Move(&s->players[runner], dir, kComputerRunnerSpeed[SkillOf(*s, side)]);
    } else {
      uint8_t in = inputs != nullptr ? inputs[side] : 0;
      dir = {static_cast<float>(((in & kInputRight) != 0) - ((in & kInputLeft) != 0)),
             static_cast<float>(((in & kInputUp) != 0) - ((in & kInputDown) != 0))};
      dir = Normalised(dir, {});
      kick = (in & kInputKick) != 0;
      Move(&s->players[runner], dir, kRunnerSpeed);
    }
    kicks[runner] = kick;
    const int keeper = PlayerOf(side, kKeeper);
    ComputerKeeper(s, side, &dir);
    Move(&s->players[keeper], dir, kKeeperSpeed[SkillOf(*s, side)]);
    kicks[keeper] = true;
  }
  SeparatePlayers(s);
  for (int i = 0; i < kPlayers; ++i) KeepOnPitch(s, i);
  RollBall(s);
  TouchBall(s, kicks, &events);

  const int net = NetHolding(s->ball.pos);
  if (net >= 0) {
    const int scorer = 1 - net;
    if (s->score[scorer] < kMaxScore) ++s->score[scorer];
    s->lastScorer = static_cast<uint8_t>(scorer);
    ++s->goals;
    s->phase = Phase::kGoal;
    s->phaseSteps = kGoalSteps;
    s->kickOffSide = static_cast<uint8_t>(net);  // the side that let it in kicks off
    events.goal = true;
    return events;
  }
  if (TimeLeftMs(*s) == 0) {
    s->phase = Phase::kOver;
    s->completed = 1;
    events.fullTime = true;
  }
  return events;
}

}  // namespace match
