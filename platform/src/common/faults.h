// Failure injection for tests: a platform call checks its name here before
// doing its work, and fails with the result a test asked for.
#pragma once

#include <cstdint>

namespace velmor {

// True when the named call must fail now; *result receives the value to
// return (an HRESULT, FALSE, a null handle as 0, ...). Counts down the
// failures a test asked for. Cheap when no failure is armed.
bool ShouldFail(const char* call, int64_t* result);

}  // namespace velmor
