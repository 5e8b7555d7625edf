// The input replay thread (see input_replay.h): reads the script, then plays
// its commands one after another, sleeping on the platform clock, waiting
// for debugger output or a window title where the script says so, and
// delivering each event to the registered input sink exactly as a backend
// delivers the host's input.
#include "backend/input_replay.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/display.h"
#include "backend/input_script.h"
#include "backend/screenshot.h"
#include "common/debug_sink.h"
#include "common/setting_warning.h"
#include "common/settings.h"
#include "kernel/clock.h"
#include "windows.h"

namespace velmor::backend {

namespace {

// How long a wait for the program may take before the run counts as stuck:
// VELMOR_REPLAY_PATIENCE seconds of real time, 60 unless set (1 to 3600).
std::chrono::milliseconds Patience() {
  const std::string text = Setting("REPLAY_PATIENCE");
  double seconds = 60;
  if (!text.empty()) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != nullptr && *end == '\0' && v >= 1 && v <= 3600) {
      seconds = v;
    } else {
      WarnSetting("REPLAY_PATIENCE", text, "not a number of seconds from 1 to 3600", "using 60");
    }
  }
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

constexpr auto kPoll = std::chrono::milliseconds(10);
// The debugger output kept for waits: what the last wait matched is dropped,
// and a chatty program cannot grow it past this.
constexpr size_t kDebugKeep = 1u << 20;

class Replay {
 public:
  explicit Replay(std::string path) : path_(std::move(path)) {}

  void Start() {
    SetDebugObserver(&Replay::Observe);
    thread_ = std::thread([this] { Run(); });
    // The thread ends with the process: stop it before the areas it talks
    // to are torn down.
    std::atexit([] { The()->Stop(); });
  }

  static Replay*& The() {
    static Replay* replay = nullptr;
    return replay;
  }

 private:
  static void Observe(const char* text) {
    Replay* r = The();
    if (r == nullptr) return;
    std::lock_guard<std::mutex> hold(r->lock_);
    r->debug_ += text;
    if (r->debug_.size() > kDebugKeep) {
      size_t drop = r->debug_.size() - kDebugKeep / 2;
      r->debug_.erase(0, drop);
      r->consumed_ = r->consumed_ > drop ? r->consumed_ - drop : 0;
    }
    r->changed_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  [[noreturn]] void Fail(const ScriptCommand* at, const std::string& why) {
    if (at != nullptr) {
      std::fprintf(stderr, "input replay: %s:%d: %s\n", path_.c_str(), at->line, why.c_str());
    } else {
      std::fprintf(stderr, "input replay: %s: %s\n", path_.c_str(), why.c_str());
    }
    std::fflush(stderr);
    std::_Exit(kReplayFailedExitCode);
  }

  bool Load(std::vector<ScriptCommand>* commands) {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) Fail(nullptr, "cannot be opened");
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
      text.append(buffer, n);
      if (text.size() > ScriptLimits::kMaxFileBytes) break;  // the parser refuses it
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) Fail(nullptr, "cannot be read");
    std::string error;
    if (!ParseInputScript(text, commands, &error)) Fail(nullptr, error);
    return true;
  }

  // Sleeps until the real instant, or until the process stops; false then.
  bool SleepUntil(kernel::RealClock::time_point deadline) {
    std::unique_lock<std::mutex> hold(lock_);
    return !changed_.wait_until(hold, deadline, [this] { return stop_; });
  }

  bool Stopping() {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
  }

  // The next debugger output containing text, after what the previous wait
  // matched.
  bool WaitForDebug(const ScriptCommand& c) {
    std::unique_lock<std::mutex> hold(lock_);
    auto deadline = kernel::RealClock::now() + patience_;
    for (;;) {
      size_t at = debug_.find(c.text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + c.text.size();
        return true;
      }
      if (stop_) return false;
      if (changed_.wait_until(hold, deadline) == std::cv_status::timeout && debug_.find(c.text, consumed_) == std::string::npos) {
        hold.unlock();
        Fail(&c, "no debugger output \"" + c.text + "\" in time");
      }
    }
  }

  // Polls until ready() holds; false when the process stops meanwhile. A
  // wait that outlasts the patience ends the run with what why() says.
  template <typename Ready, typename Why>
  bool PollUntil(const ScriptCommand& c, Ready ready, Why why) {
    const auto deadline = kernel::RealClock::now() + patience_;
    for (;;) {
      if (ready()) return true;
      if (kernel::RealClock::now() >= deadline) Fail(&c, why());
      if (!SleepUntil(kernel::RealClock::now() + kPoll)) return false;
    }
  }

  bool WaitForTitle(const ScriptCommand& c) {
    std::string last;
    return PollUntil(
        c,
        [&] {
          InputSink* sink = RegisteredInputSink();
          if (sink != nullptr) last = sink->Title();
          return sink != nullptr && last == c.text;
        },
        [&] { return "the title stayed \"" + last + "\", not \"" + c.text + "\""; });
  }

  void Shot(const ScriptCommand& c) {
    DisplaySource* source = RegisteredDisplaySource();
    Frame frame;
    if (source != nullptr) source->ReadFrame(&frame);
    std::string folder = Setting("REPLAY_FRAMES", ScreenshotFolder());
    std::string path = folder + "/" + c.text;
    if (source == nullptr || frame.width == 0 || !WriteFramePng(frame, path)) Fail(&c, "cannot write " + path);
  }

  void Deliver(const ScriptCommand& c) {
    InputEvent e;
    switch (c.kind) {
      case ScriptCommand::kMove:
        e.kind = InputEvent::kMove;
        e.x = c.a;
        e.y = c.b;
        break;
      case ScriptCommand::kButton:
        e.kind = InputEvent::kButton;
        e.vk = c.a;
        e.down = c.down;
        break;
      case ScriptCommand::kKey:
        e.kind = InputEvent::kKey;
        e.vk = c.a;
        e.down = c.down;
        break;
      case ScriptCommand::kFocus:
        e.kind = InputEvent::kFocus;
        e.down = c.down;
        break;
      case ScriptCommand::kClose:
        e.kind = InputEvent::kQuit;
        break;
      default:
        return;
    }
    // Input arrives only once the program's window system is there.
    InputSink* sink = nullptr;
    if (PollUntil(c, [&] { return (sink = RegisteredInputSink()) != nullptr; }, [] { return std::string("nothing takes input"); }))
      sink->Deliver(e);
  }

  void Run() {
    std::vector<ScriptCommand> commands;
    Load(&commands);
    for (const ScriptCommand& c : commands) {
      if (Stopping()) return;
      switch (c.kind) {
        case ScriptCommand::kSleep:
          if (!SleepUntil(kernel::RealDeadline(static_cast<uint64_t>(c.a)))) return;
          break;
        case ScriptCommand::kUntilDebug:
          if (!WaitForDebug(c)) return;
          break;
        case ScriptCommand::kUntilTitle:
          if (!WaitForTitle(c)) return;
          break;
        case ScriptCommand::kShot:
          Shot(c);
          break;
        default:
          Deliver(c);
          break;
      }
    }
  }

  std::string path_;
  const std::chrono::milliseconds patience_ = Patience();
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::string debug_;
  size_t consumed_ = 0;
};

// The recorder: every event the host delivers, as script lines with the
// platform time between them, written through at once so that the file is
// complete whenever the program stops.
class Recorder final : public InputSink {
 public:
  Recorder(InputSink* inner, std::string path) : inner_(inner), path_(std::move(path)) {
    // Opened at once, so that a file that cannot be written is said at the
    // start, not at the first key.
    file_ = std::fopen(path_.c_str(), "w");
    if (file_ == nullptr) {
      WarnSetting("INPUT_RECORD", path_, "cannot be written", "nothing is recorded");
      return;
    }
    std::fprintf(file_, "# input recorded by the Velmor platform; times in platform milliseconds\n");
    std::fflush(file_);
  }

  bool Deliver(const InputEvent& e) override {
    Write(e);
    return inner_->Deliver(e);
  }
  std::string Title() override { return inner_->Title(); }

 private:
  void Write(const InputEvent& e) {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_ == nullptr) return;
    // Time counts from the first event.
    if (!started_) {
      started_ = true;
      last_ = kernel::ClockNowMs();
    }
    uint64_t now = kernel::ClockNowMs();
    uint64_t gap = now - last_;
    last_ = now;
    for (; gap > 0; gap -= std::min<uint64_t>(gap, ScriptLimits::kMaxMilliseconds))
      std::fprintf(file_, "sleep %llu\n", static_cast<unsigned long long>(std::min<uint64_t>(gap, ScriptLimits::kMaxMilliseconds)));
    const char* button = e.vk == VK_RBUTTON ? "right" : "left";
    switch (e.kind) {
      case InputEvent::kMove: {
        // The host may report the pointer just off the picture.
        int x = std::clamp(e.x, 0, ScriptLimits::kDisplayWidth - 1), y = std::clamp(e.y, 0, ScriptLimits::kDisplayHeight - 1);
        std::fprintf(file_, "move %d %d\n", x, y);
        break;
      }
      case InputEvent::kButton: std::fprintf(file_, "%s %s\n", e.down ? "down" : "up", button); break;
      case InputEvent::kKey: std::fprintf(file_, "%s %s\n", e.down ? "key-down" : "key-up", KeyName(e.vk).c_str()); break;
      case InputEvent::kFocus: std::fprintf(file_, "focus %s\n", e.down ? "on" : "off"); break;
      case InputEvent::kQuit: std::fprintf(file_, "close\n"); break;
    }
    std::fflush(file_);
  }

  InputSink* inner_;
  std::string path_;
  std::mutex lock_;
  std::FILE* file_ = nullptr;  // null: it could not be written
  bool started_ = false;
  uint64_t last_ = 0;
};

}  // namespace

void StartInputReplay() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string path = Setting("INPUT_REPLAY");
    if (path.empty()) return;
    Replay*& replay = Replay::The();
    replay = new Replay(path);  // lives until the process ends
    replay->Start();
  });
}

InputSink* RecordingSinkFor(InputSink* sink) {
  std::string path = Setting("INPUT_RECORD");
  if (path.empty() || sink == nullptr) return sink;
  return new Recorder(sink, path);  // lives as long as the process
}

}  // namespace velmor::backend
