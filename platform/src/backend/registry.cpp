// The interfaces the areas above register with the backend. Plain atomic
// pointers, constant-initialized: a registration made while the library
// loads never depends on the order of static constructors, and nothing
// here is destroyed at exit.
#include <atomic>

#include "backend/display.h"
#include "backend/input.h"
#include "backend/input_replay.h"

namespace velmor::backend {

namespace {
std::atomic<DisplaySource*> g_display{nullptr};
std::atomic<InputSink*> g_input{nullptr};
}  // namespace

void RegisterDisplaySource(DisplaySource* source) { g_display.store(source); }
DisplaySource* RegisteredDisplaySource() { return g_display.load(); }

// With VELMOR_INPUT_RECORD the backends deliver through the recorder.
void RegisterInputSink(InputSink* sink) { g_input.store(RecordingSinkFor(sink)); }
InputSink* RegisteredInputSink() { return g_input.load(); }

}  // namespace velmor::backend
