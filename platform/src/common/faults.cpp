// Failure injection by call name: the calls a test arms fail the given
// number of times with the result it asked for.
#include "common/faults.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "common/testing_export.h"

namespace velmor {
namespace {

// Keeps a map from call name to failures left and result, filled by the test side and used up by
// ShouldFail, one failure at a time. The mutex guards the map; armedCount follows the number of
// its entries, so that ShouldFail can answer without the lock when there are none.
struct Armed {
  int remaining = 0;
  int64_t result = 0;
};

struct Faults {
  std::mutex lock;
  std::map<std::string, Armed> byCall;
  std::atomic<int> armedCount{0};
};

Faults& TheFaults() {
  static Faults* faults = new Faults;
  return *faults;
}

}  // namespace

bool ShouldFail(const char* call, int64_t* result) {
  Faults& faults = TheFaults();
  // Read without the lock, so a call that runs alongside FailCall on another thread may still miss
  // the new entry.
  if (faults.armedCount.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(faults.lock);
  auto it = faults.byCall.find(call);
  if (it == faults.byCall.end() || it->second.remaining == 0) return false;
  if (result != nullptr) *result = it->second.result;
  // The last failure takes the entry away: after FailCall with times 2, two calls fail and the
  // third finds nothing.
  if (--it->second.remaining == 0) {
    faults.byCall.erase(it);
    faults.armedCount.fetch_sub(1, std::memory_order_release);
  }
  return true;
}

namespace testing {

VELMOR_TESTING_API void FailCall(const char* call, int times, int64_t result) {
  Faults& faults = TheFaults();
  std::lock_guard<std::mutex> hold(faults.lock);
  auto it = faults.byCall.find(call);
  if (times <= 0) {
    if (it != faults.byCall.end()) {
      faults.byCall.erase(it);
      faults.armedCount.fetch_sub(1, std::memory_order_release);
    }
    return;
  }
  // Arming a name again replaces its count and result, so only a new name raises armedCount.
  if (it == faults.byCall.end()) faults.armedCount.fetch_add(1, std::memory_order_release);
  faults.byCall[call] = Armed{times, result};
}

VELMOR_TESTING_API void ClearFailures() {
  Faults& faults = TheFaults();
  std::lock_guard<std::mutex> hold(faults.lock);
  faults.byCall.clear();
  faults.armedCount.store(0, std::memory_order_release);
}

}  // namespace testing
}  // namespace velmor
