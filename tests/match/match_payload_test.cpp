// The network match's payloads: a state survives the trip whole, and a
// payload that is not exactly a sound state or input (its length, its
// marks, any value out of range) is refused and changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "match_payload.h"

namespace {

using namespace match;

// Sends match states and key inputs through their encoders and decoders and checks both outcomes.
// Played makes a state well away from its starting values, and ExpectSameDrawnState compares it
// with what comes back. The refusal tests take a good payload, spoil one thing per case and check
// that the decoder returns false and leaves its outputs as they were.
State Played() {
  MatchSetup setup;
  setup.control[1] = Control::kComputer;
  setup.lengthMs = 120000;
  State s = NewMatch(setup);
  const uint8_t inputs[kSides] = {kInputRight | kInputKick, 0};
  // The kick-off pause lasts 50 steps, so 400 go well into play and the positions and velocities
  // are no longer the starting ones.
  for (int i = 0; i < 400; ++i) Advance(&s, inputs);
  s.score[0] = 3;
  // 99 is the highest score a payload may carry; the refusal table below tries 100.
  s.score[1] = 99;
  return s;
}

// Compares only part of the setup, its length. The vectors are compared byte by byte, so a float
// has to come back with the very same bits: 0.0 and -0.0 would count as different.
void ExpectSameDrawnState(const State& a, const State& b) {
  EXPECT_EQ(a.phase, b.phase);
  EXPECT_EQ(a.step, b.step);
  EXPECT_EQ(a.clockMs, b.clockMs);
  EXPECT_EQ(a.setup.lengthMs, b.setup.lengthMs);
  EXPECT_EQ(a.goals, b.goals);
  EXPECT_EQ(a.score[0], b.score[0]);
  EXPECT_EQ(a.score[1], b.score[1]);
  EXPECT_EQ(a.phaseSteps, b.phaseSteps);
  EXPECT_EQ(a.completed, b.completed);
  EXPECT_EQ(std::memcmp(&a.ball.pos, &b.ball.pos, sizeof(Vec2)), 0);
  EXPECT_EQ(std::memcmp(&a.ball.vel, &b.ball.vel, sizeof(Vec2)), 0);
  for (int i = 0; i < kPlayers; ++i) {
    EXPECT_EQ(std::memcmp(&a.players[i].pos, &b.players[i].pos, sizeof(Vec2)), 0) << i;
    EXPECT_EQ(std::memcmp(&a.players[i].vel, &b.players[i].vel, sizeof(Vec2)), 0) << i;
    EXPECT_EQ(std::memcmp(&a.players[i].facing, &b.players[i].facing, sizeof(Vec2)), 0) << i;
  }
}

TEST(StatePayload, RoundTripsInTwoHundredFiftySixBytes) {
  const State sent = Played();
  // The eight spare bytes keep their 0xAB unless the encoder runs over the end; the first of them
  // is checked.
  uint8_t payload[kStatePayloadSize + 8];
  std::memset(payload, 0xAB, sizeof payload);
  ASSERT_EQ(EncodeState(sent, kStateFinal, payload), kStatePayloadSize);
  EXPECT_EQ(payload[kStatePayloadSize], 0xAB) << "nothing written past the payload";
  State got = NewMatch(MatchSetup{});
  uint8_t flags = 0;
  ASSERT_TRUE(DecodeState(payload, kStatePayloadSize, &got, &flags));
  EXPECT_EQ(flags, kStateFinal);
  ExpectSameDrawnState(sent, got);
}

// Copies the bytes because the payload is a byte buffer, and writing through a float pointer would
// break the aliasing rules.
void PutFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }  // the test runs little-endian

TEST(StatePayload, RefusesWhatIsNotASoundState) {
  const State sent = Played();
  uint8_t good[kStatePayloadSize];
  EncodeState(sent, 0, good);
  struct Case {
    const char* name;
    size_t length;
    // Null in the rows where the length alone is wrong.
    std::function<void(uint8_t*)> spoil;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The offsets follow the payload's layout: ball position at 28, then players of 24 bytes each
  // from 44, with velocity 8 and facing 16 bytes in. So 44 + 24 + 8 = 76 is player 1's velocity,
  // and 44 + 3 * 24 + 16 = 132 is player 3's facing. Three bytes of 0xFF from 8 make the clock at
  // least 16777215 ms, far past the 120000 ms length.
  const Case cases[] = {
      {"empty", 0, nullptr},
      {"one byte short", kStatePayloadSize - 1, nullptr},
      {"one byte long", kStatePayloadSize + 1, nullptr},
      {"an input payload's length", kInputPayloadSize, nullptr},
      {"another mark", kStatePayloadSize, [](uint8_t* p) { p[0] = 'L'; }},
      {"another version", kStatePayloadSize, [](uint8_t* p) { p[2] = 2; }},
      {"unknown phase", kStatePayloadSize, [](uint8_t* p) { p[3] = 4; }},
      {"clock past the length", kStatePayloadSize, [](uint8_t* p) { p[8] = 0xFF, p[9] = 0xFF, p[10] = 0xFF; }},
      {"longer than any match", kStatePayloadSize, [](uint8_t* p) { p[14] = 0xFF; }},
      {"score above 99", kStatePayloadSize, [](uint8_t* p) { p[20] = 100; }},
      {"scorer not a side", kStatePayloadSize, [](uint8_t* p) { p[22] = 2; }},
      {"unknown flag", kStatePayloadSize, [](uint8_t* p) { p[25] = 0x80; }},
      {"ball not a number", kStatePayloadSize, [nan](uint8_t* p) { PutFloat(p + 28, nan); }},
      {"ball far off the pitch", kStatePayloadSize, [](uint8_t* p) { PutFloat(p + 32, 1e6f); }},
      {"player infinitely fast", kStatePayloadSize,
       [](uint8_t* p) { PutFloat(p + 44 + 24 + 8, std::numeric_limits<float>::infinity()); }},
      {"facing not a direction", kStatePayloadSize, [](uint8_t* p) { PutFloat(p + 44 + 3 * 24 + 16, 9.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(good, good + kStatePayloadSize);
    // One byte more than a payload, so the case that is a byte too long still reads inside the
    // buffer.
    bytes.resize(kStatePayloadSize + 1, 0);
    if (c.spoil) c.spoil(bytes.data());
    State target = NewMatch(MatchSetup{});
    // A decoder that filled the target field by field and then met a bad value would differ from
    // this copy.
    const State before = target;
    uint8_t flags = 0x5A;
    EXPECT_FALSE(DecodeState(bytes.data(), c.length, &target, &flags));
    EXPECT_EQ(flags, 0x5A);
    ExpectSameDrawnState(before, target);
  }
  State target;
  // The length is right, so the null pointer itself has to be what is refused.
  EXPECT_FALSE(DecodeState(nullptr, kStatePayloadSize, &target, nullptr));
}

TEST(InputPayload, RoundTripsAndRefusesAnythingElse) {
  uint8_t payload[kInputPayloadSize];
  ASSERT_EQ(EncodeInput(kInputUp | kInputKick, kInputSawFinal, payload), kInputPayloadSize);
  uint8_t keys = 0, flags = 0;
  ASSERT_TRUE(DecodeInput(payload, kInputPayloadSize, &keys, &flags));
  EXPECT_EQ(keys, kInputUp | kInputKick);
  EXPECT_EQ(flags, kInputSawFinal);

  struct Case {
    const char* name;
    size_t length;
    // The byte to overwrite with value, or -1 when only the length is wrong.
    int at;
    uint8_t value;
  } cases[] = {
      {"short", kInputPayloadSize - 1, -1, 0}, {"long", kInputPayloadSize + 1, -1, 0},
      {"a state's length", kStatePayloadSize, -1, 0}, {"another mark", kInputPayloadSize, 1, 'S'},
      {"unknown key", kInputPayloadSize, 3, 0x20}, {"unknown flag", kInputPayloadSize, 4, 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(payload, payload + kInputPayloadSize);
    // Zero-filled to the longest length in the table, so each case's length stays inside the
    // buffer.
    bytes.resize(kStatePayloadSize, 0);
    if (c.at >= 0) bytes[static_cast<size_t>(c.at)] = c.value;
    // Set again for each case, so a write by a refused decode shows against 0x77.
    keys = flags = 0x77;
    EXPECT_FALSE(DecodeInput(bytes.data(), c.length, &keys, &flags));
    EXPECT_EQ(keys, 0x77);
    EXPECT_EQ(flags, 0x77);
  }
}

}  // namespace
