// Runs a copy of netpeer as a child process with its own environment; its
// standard output and error go to files that a test reads. The child keeps
// serving until its standard input closes; everything is stopped (killed at
// the latest) when the object goes away.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::string RuntimeDir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& logBase)
      : itsOut(logBase + ".out"), itsErr(logBase + ".err") {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;  // no other child may hold the write end
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, itsOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, itsErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
    for (const std::string& e : env) environment.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), RuntimeDir() + "/netpeer");
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    if (posix_spawn(&itsPid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) itsPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    itsStdin = in[1];
  }
  ~PeerProcess() {
    Finish(std::chrono::seconds(0));
    std::remove(itsOut.c_str());
    std::remove(itsErr.c_str());
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Started() const { return itsPid > 0; }
  // True once the child has ended (its exit code is then kept for Finish).
  bool Exited() {
    if (itsPid <= 0) return true;
    int status = 0;
    if (waitpid(itsPid, &status, WNOHANG) != itsPid) return false;
    itsStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    itsPid = -1;
    return true;
  }
  std::string Output() const { return ReadFile(itsOut); }
  std::string Errors() const { return ReadFile(itsErr); }

  // Closes standard input and waits for the exit code; kills the child when
  // it has not ended within the time. -1 when it had to be killed.
  int Finish(std::chrono::milliseconds limit) {
    if (itsStdin >= 0) close(itsStdin);
    itsStdin = -1;
    if (itsPid <= 0) return itsStatus;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(itsPid, &status, WNOHANG) == itsPid) {
        itsStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        itsPid = -1;
        return itsStatus;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(itsPid, SIGKILL);
        waitpid(itsPid, &status, 0);
        itsPid = -1;
        itsStatus = -1;
        return itsStatus;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  pid_t itsPid = -1;
  int itsStdin = -1;
  int itsStatus = -1;
  std::string itsOut;
  std::string itsErr;
};

// Waits (bounded) until the output of every peer contains the text, or one
// of them reports a failure.
inline bool WaitForAll(const std::vector<PeerProcess*>& peers, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (PeerProcess* p : peers) {
      std::string out = p->Output();
      if (out.find("FAILED") != std::string::npos || out.find("MISMATCH") != std::string::npos) return false;
      if (out.find(text) == std::string::npos) {
        if (p->Exited()) return false;
        all = false;
      }
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
