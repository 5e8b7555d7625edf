// The shell runner of the game tests (see game_run.h).
#include "game_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_program.h"
#include "runtime_dir.h"

extern char** environ;

namespace gametest {

namespace {

namespace fs = std::filesystem;

// A run that has not ended by then is stuck: it is stopped and fails. The
// input replay itself gives up on a wait after a minute.
constexpr auto kRunLimit = std::chrono::seconds(150);

// A file that cannot be opened gives an empty string and no error, so the notes can be asked for
// before the shell has written them.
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

// Holds a single replacement: a second call takes the place of the first. Nothing is touched on
// disk until Start.
GameRun& GameRun::ReplaceLibrary(const std::string& fileName, const std::string& replacement) {
  replacedName_ = fileName;
  replacement_ = replacement;
  return *this;
}

bool GameRun::Start() {
  const fs::path root = folder_.path();
  const fs::path bin = velmor::test::RuntimeDir();
  fs::path program = bin / "shell";
  if (!replacedName_.empty()) {
    // The shell finds its libraries next to itself: a copy of it (not a link,
    // which would lead back to the build's folder) among links to the rest.
    const fs::path own = root / "bin";
    std::error_code error;
    fs::create_directories(own, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(bin, error)) {
      const std::string name = entry.path().filename().string();
      // Left out here because the link to the replacement takes this name below, and a link cannot
      // be created over an existing entry.
      if (name == replacedName_) continue;
      if (name == "shell") {
        fs::copy_file(entry.path(), own / name, error);
      } else {
        fs::create_symlink(entry.path(), own / name, error);
      }
    }
    // The link bears the name the shell looks for and leads to the replacement. A relative
    // replacement path would be resolved from this bin folder, not from the test's working
    // directory.
    fs::create_symlink(replacement_, own / replacedName_, error);
    program = own / "shell";
  }
  fs::create_directories(root / "run");
  fs::create_directories(root / "frames");
  const std::string script = folder_.Write("script.txt", script_);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // Settings from the tester's own environment must not reach the shell, or a run would depend
    // on who starts it.
    if (entry.rfind("VELMOR_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0) continue;
    environment.push_back(entry);
  }
  environment.push_back("VELMOR_BACKEND=headless");
  environment.push_back("VELMOR_CDROM=" + (bin.parent_path() / "disc").string());
  // Drive C lies in this run's own folder, so that two shells playing side by side do not share
  // saved files.
  environment.push_back("VELMOR_DRIVE_C=" + (root / "c").string());
  environment.push_back("VELMOR_INPUT_REPLAY=" + script);
  environment.push_back("VELMOR_REPLAY_FRAMES=" + Frames());
  environment.push_back("VELMOR_AUDIO_CAPTURE=" + Sound());
  environment.push_back("VELMOR_DEBUG=1");
  for (const std::string& e : env_) environment.push_back(e);
  pid_ = velmor::test::StartProgram(program.string(), environment, (root / "run").string(),
                                    (root / "stderr.txt").string());
  return pid_ > 0;
}

// Without a started shell the outcome keeps its exit code of -1. Clearing pid_ makes a second call
// return that at once instead of waiting on a process already collected.
GameOutcome GameRun::Wait() {
  GameOutcome outcome;
  if (pid_ <= 0) return outcome;
  outcome.exitCode = velmor::test::WaitProgram(pid_, kRunLimit);
  pid_ = -1;
  outcome.notes = ReadAll(folder_.path() + "/stderr.txt");
  return outcome;
}

std::string GameRun::NotesSoFar() const { return ReadAll(folder_.path() + "/stderr.txt"); }

// Binding to port 0 lets the system choose a free TCP port, and getsockname writes the choice back
// into address, which the UDP bind then reuses. TCP and UDP ports are separate, so the second bind
// can fail where the first succeeded; then another port is tried, up to 20 times. Both sockets are
// closed before returning, so the port is not reserved for the caller.
int FreeLoopbackPort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (tcp >= 0 && bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    if (tcp >= 0) close(tcp);
    if (port == 0) continue;
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    bool free = udp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (udp >= 0) close(udp);
    if (free) return port;
  }
  return 0;
}

// Both marker lines go with the part between them, because skipping is cleared only after the
// closing marker has been passed over. Lines a, "# match begins", b, "# match ends", c give a and
// c. The markers must match a whole line exactly.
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
    // Searching resumes behind the note just found, so a note expected twice must occur twice.
    at = found + note.size();
  }
  return true;
}

}  // namespace gametest
