// Settings of the platform come from VELMOR_ environment variables.
#pragma once

#include <string>

namespace velmor {

// The value of VELMOR_<name>, or the fallback when it is unset or empty.
std::string Setting(const char* name, const std::string& fallback = "");
// The value as a number; the fallback when unset, empty or not a number.
double SettingNumber(const char* name, double fallback);

}  // namespace velmor
