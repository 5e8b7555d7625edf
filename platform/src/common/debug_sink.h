// The debug sink behind OutputDebugStringA: nothing by default, stderr with
// VELMOR_DEBUG=1, and always a bounded capture buffer that tests can read.
#pragma once

#include <string>

namespace velmor {

void DebugWrite(const char* text);

}  // namespace velmor
