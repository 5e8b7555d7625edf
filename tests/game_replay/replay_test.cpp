// The input replay and the recorder end to end: a probe program written
// against the Win32 API runs with VELMOR_INPUT_REPLAY and reports the input
// messages it receives; its display has a known picture for `shot`.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "png_reader.h"
#include "runtime_dir.h"
#include "temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the probe with the script and the settings; a run that has not ended
// after two minutes is stopped and reported as -1.
ProbeRun RunProbe(const velmor::test::TempFolder& folder, const std::string& script,
                  const std::vector<std::string>& settings = {}) {
  const std::string scriptPath = folder.Write("script.txt", script);
  // The run's own settings come first: the first of a name is the one read.
  std::vector<std::string> environment = settings;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("VELMOR_", 0) != 0) environment.push_back(*e);
  environment.push_back("VELMOR_BACKEND=headless");
  environment.push_back("VELMOR_INPUT_REPLAY=" + scriptPath);
  environment.push_back("VELMOR_REPLAY_FRAMES=" + folder.path());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = velmor::test::RuntimeDir() + "/replay_probe";
  char* argv[] = {program.data(), nullptr};
  const std::string out = folder.path() + "/out.txt", err = folder.path() + "/err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ProbeRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

// The lines of a script that stand for input (no comments, no sleeps).
std::string InputLines(const std::string& script) {
  std::istringstream in(script);
  std::string out, line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#' && line.rfind("sleep", 0) != 0) out += line + "\n";
  return out;
}

TEST(InputReplay, DeliversKeysCharactersAndButtonsInOrder) {
  velmor::test::TempFolder folder;
  ProbeRun run = RunProbe(folder,
                          "until-debug probe: ready\n"
                          "until-title Replay probe ready\n"
                          "click 100 50\n"
                          "click 600 400 right\n"
                          "key ESCAPE\n"
                          "type b1\n"
                          // The characters a program makes of a key follow the
                          // shift state when it reads the key: wait for it.
                          "key-down SHIFT\n"
                          "until-debug probe: keydown 16\n"
                          "key A\n"
                          "until-debug probe: keyup 65\n"
                          "key-up SHIFT\n"
                          "until-debug probe: keyup 16\n"
                          "close\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "ldown 100 50\nlup 100 50\nrdown 600 400\nrup 600 400\n"
            "keydown 27\nchar 27\nkeyup 27\n"
            "keydown 66\nchar 98\nkeyup 66\nkeydown 49\nchar 49\nkeyup 49\n"
            "keydown 16\nkeydown 65\nchar 65\nkeyup 65\nkeyup 16\n");
}

TEST(InputReplay, ShotWritesTheVisiblePicture) {
  velmor::test::TempFolder folder;
  ProbeRun run = RunProbe(folder, "until-debug probe: ready\nshot quarters.png\nclose\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ReadImage image;
  ASSERT_TRUE(ReadPng(folder.path() + "/quarters.png", &image));
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  auto at = [&](int x, int y) {
    size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
    return std::to_string(image.rgb[i]) + "," + std::to_string(image.rgb[i + 1]) + "," + std::to_string(image.rgb[i + 2]);
  };
  EXPECT_EQ(at(10, 10), "255,0,0");
  EXPECT_EQ(at(630, 10), "0,255,0");
  EXPECT_EQ(at(10, 470), "0,0,255");
  EXPECT_EQ(at(630, 470), "255,255,0");
}

TEST(InputReplay, AScriptThatCannotPlayEndsTheRunAndSaysWhy) {
  struct Case {
    std::string script;
    std::string says;
  };
  const Case cases[] = {
      {"until-debug probe: ready\nkey NOSUCHKEY\n", "script.txt: line 2: no key is called NOSUCHKEY"},
      {"until-debug a text nobody writes\nclose\n", "script.txt:1: no debugger output \"a text nobody writes\" in time"},
      {"until-title Another title\n", "script.txt:1: the title stayed \""},
  };
  for (const Case& c : cases) {
    velmor::test::TempFolder folder;
    ProbeRun run = RunProbe(folder, c.script, {"VELMOR_REPLAY_PATIENCE=1"});
    EXPECT_EQ(run.exitCode, 3) << c.script;
    EXPECT_NE(run.err.find("input replay: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("keydown"), std::string::npos) << "nothing of a refused script is played";
  }
  velmor::test::TempFolder folder;
  ProbeRun missing = RunProbe(folder, "", {"VELMOR_INPUT_REPLAY=" + folder.path() + "/none.txt"});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_NE(missing.err.find("none.txt: cannot be opened"), std::string::npos) << missing.err;
}

TEST(InputRecord, ARecordingReplaysAsTheSameInput) {
  const std::string script =
      "until-debug probe: ready\n"
      "move 320 240\n"
      "click 33 44\n"
      "hold SPACE 120\n"
      "type hi\n"
      "until-debug probe: keyup 73\n"
      "close\n";
  velmor::test::TempFolder first, second;
  const std::string recorded = first.path() + "/recorded.txt";
  ProbeRun original = RunProbe(first, script, {"VELMOR_INPUT_RECORD=" + recorded});
  ASSERT_EQ(original.exitCode, 0) << original.err;
  const std::string recording = ReadAll(recorded);
  EXPECT_EQ(InputLines(recording),
            "move 320 240\nmove 33 44\ndown left\nup left\nkey-down SPACE\nkey-up SPACE\n"
            "key-down H\nkey-up H\nkey-down I\nkey-up I\nclose\n");
  // The pauses were kept: the hold lasted its 120 platform milliseconds.
  EXPECT_NE(recording.find("key-down SPACE\nsleep "), std::string::npos) << recording;

  // Played back (after the probe is ready), the recording gives the probe
  // the same messages and records as itself.
  // The close goes after the last key is in, as in the first run.
  std::string played = recording.substr(0, recording.rfind("close\n"));
  const std::string rerecorded = second.path() + "/again.txt";
  ProbeRun replayed = RunProbe(second, "until-debug probe: ready\n" + played + "until-debug probe: keyup 73\nclose\n",
                               {"VELMOR_INPUT_RECORD=" + rerecorded});
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  EXPECT_EQ(replayed.out, original.out);
  EXPECT_EQ(InputLines(ReadAll(rerecorded)), InputLines(recording));
}

}  // namespace
