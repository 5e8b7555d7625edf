// Test fault injection on delivered DirectPlay messages.
#include "dplay/faults.h"

#include <cstdlib>

namespace velmor::dplay {

namespace {

constexpr double kMaxFaultTimeMs = 60000.0;

}  // namespace

FaultPlan ParseFaultPlan(const std::string& text) {
  FaultPlan plan;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string key = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    char* stop = nullptr;
    double number = std::strtod(value.c_str(), &stop);
    if (stop == value.c_str() || *stop != '\0' || !(number >= 0.0)) continue;
    auto probability = [](double p) { return p > 1.0 ? 1.0 : p; };
    auto milliseconds = [](double ms) { return static_cast<uint32_t>(ms > kMaxFaultTimeMs ? kMaxFaultTimeMs : ms); };
    if (key == "drop") plan.drop = probability(number);
    else if (key == "dup") plan.dup = probability(number);
    else if (key == "corrupt") plan.corrupt = probability(number);
    else if (key == "corruptbytes") plan.corruptBytes = static_cast<uint32_t>(number > 1e9 ? 1e9 : number);
    else if (key == "delay") plan.delayMs = milliseconds(number);
    else if (key == "jitter") plan.jitterMs = milliseconds(number);
    else if (key == "seed") plan.seed = static_cast<uint32_t>(number > 4e9 ? 4e9 : number);
  }
  return plan;
}

FaultInjector::FaultInjector(const FaultPlan& plan) : itsPlan(plan), itsRandom(plan.seed) {}

bool FaultInjector::Chance(double probability) {
  if (probability <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(itsRandom) < probability;
}

void FaultInjector::Apply(const uint8_t* data, size_t size, uint64_t nowMs, std::vector<DeliveredCopy>* copies) {
  copies->clear();
  if (Chance(itsPlan.drop)) return;
  const int count = Chance(itsPlan.dup) ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    DeliveredCopy copy;
    copy.data.assign(data, data + size);
    if (Chance(itsPlan.corrupt) && size > 0) {
      size_t span = size;
      if (itsPlan.corruptBytes != 0 && itsPlan.corruptBytes < span) span = itsPlan.corruptBytes;
      const size_t at = std::uniform_int_distribution<size_t>(0, span - 1)(itsRandom);
      copy.data[at] ^= static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(itsRandom));
    }
    int64_t delay = itsPlan.delayMs;
    if (itsPlan.jitterMs > 0) {
      const int64_t jitter = itsPlan.jitterMs;
      delay += std::uniform_int_distribution<int64_t>(-jitter, jitter)(itsRandom);
    }
    copy.dueMs = nowMs + static_cast<uint64_t>(delay > 0 ? delay : 0);
    copies->push_back(std::move(copy));
  }
}

}  // namespace velmor::dplay
