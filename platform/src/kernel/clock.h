// The one platform clock behind timeGetTime, GetTickCount, Sleep, wait
// time-outs and multimedia timers. VELMOR_TIME_SCALE=N runs it N times faster
// than real time, so every ratio between waits stays intact in fast tests.
#pragma once

#include <chrono>
#include <cstdint>

namespace velmor::kernel {

using RealClock = std::chrono::steady_clock;

// Platform milliseconds since process start, not wrapped.
uint64_t ClockNowMs();
// The real instant at which `ms` platform milliseconds from now have passed.
RealClock::time_point RealDeadline(uint64_t ms);
// The real duration of `ms` platform milliseconds.
RealClock::duration RealDuration(uint64_t ms);
double ClockScale();

}  // namespace velmor::kernel
