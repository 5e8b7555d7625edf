// How much faster than real time the music tests run the platform clock.
// The stream refills a half buffer (1.1 s of the test tunes) on a 300 ms
// tick, so a tick may be up to 0.8 s of platform time late before a refill
// is missed; divided by the scale, that is the real time a loaded machine
// may keep the timer thread waiting. Sanitizer builds run slower and get
// more of it.
#pragma once

namespace velmor::test {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kMusicClockScale = 2;
#else
constexpr double kMusicClockScale = 5;
#endif

}  // namespace velmor::test
