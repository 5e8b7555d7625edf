// Test control: the platform clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::testing {

// Runs the platform clock `scale` times faster than real time from now on
// (VELMOR_TIME_SCALE sets it at start). Invalid values mean 1. Sleeps, waits
// and timer events already under way follow the change: their deadlines are
// platform times.
void SetTimeScale(double scale);
double TimeScale();
// Moves timeGetTime/GetTickCount forward by `ms` at once, for tests of the
// 32-bit wrap; sleeps, waits and timer events whose deadline that passes end.
void SkipClock(uint32_t ms);

// Open kernel handles of the process, for leak checks.
size_t OpenHandleCount();

}  // namespace velmor::testing

namespace velmor::testing {

// What timeGetDevCaps reports from now on (1 and 1000000 at start); begun
// periods and event delays are checked against it.
void SetTimerCaps(uint32_t periodMin, uint32_t periodMax);
// How many timeBeginPeriod(period) calls are not yet ended.
unsigned TimerPeriodCount(uint32_t period);
// Timer events set and not yet killed (one-shot events leave when they fire).
size_t RunningTimerEvents();

}  // namespace velmor::testing
