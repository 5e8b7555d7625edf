// The network match's payloads, as they come from the other machine: any
// bytes of any length. A payload the decoder takes is exactly a state's or
// an input's size, encodes back to a payload that decodes to the same, and
// leaves a state the match can go on playing from; one it refuses changes
// nothing.
#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "match_payload.h"

namespace {

using namespace match;

bool SameBody(const Body& a, const Body& b) {
  return std::memcmp(&a.pos, &b.pos, sizeof a.pos) == 0 && std::memcmp(&a.vel, &b.vel, sizeof a.vel) == 0 &&
         std::memcmp(&a.facing, &b.facing, sizeof a.facing) == 0;
}

bool SameDrawnState(const State& a, const State& b) {
  if (a.phase != b.phase || a.step != b.step || a.clockMs != b.clockMs || a.setup.lengthMs != b.setup.lengthMs ||
      a.goals != b.goals || a.score[0] != b.score[0] || a.score[1] != b.score[1] || a.phaseSteps != b.phaseSteps ||
      a.lastScorer != b.lastScorer || a.kickOffSide != b.kickOffSide || a.completed != b.completed)
    return false;
  if (!SameBody(a.ball, b.ball)) return false;
  for (int i = 0; i < kPlayers; ++i)
    if (!SameBody(a.players[i], b.players[i])) return false;
  return true;
}

void CheckState(const uint8_t* data, size_t size) {
  State state = NewMatch(MatchSetup{});
  const State before = state;
  uint8_t flags = 0xEE;
  if (!DecodeState(data, size, &state, &flags)) {
    FUZZ_CHECK(flags == 0xEE);
    FUZZ_CHECK(SameDrawnState(state, before));
    return;
  }
  FUZZ_CHECK(size == kStatePayloadSize);
  FUZZ_CHECK(state.score[0] >= 0 && state.score[0] <= kMaxScore && state.score[1] >= 0 && state.score[1] <= kMaxScore);
  FUZZ_CHECK(state.clockMs <= state.setup.lengthMs && state.setup.lengthMs <= kLongestMatchMs);
  uint8_t again[kStatePayloadSize];
  FUZZ_CHECK(EncodeState(state, flags, again) == kStatePayloadSize);
  State copy = NewMatch(MatchSetup{});
  uint8_t flagsAgain = 0;
  FUZZ_CHECK(DecodeState(again, sizeof again, &copy, &flagsAgain));
  FUZZ_CHECK(flagsAgain == flags);
  FUZZ_CHECK(SameDrawnState(copy, state));
  // The match goes on from it without leaving the pitch's numbers.
  const uint8_t inputs[kSides] = {kInputRight | kInputKick, kInputLeft | kInputUp};
  for (int i = 0; i < 20; ++i) Advance(&state, inputs);
  FUZZ_CHECK(std::isfinite(state.ball.pos.x) && std::isfinite(state.ball.pos.y));
  FUZZ_CHECK(std::fabs(state.ball.pos.x) < 1000 && std::fabs(state.ball.pos.y) < 1000);
}

void CheckInput(const uint8_t* data, size_t size) {
  uint8_t keys = 0xEE, flags = 0xEE;
  if (!DecodeInput(data, size, &keys, &flags)) {
    FUZZ_CHECK(keys == 0xEE && flags == 0xEE);
    return;
  }
  FUZZ_CHECK(size == kInputPayloadSize);
  uint8_t again[kInputPayloadSize];
  FUZZ_CHECK(EncodeInput(keys, flags, again) == kInputPayloadSize);
  uint8_t keysAgain = 0, flagsAgain = 0;
  FUZZ_CHECK(DecodeInput(again, sizeof again, &keysAgain, &flagsAgain));
  FUZZ_CHECK(keysAgain == keys && flagsAgain == flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every payload meets both decoders, as the two ends of a match would
  // meet whatever the other sends.
  CheckState(data, size);
  CheckInput(data, size);
  return 0;
}
