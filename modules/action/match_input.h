// The keys of the match. One player at this machine (against the computer,
// or over the network) runs with the arrow keys or W A S D and kicks with
// Space, Enter or Ctrl; two players share the keyboard as W A S D and Space
// (the left side) and the arrow keys and Enter (the right side).
#pragma once

#include <cstdint>

#include "game_state.h"

namespace match {

// What the keys held down (indexed by virtual-key code) ask of the runner
// of side, in the match kind (MatchKind).
uint8_t KeysForSide(const bool down[256], uint32_t matchKind, int side);

}  // namespace match
