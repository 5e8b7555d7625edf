// One line on stderr for a setting whose value cannot be used: the reading
// site names the setting, says what is wrong with the value and what the
// platform uses instead.
#pragma once

#include <string>

namespace velmor {

// Prints, once per setting and value in the process:
//   velmor: VELMOR_<name>="<value>": <problem>; <instead>
// e.g. WarnSetting("TIME_SCALE", "fast", "not a number from 0 to 1000000", "using 1").
void WarnSetting(const char* name, const std::string& value, const std::string& problem,
                 const std::string& instead);

}  // namespace velmor
