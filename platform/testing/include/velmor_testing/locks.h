// Test control: the platform's area locks, as code deep inside the platform
// holds them, and the threads waiting for messages.
#pragma once

#include <cstddef>
#include <functional>

namespace velmor::testing {

enum class AreaLockName { kGdi, kDirectDraw, kUser };

// Runs fn on this thread while it holds the named lock `depth` times. Debug
// builds stop the process when fn takes a lock out of order.
void CallHoldingLock(AreaLockName lock, int depth, const std::function<void()>& fn);

// Threads now blocked in GetMessageA or WaitMessage with nothing to retrieve.
size_t ThreadsWaitingForMessages();

}  // namespace velmor::testing
