// Test control: what GlobalMemoryStatus reports.
#pragma once

#include <cstdint>

namespace velmor::testing {

// Reports `bytes` as the total physical memory (available memory is capped
// to it); 0 goes back to the machine's own figures.
void SetTotalPhysicalMemory(uint64_t bytes);

}  // namespace velmor::testing
