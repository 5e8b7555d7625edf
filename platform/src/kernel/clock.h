// The one platform clock behind timeGetTime, GetTickCount, Sleep, wait
// time-outs and multimedia timers. VELMOR_TIME_SCALE=N runs it N times faster
// than real time, so every ratio between waits stays intact in fast tests.
// Tests can also run it as a virtual clock, which stands still while any
// thread runs and jumps to the next deadline when every thread is blocked.
#pragma once

#include <chrono>
#include <cstdint>

namespace velmor::kernel {

using RealClock = std::chrono::steady_clock;

// Platform milliseconds since process start, not wrapped.
uint64_t ClockNowMs();
// The same with the fraction, for deadlines.
double ClockNowExact();
// The real instant at which `ms` platform milliseconds from now have passed.
RealClock::time_point RealDeadline(uint64_t ms);
// The real duration of `ms` platform milliseconds.
RealClock::duration RealDuration(uint64_t ms);
// The real instant at which the platform clock reaches `platformMs`, as far
// as the clock runs now; time_point::max() while the virtual clock runs.
RealClock::time_point RealDeadlineAt(double platformMs);
double ClockScale();

// The virtual clock (a test setting; off unless a test turns it on).
bool VirtualClockRunning();
// Moves the virtual clock forward to `platformMs` (never back). Sleepers are
// not told: the caller wakes those whose deadline came.
void AdvanceVirtualClockTo(double platformMs);

}  // namespace velmor::kernel
