// The debugger output (OutputDebugStringA): to stderr with VELMOR_DEBUG=1,
// and into a bounded capture that tests read.
#include "common/debug_sink.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "common/setting_warning.h"
#include "common/settings.h"
#include "common/testing_export.h"
#include "windows.h"

namespace velmor {
namespace {

// The capture keeps the most recent text; a chatty run cannot grow it
// without bound.
constexpr size_t kCaptureLimit = 4u << 20;

bool DebugToStderr() {
  const std::string debug = Setting("DEBUG");
  if (debug != "0" && debug != "1" && !debug.empty()) WarnSetting("DEBUG", debug, "not 0 or 1", "using 0");
  return debug == "1";
}

struct Sink {
  std::mutex lock;
  std::string capture;
  bool toStderr = DebugToStderr();
  DebugObserver observer = nullptr;
};

Sink& TheSink() {
  static Sink* sink = new Sink;  // lives until exit; threads may still write then
  return *sink;
}

}  // namespace

void DebugWrite(const char* text) {
  if (text == nullptr) return;
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> hold(sink.lock);
  sink.capture += text;
  if (sink.capture.size() > kCaptureLimit) sink.capture.erase(0, sink.capture.size() - kCaptureLimit / 2);
  if (sink.toStderr) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  if (sink.observer != nullptr) sink.observer(text);
}

void SetDebugObserver(DebugObserver observer) {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> hold(sink.lock);
  sink.observer = observer;
}

namespace testing {

VELMOR_TESTING_API std::string ReadDebugSink() {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> hold(sink.lock);
  return sink.capture;
}

VELMOR_TESTING_API void ClearDebugSink() {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> hold(sink.lock);
  sink.capture.clear();
}

}  // namespace testing
}  // namespace velmor

VELMOR_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString) { velmor::DebugWrite(lpOutputString); }
