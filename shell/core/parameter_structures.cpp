// The cross-module parameter block: reset to zero at start-up.
#include "core/parameter_structures.h"

#include <cstring>

void ResetParameterStructures(ParameterStructures* block) {
  if (block == nullptr) return;
  std::memset(block, 0, sizeof *block);
}
