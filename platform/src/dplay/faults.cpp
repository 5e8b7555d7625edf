// Test fault injection on delivered DirectPlay messages.
#include "dplay/faults.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/setting_warning.h"

namespace velmor::dplay {

namespace {

// Turns the DPLAY_FAULTS text into a plan and applies it to messages being delivered.
// ParseFaultPlan yields limited values, the FaultInjector seeds its generator from them, and Apply
// turns one message into zero, one or two copies with a due time. The random draws share one
// generator, so their order matters: the same seed and the same messages give the same faults.
constexpr double kMaxFaultTimeMs = 60000.0;

std::string FormatLimit(double limit) {
  char text[32];
  // Ten digits keep the largest limits readable: 4e9 prints as 4000000000, where the default
  // precision would give 4e+09.
  std::snprintf(text, sizeof text, "%.10g", limit);
  return text;
}

}  // namespace

// Reads NAME=VALUE items between commas; empty items are skipped, and a name given twice keeps its
// last usable value.
FaultPlan ParseFaultPlan(const std::string& text) {
  FaultPlan plan;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    // Each item that cannot be used is said once, and left out or capped.
    auto refuse = [&](const std::string& problem) { WarnSetting("DPLAY_FAULTS", item, problem, "this item is left out"); };
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      refuse("not NAME=VALUE");
      continue;
    }
    std::string key = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    const bool isProbability = key == "drop" || key == "dup" || key == "corrupt";
    const bool isTime = key == "delay" || key == "jitter";
    if (!isProbability && !isTime && key != "corruptbytes" && key != "seed") {
      refuse("not drop, dup, corrupt, corruptbytes, seed, delay or jitter");
      continue;
    }
    char* stop = nullptr;
    double number = std::strtod(value.c_str(), &stop);
    // The whole value must be a number, so "10ms" is refused. The negated comparison also catches
    // NaN, which a plain test for below zero would let through.
    if (stop == value.c_str() || *stop != '\0' || !(number >= 0.0) || number == HUGE_VAL) {
      refuse("not a number, 0 or more");
      continue;
    }
    // Besides limiting the value, this keeps the conversions below in range, since even 4e9 fits
    // in 32 bits. Fractions are cut off there: a delay of 12.7 becomes 12.
    auto capped = [&](double limit) {
      if (number <= limit) return number;
      WarnSetting("DPLAY_FAULTS", item, "above " + FormatLimit(limit), "using " + FormatLimit(limit));
      return limit;
    };
    if (key == "drop") plan.drop = capped(1.0);
    else if (key == "dup") plan.dup = capped(1.0);
    else if (key == "corrupt") plan.corrupt = capped(1.0);
    else if (key == "corruptbytes") plan.corruptBytes = static_cast<uint32_t>(capped(1e9));
    else if (key == "delay") plan.delayMs = static_cast<uint32_t>(capped(kMaxFaultTimeMs));
    else if (key == "jitter") plan.jitterMs = static_cast<uint32_t>(capped(kMaxFaultTimeMs));
    else plan.seed = static_cast<uint32_t>(capped(4e9));
  }
  return plan;
}

FaultInjector::FaultInjector(const FaultPlan& plan) : itsPlan(plan), itsRandom(plan.seed) {}

bool FaultInjector::Chance(double probability) {
  // A fault that is off draws no random number. Draws lie from 0 up to but not including 1, so a
  // probability of 1 always hits.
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
      // Limits the damage to the first corruptBytes bytes: with 4, a message of 100 bytes is hit
      // at index 0 to 3. Flipping one bit always changes the byte.
      if (itsPlan.corruptBytes != 0 && itsPlan.corruptBytes < span) span = itsPlan.corruptBytes;
      const size_t at = std::uniform_int_distribution<size_t>(0, span - 1)(itsRandom);
      copy.data[at] ^= static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(itsRandom));
    }
    int64_t delay = itsPlan.delayMs;
    if (itsPlan.jitterMs > 0) {
      const int64_t jitter = itsPlan.jitterMs;
      // Jitter works both ways and may outweigh the delay: 50 with a jitter of 80 gives -30 to
      // 130, and a negative result becomes due now. Each copy draws its own, so later messages can
      // overtake earlier ones.
      delay += std::uniform_int_distribution<int64_t>(-jitter, jitter)(itsRandom);
    }
    copy.dueMs = nowMs + static_cast<uint64_t>(delay > 0 ? delay : 0);
    copies->push_back(std::move(copy));
  }
}

}  // namespace velmor::dplay
