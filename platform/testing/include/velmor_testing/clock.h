// Test control: the platform clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::testing {

// Runs the platform clock `scale` times faster than real time from now on
// (VELMOR_TIME_SCALE sets it at start). Invalid values mean 1.
void SetTimeScale(double scale);
double TimeScale();
// Moves timeGetTime/GetTickCount forward by `ms` at once, for tests of the
// 32-bit wrap. Waits already under way are not shortened.
void SkipClock(uint32_t ms);

// Open kernel handles of the process, for leak checks.
size_t OpenHandleCount();

}  // namespace velmor::testing
