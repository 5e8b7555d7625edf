// The network match's payloads, carried by the shell's reliable transport
// (in order, nothing lost): the host runs the match and sends its whole
// state every step in one 256-byte payload; the guest sends its keys every
// step in a small one. A payload from the other machine is outside input:
// its length, marks and every value are checked before anything is used,
// and a payload that fails is left alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "match_sim.h"

namespace match {

inline constexpr size_t kStatePayloadSize = 256;
inline constexpr size_t kInputPayloadSize = 8;
inline constexpr uint8_t kPayloadVersion = 1;
inline constexpr uint32_t kLongestMatchMs = 10 * 60 * 1000;

// What the host adds to the state.
enum StateFlags : uint8_t {
  kStateFinal = 1,  // the match is over for good: show the result and leave
};

// What the guest adds to its keys.
enum InputFlags : uint8_t {
  kInputLeaving = 1,    // the guest's player pressed Escape
  kInputSawFinal = 2,   // the guest has the final state
};

// Writes the state (the parts the guest draws and shows) into out, which
// holds kStatePayloadSize bytes; returns kStatePayloadSize.
size_t EncodeState(const State& state, uint8_t flags, uint8_t* out);
// Reads a state payload into *state (the setup's length and the drawn
// parts; the computer's private fields stay as they were). false, and
// nothing changed, unless the payload is a sound state of exactly
// kStatePayloadSize bytes.
bool DecodeState(const uint8_t* payload, size_t length, State* state, uint8_t* flags);

size_t EncodeInput(uint8_t keys, uint8_t flags, uint8_t* out);
bool DecodeInput(const uint8_t* payload, size_t length, uint8_t* keys, uint8_t* flags);

}  // namespace match
