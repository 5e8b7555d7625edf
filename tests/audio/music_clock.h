// The music tests run on the virtual clock: platform time passes only while
// every platform thread waits, so the stream's 300 ms refill tick is never
// late and the device plays exactly what the stream had refilled, however
// loaded the machine is. A minute of pause costs no real time either.
#pragma once

#include <cstdint>
#include <functional>

#include "velmor_testing/audio.h"
#include "windows.h"

namespace velmor::test {

// Platform time a test waits at most for what it listens for, as a safety
// net that fails the test: far beyond what any of them needs.
constexpr uint32_t kMusicWaitLimitMs = 10 * 60 * 1000;

// Lets platform time pass a tick of the stream at a time (a platform Sleep,
// so the virtual clock moves on) until what the device played satisfies
// `done`; false once kMusicWaitLimitMs of platform time have passed.
inline bool PlayedUntil(const std::function<bool(const velmor::testing::AudioCapture&)>& done) {
  constexpr DWORD kStepMs = 300;
  for (uint32_t waited = 0; waited <= kMusicWaitLimitMs; waited += kStepMs) {
    if (done(velmor::testing::ReadAudioCapture())) return true;
    Sleep(kStepMs);
  }
  return false;
}

}  // namespace velmor::test
