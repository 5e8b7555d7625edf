// The network match's payloads (see match_payload.h). Fields are written
// little-endian at fixed offsets, floats as their IEEE 754 bits, so both
// machines read the same bytes whatever their build.
//
// State payload:
//   0  'M' 'S' version phase
//   4  step, clock (ms), length (ms), goals          (u32 each)
//   20 score 0, score 1, last scorer, kick-off side, completed, flags (u8 each)
//   26 pause steps (u16)
//   28 ball: position x y, velocity x y              (f32 each)
//   44 four players: position, velocity, facing      (6 f32 each)
//   140 to 255: zero
// Input payload: 'M' 'I' version keys flags, then three zero bytes.
#include "match_payload.h"

#include <cmath>
#include <cstring>

namespace match {

namespace {

constexpr size_t kBodyBytes = 24;
constexpr size_t kBallAt = 28;
constexpr size_t kPlayersAt = 44;
static_assert(kPlayersAt + kPlayers * kBodyBytes <= kStatePayloadSize, "the state fits its payload");

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutF32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(p, bits);
}
float GetF32(const uint8_t* p) {
  uint32_t bits = GetU32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Positions may lie a little outside the boards (a ball in the net); speeds
// stay far below what the rules produce. Anything else is not a state.
bool Within(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }
constexpr float kPositionLimit = kHalfLength + kGoalDepth + 8.0f;
constexpr float kSpeedLimit = 200.0f;

bool ReadVec(const uint8_t* p, float limit, Vec2* out) {
  Vec2 v{GetF32(p), GetF32(p + 4)};
  if (!Within(v.x, limit) || !Within(v.y, limit)) return false;
  *out = v;
  return true;
}

}  // namespace

size_t EncodeState(const State& s, uint8_t flags, uint8_t* out) {
  std::memset(out, 0, kStatePayloadSize);
  out[0] = 'M';
  out[1] = 'S';
  out[2] = kPayloadVersion;
  out[3] = static_cast<uint8_t>(s.phase);
  PutU32(out + 4, s.step);
  PutU32(out + 8, s.clockMs);
  PutU32(out + 12, s.setup.lengthMs);
  PutU32(out + 16, s.goals);
  out[20] = static_cast<uint8_t>(s.score[0]);
  out[21] = static_cast<uint8_t>(s.score[1]);
  out[22] = s.lastScorer;
  out[23] = s.kickOffSide;
  out[24] = s.completed;
  out[25] = flags;
  out[26] = static_cast<uint8_t>(s.phaseSteps);
  out[27] = static_cast<uint8_t>(s.phaseSteps >> 8);
  auto body = [](uint8_t* p, const Body& b, bool facing) {
    PutF32(p, b.pos.x), PutF32(p + 4, b.pos.y), PutF32(p + 8, b.vel.x), PutF32(p + 12, b.vel.y);
    if (facing) PutF32(p + 16, b.facing.x), PutF32(p + 20, b.facing.y);
  };
  body(out + kBallAt, s.ball, false);
  for (int i = 0; i < kPlayers; ++i) body(out + kPlayersAt + i * kBodyBytes, s.players[i], true);
  return kStatePayloadSize;
}

bool DecodeState(const uint8_t* p, size_t length, State* state, uint8_t* flags) {
  if (p == nullptr || length != kStatePayloadSize) return false;
  if (p[0] != 'M' || p[1] != 'S' || p[2] != kPayloadVersion) return false;
  if (p[3] > static_cast<uint8_t>(Phase::kOver)) return false;
  State s = *state;
  s.phase = static_cast<Phase>(p[3]);
  s.step = GetU32(p + 4);
  s.clockMs = GetU32(p + 8);
  s.setup.lengthMs = GetU32(p + 12);
  s.goals = GetU32(p + 16);
  if (s.setup.lengthMs > kLongestMatchMs || s.clockMs > s.setup.lengthMs) return false;
  if (p[20] > kMaxScore || p[21] > kMaxScore || p[22] >= kSides || p[23] >= kSides || p[24] > 1) return false;
  if ((p[25] & ~kStateFinal) != 0) return false;
  if (s.goals > 2u * kMaxScore) return false;
  s.score[0] = p[20];
  s.score[1] = p[21];
  s.lastScorer = p[22];
  s.kickOffSide = p[23];
  s.completed = p[24];
  s.phaseSteps = static_cast<uint16_t>(p[26] | p[27] << 8);
  auto body = [](const uint8_t* q, Body* b, bool facing) {
    if (!ReadVec(q, kPositionLimit, &b->pos) || !ReadVec(q + 8, kSpeedLimit, &b->vel)) return false;
    return !facing || ReadVec(q + 16, 1.5f, &b->facing);
  };
  if (!body(p + kBallAt, &s.ball, false)) return false;
  for (int i = 0; i < kPlayers; ++i)
    if (!body(p + kPlayersAt + i * kBodyBytes, &s.players[i], true)) return false;
  *state = s;
  if (flags != nullptr) *flags = p[25];
  return true;
}

size_t EncodeInput(uint8_t keys, uint8_t flags, uint8_t* out) {
  std::memset(out, 0, kInputPayloadSize);
  out[0] = 'M';
  out[1] = 'I';
  out[2] = kPayloadVersion;
  out[3] = keys;
  out[4] = flags;
  return kInputPayloadSize;
}

bool DecodeInput(const uint8_t* p, size_t length, uint8_t* keys, uint8_t* flags) {
  if (p == nullptr || length != kInputPayloadSize) return false;
  if (p[0] != 'M' || p[1] != 'I' || p[2] != kPayloadVersion) return false;
  constexpr uint8_t kAllKeys = kInputLeft | kInputRight | kInputUp | kInputDown | kInputKick;
  if ((p[3] & ~kAllKeys) != 0 || (p[4] & ~(kInputLeaving | kInputSawFinal)) != 0) return false;
  *keys = p[3];
  *flags = p[4];
  return true;
}

}  // namespace match
