// The headless backend: nothing leaves the process. The picture stays in
// memory for tests to read, input comes from the test-control API, and
// message boxes are answered from a script.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "common/testing_export.h"
#include "velmor_testing/msgbox.h"

namespace velmor::backend {

namespace {

struct Script {
  std::mutex lock;  // below every area lock
  std::deque<int> answers;
  // The most recent boxes only: a program that raises boxes in a loop must
  // not grow the process without end.
  std::deque<testing::ShownMessageBox> shown;
};

Script& TheScript() {
  static Script* s = new Script;  // outlives static destruction: boxes may come late
  return *s;
}

class Headless final : public Backend {
 public:
  const char* Name() const override { return "headless"; }
  void FrameReady() override {}
  int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override {
    Script& s = TheScript();
    std::lock_guard<std::mutex> hold(s.lock);
    int result = DefaultMessageBoxAnswer(type);
    if (!s.answers.empty()) {
      result = s.answers.front();
      s.answers.pop_front();
    }
    if (s.shown.size() == testing::kShownMessageBoxLimit) s.shown.pop_front();
    s.shown.push_back({owner, text, caption, type, result});
    return result;
  }
  void SetCursorVisible(bool) override {}

 protected:
  void ApplyScreenSaver(bool) override {}
};

}  // namespace

Backend* CreateHeadless() {
  static auto* one = new Headless;  // outlives the program's static objects
  return one;
}

}  // namespace velmor::backend

namespace velmor::testing {

VELMOR_TESTING_API void QueueMessageBoxAnswer(int result) {
  auto& s = velmor::backend::TheScript();
  std::lock_guard<std::mutex> hold(s.lock);
  s.answers.push_back(result);
}

VELMOR_TESTING_API std::vector<ShownMessageBox> ShownMessageBoxes() {
  auto& s = velmor::backend::TheScript();
  std::lock_guard<std::mutex> hold(s.lock);
  return {s.shown.begin(), s.shown.end()};
}

VELMOR_TESTING_API void ClearMessageBoxes() {
  auto& s = velmor::backend::TheScript();
  std::lock_guard<std::mutex> hold(s.lock);
  s.shown.clear();
  s.answers.clear();
}

}  // namespace velmor::testing
