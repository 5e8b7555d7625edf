// Keys to runner input (see match_input.h).
#include "match_input.h"

#include "match_sim.h"
#include "windows.h"

namespace match {

namespace {

// Turns a table of held keys into the input bits that one runner obeys. The match kind picks the
// key sets: with two local players each side reads its own, and in any other kind the side is
// ignored and both solo sets are merged. An unused kick slot holds 0, which Read skips.
struct KeySet {
  UINT left, right, up, down;
  UINT kicks[3];
};

constexpr KeySet kArrows = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, {VK_RETURN, 0, 0}};
constexpr KeySet kLetters = {'A', 'D', 'W', 'S', {VK_SPACE, 0, 0}};
constexpr KeySet kSolo[] = {{VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, {VK_SPACE, VK_RETURN, VK_CONTROL}},
                            {'A', 'D', 'W', 'S', {VK_SPACE, VK_RETURN, VK_CONTROL}}};

// Opposite keys can both set their bits; Advance subtracts one from the other, so they cancel.
uint8_t Read(const bool down[256], const KeySet& keys) {
  uint8_t bits = 0;
  if (down[keys.left & 0xFF]) bits |= kInputLeft;
  if (down[keys.right & 0xFF]) bits |= kInputRight;
  if (down[keys.up & 0xFF]) bits |= kInputUp;
  if (down[keys.down & 0xFF]) bits |= kInputDown;
  for (UINT k : keys.kicks)
    if (k != 0 && down[k & 0xFF]) bits |= kInputKick;
  return bits;
}

}  // namespace

uint8_t KeysForSide(const bool down[256], uint32_t matchKind, int side) {
  if (matchKind == kMatchTwoLocal) return Read(down, side == 0 ? kLetters : kArrows);
  return static_cast<uint8_t>(Read(down, kSolo[0]) | Read(down, kSolo[1]));
}

}  // namespace match
