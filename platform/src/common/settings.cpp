// The VELMOR_ settings, read from the environment.
#include "common/settings.h"

#include <cstdlib>
#include <string>

namespace velmor {

// Builds the variable's name and looks it up in the environment anew on each call; SettingNumber
// parses the text Setting returns.
std::string Setting(const char* name, const std::string& fallback) {
  std::string key = std::string("VELMOR_") + name;
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}

double SettingNumber(const char* name, double fallback) {
  std::string text = Setting(name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "1.5x" gives the fallback.
  if (end == text.c_str() || *end != '\0') return fallback;
  return value;
}

}  // namespace velmor
