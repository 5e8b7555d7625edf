// Test control: make a named platform call fail.
#pragma once

#include <cstdint>

namespace velmor::testing {

// The next `times` calls of `call` (the API name, such as "CreateSurface" or
// "timeGetDevCaps") fail and return `result` (an HRESULT, or 0 for FALSE and
// null). times <= 0 disarms the call.
void FailCall(const char* call, int times, int64_t result);
void ClearFailures();

}  // namespace velmor::testing
