// The shell runner of the game tests (see game_run.h).
#include "game_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "runtime_dir.h"

extern char** environ;

namespace gametest {

namespace {

namespace fs = std::filesystem;

// A run that has not ended by then is stuck: it is stopped and fails. The
// input replay itself gives up on a wait after a minute.
constexpr auto kRunLimit = std::chrono::seconds(150);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

GameRun::GameRun(std::string script) : script_(std::move(script)) {}

GameRun& GameRun::Env(const std::string& assignment) {
  env_.push_back(assignment);
  return *this;
}

bool GameRun::Start() {
  const fs::path root = folder_.path();
  const fs::path bin = velmor::test::RuntimeDir();
  fs::create_directories(root / "run");
  fs::create_directories(root / "frames");
  const std::string script = folder_.Write("script.txt", script_);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (entry.rfind("VELMOR_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0) continue;
    environment.push_back(entry);
  }
  environment.push_back("VELMOR_BACKEND=headless");
  environment.push_back("VELMOR_CDROM=" + (bin.parent_path() / "disc").string());
  environment.push_back("VELMOR_DRIVE_C=" + (root / "c").string());
  environment.push_back("VELMOR_INPUT_REPLAY=" + script);
  environment.push_back("VELMOR_REPLAY_FRAMES=" + Frames());
  environment.push_back("VELMOR_AUDIO_CAPTURE=" + Sound());
  environment.push_back("VELMOR_DEBUG=1");
  for (const std::string& e : env_) environment.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string path = (bin / "shell").string();
  char* argv[] = {path.data(), nullptr};
  const std::string err = (root / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string cwd = (root / "run").string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  pid_ = spawned == 0 ? pid : -1;
  return pid_ > 0;
}

GameOutcome GameRun::Wait() {
  GameOutcome outcome;
  if (pid_ <= 0) return outcome;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int status = 0;
  for (;;) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  outcome.notes = ReadAll(folder_.path() + "/stderr.txt");
  return outcome;
}

std::string TourScript(const std::string& path, bool withMatch) {
  std::istringstream in(ReadAll(path));
  std::string out, line;
  bool skipping = false;
  while (std::getline(in, line)) {
    if (!withMatch && line == "# match begins") skipping = true;
    if (!skipping) out += line + "\n";
    if (line == "# match ends") skipping = false;
  }
  return out;
}

bool NotesInOrder(const std::string& notes, const std::vector<std::string>& expected, std::string* missing) {
  size_t at = 0;
  for (const std::string& note : expected) {
    size_t found = notes.find(note, at);
    if (found == std::string::npos) {
      *missing = note;
      return false;
    }
    at = found + note.size();
  }
  return true;
}

}  // namespace gametest
