// Preloaded into the shell by the end-to-end tests (LD_PRELOAD): before the
// program's own objects exist it applies the test's conditions, and after
// they are gone it logs what the process left behind.
//   VELMOR_OBSERVE_MEMORY=<bytes>    the total physical memory reported
//   VELMOR_OBSERVE_AUDIO_HOLD=1      the headless sound device plays only
//                                    what the fixtures render
//   VELMOR_OBSERVE_FAIL=<call>[:<n>[:<result>]]  the next n calls (1) of a
//                                    platform call fail with result (0)
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixture_log.h"
#include "velmor_testing/audio.h"
#include "velmor_testing/backend.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/faults.h"
#include "velmor_testing/memory.h"
#include "velmor_testing/msgbox.h"

namespace {

__attribute__((constructor)) void Apply() {
  if (const char* memory = std::getenv("VELMOR_OBSERVE_MEMORY"))
    velmor::testing::SetTotalPhysicalMemory(std::strtoull(memory, nullptr, 10));
  if (const char* hold = std::getenv("VELMOR_OBSERVE_AUDIO_HOLD"); hold != nullptr && hold[0] == '1')
    velmor::testing::HoldHeadlessAudioClock(true);
  if (const char* fail = std::getenv("VELMOR_OBSERVE_FAIL")) {
    std::string call(fail);
    int times = 1;
    long long result = 0;
    size_t colon = call.find(':');
    if (colon != std::string::npos) {
      char* rest = nullptr;
      times = static_cast<int>(std::strtol(call.c_str() + colon + 1, &rest, 10));
      if (rest != nullptr && *rest == ':') result = std::strtoll(rest + 1, nullptr, 0);
      call.resize(colon);
    }
    velmor::testing::FailCall(call.c_str(), times, result);
  }
  fixture::Line("start", "process")
      .Field("handles", static_cast<long long>(velmor::testing::OpenHandleCount()))
      .Write();
}

// Runs after the program's static objects are destroyed: the platform's own
// state outlives them.
__attribute__((destructor)) void Report() {
  for (const velmor::testing::ShownMessageBox& box : velmor::testing::ShownMessageBoxes()) {
    fixture::Line line("box", "process");
    line.Field("text", box.text.c_str()).Field("caption", box.caption.c_str());
    line.Field("type", static_cast<long long>(box.type)).Field("result", box.result);
    line.Write();
  }
  fixture::Line line("end", "process");
  line.Field("saver", velmor::testing::ScreenSaverActive() ? 1 : 0);
  line.Field("handles", static_cast<long long>(velmor::testing::OpenHandleCount()));
  line.Field("audio", velmor::testing::AudioDeviceOpen() ? 1 : 0);
  line.Write();
}

}  // namespace
