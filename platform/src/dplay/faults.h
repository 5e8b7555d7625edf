// Test fault injection on delivered DirectPlay messages, from
// VELMOR_DPLAY_FAULTS: messages dropped, duplicated, damaged, and delivered
// late. Jittered delays let later messages overtake earlier ones, so a
// delayed plan also reorders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmor::dplay {

struct FaultPlan {
  double drop = 0.0;
  double dup = 0.0;
  double corrupt = 0.0;
  uint32_t corruptBytes = 0;  // 0: a flip anywhere; n: only in the first n bytes
  uint32_t delayMs = 0;       // each copy waits delay ± jitter (platform ms)
  uint32_t jitterMs = 0;
  uint32_t seed = 1;
  bool Any() const { return drop > 0.0 || dup > 0.0 || corrupt > 0.0 || delayMs > 0 || jitterMs > 0; }
};

// "drop=P,dup=P,corrupt=P,corruptbytes=N,delay=MS,jitter=MS,seed=N" (the
// VELMOR_DPLAY_FAULTS setting); unknown keys and values that are not numbers
// are left out, probabilities are capped at 1 and times at one minute, each
// with a warning line.
FaultPlan ParseFaultPlan(const std::string& text);

// One copy of a message as the plan delivers it, with the platform time from
// which it may be received.
struct DeliveredCopy {
  std::vector<uint8_t> data;
  uint64_t dueMs = 0;
};

class FaultInjector {
 public:
  explicit FaultInjector(const FaultPlan& plan);
  bool Active() const { return itsPlan.Any(); }
  // The copies of one message that arrive: none, one, or two when it is
  // duplicated, each possibly damaged and delayed on its own.
  void Apply(const uint8_t* data, size_t size, uint64_t nowMs, std::vector<DeliveredCopy>* copies);

 private:
  bool Chance(double probability);
  FaultPlan itsPlan;
  std::mt19937 itsRandom;
};

}  // namespace velmor::dplay
