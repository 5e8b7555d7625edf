// Span coverage of scene mode 1: per row a sorted list of covered pixel runs
// (ascending, never overlapping or touching), the cut of a span into its
// visible pieces, and the fixed node pools they live in.
#pragma once

#include <cstdint>

#include "soft_internal.h"

namespace soft {

// A fixed pool handed out front to back and reset as a whole. Allocation
// fails when it would leave the cursor at the end, so the last node is never
// used: a pool of N nodes holds N - 1.
struct CoverPool {
  RunNode* nodes;
  int32_t capacity;
  int32_t cursor;

  RunNode* Take() {
    if (cursor + 1 >= capacity) return nullptr;
    return &nodes[cursor++];
  }
  void Reset() { cursor = 0; }
};

// Cuts [a, b) on one row against the list at *head. Partial sets *pieces to
// a null-terminated list of the uncovered runs, taken from piece_pool. Unless
// keep, the span is then merged into the list (new nodes from cover_pool).
// Exhausted means a pool ran out: nothing was changed, nothing stays
// allocated, and the caller draws the span whole.
CutResult CutAndCover(RunNode** head, int32_t a, int32_t b, bool keep, CoverPool& cover_pool,
                        CoverPool& piece_pool, RunNode** pieces);

}  // namespace soft
