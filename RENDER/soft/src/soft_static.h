// Scene-mode-1 storage of the software driver: capacities of the coverage
// pools and read access to the lists for checks.
#pragma once

#include <cstdint>

#include "soft_internal.h"

namespace soft {

inline constexpr int32_t kCoverPoolNodes = 5000;  // working coverage of one scene
inline constexpr int32_t kPiecePoolNodes = 5000;  // visible-piece lists of one scene
inline constexpr int32_t kStaticNodes = 1000;     // static spans of one viewport

// The static list of a surface row of a viewport, and the working coverage of
// a surface row; null when empty or out of range.
const RunNode* StaticSpanRow(int32_t viewport, int32_t surfaceRow);
const RunNode* CoverageRow(int32_t surfaceRow);

}  // namespace soft
