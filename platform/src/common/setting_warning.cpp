// The settings warning: one line on stderr per unusable setting value.
#include "common/setting_warning.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace velmor {

void WarnSetting(const char* name, const std::string& value, const std::string& problem,
                 const std::string& instead) {
  // Settings are read again and again (drive maps, sockets); say it once.
  static std::mutex* lock = new std::mutex;
  static std::set<std::string>* said = new std::set<std::string>;
  std::string key = std::string(name) + '=' + value;
  {
    std::lock_guard<std::mutex> hold(*lock);
    if (!said->insert(key).second) return;
  }
  // Control characters of the value would break the line: show them escaped.
  std::string shown;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  std::fprintf(stderr, "velmor: VELMOR_%s=\"%s\": %s; %s\n", name, shown.c_str(), problem.c_str(), instead.c_str());
  std::fflush(stderr);
}

}  // namespace velmor
