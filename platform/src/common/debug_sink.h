// The debug sink behind OutputDebugStringA: nothing by default, stderr with
// VELMOR_DEBUG=1, and always a bounded capture buffer that tests can read.
#pragma once

#include <string>

namespace velmor {

void DebugWrite(const char* text);

// One observer sees every text as it is written (the input replay waits for
// texts). It is called under the sink's lock and must not write debug text.
typedef void (*DebugObserver)(const char* text);
void SetDebugObserver(DebugObserver observer);

}  // namespace velmor
