// Test control: the debug sink behind OutputDebugStringA.
#pragma once

#include <string>

namespace velmor::testing {

// Everything written to the debug sink since the start or the last clear
// (the most recent megabytes when a run writes a lot).
std::string ReadDebugSink();
void ClearDebugSink();

}  // namespace velmor::testing
