// The match's keys for each kind of match and side.
#include <gtest/gtest.h>

#include <initializer_list>

#include "match_input.h"
#include "match_sim.h"
#include "windows.h"

namespace {

using namespace match;

// Marks a set of keys as held in a table indexed by virtual-key code and compares the input bits
// KeysForSide returns for that kind of match and side. The rows for two local players hold keys of
// both at once, so a key read for the wrong side shows up as an extra bit.
TEST(MatchKeys, EachKindOfMatchReadsItsOwnKeys) {
  struct Case {
    const char* name;
    uint32_t kind;
    int side;
    std::initializer_list<int> held;
    uint8_t expected;
  } cases[] = {
      {"solo arrows", kMatchVsComputer, 0, {VK_RIGHT, VK_UP}, kInputRight | kInputUp},
      {"solo letters", kMatchVsComputer, 0, {'A', 'S'}, kInputLeft | kInputDown},
      {"solo kicks with space", kMatchVsComputer, 0, {VK_SPACE}, kInputKick},
      {"solo kicks with enter", kMatchVsComputer, 0, {VK_RETURN}, kInputKick},
      {"solo kicks with ctrl", kMatchVsComputer, 0, {VK_CONTROL}, kInputKick},
      {"network guest plays the arrows", kMatchNetGuest, 1, {VK_LEFT, VK_SPACE}, kInputLeft | kInputKick},
      {"left player of two: letters", kMatchTwoLocal, 0, {'D', 'W', VK_SPACE, VK_LEFT, VK_RETURN},
       kInputRight | kInputUp | kInputKick},
      {"right player of two: arrows", kMatchTwoLocal, 1, {'D', VK_SPACE, VK_DOWN, VK_RETURN},
       kInputDown | kInputKick},
      {"right player ignores the left's keys", kMatchTwoLocal, 1, {'A', 'W', VK_SPACE}, 0},
      {"nothing held", kMatchVsComputer, 0, {}, 0},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no key stays down from the row before.
    bool down[256] = {};
    // The letter rows work as indexes because the virtual-key codes of A to Z are their upper-case
    // ASCII codes.
    for (int k : c.held) down[k] = true;
    EXPECT_EQ(KeysForSide(down, c.kind, c.side), c.expected) << c.name;
  }
}

}  // namespace
