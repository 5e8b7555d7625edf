// The shell's start-up and its module switch, each beside a reference
// measured in the same run:
//   - from process start to the main menu's first StateEntry, beside the
//     same kind of program (linked against the platform library) reaching
//     a bare main;
//   - one module switch (request posted to the next StateEntry, with the
//     old module left and the new one loaded), beside one dlopen, symbol
//     look-up and dlclose of the same module library.
// The shell runs headless from a scratch folder, with the benchmark's own
// MAINMENU and GENMNGR modules next to it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ratio.h"
#include "runtime_dir.h"
#include "temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSwitchesPerRun = 200;

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One scratch folder for the whole run: the programs, the modules, a CD
// folder and the current folder of the shell.
class Stage {
 public:
  Stage() {
    const fs::path root = folder_.path();
    const fs::path bin = velmor::test::RuntimeDir();
    fs::create_directories(root / "prog");
    fs::create_directories(root / "run");
    fs::create_directories(root / "cd");
    for (const char* program : {"shell", "shell_bare_main"}) {
      std::error_code failed;
      fs::create_hard_link(bin / program, root / "prog" / program, failed);
      if (failed) fs::copy_file(bin / program, root / "prog" / program);
    }
    fs::create_symlink(bin / "libplatform.so", root / "prog" / "libplatform.so");
    for (const char* module : {"MAINMENU.so", "GENMNGR.so"})
      fs::create_symlink(bin / "bench_modules" / module, root / "prog" / module);
  }

  const fs::path Root() const { return folder_.path(); }

  // Runs a program of the folder to its end; the figures its log holds
  // ("first" and "switches" lines), keyed by their first word.
  std::map<std::string, std::pair<long long, long long>> Run(const char* program, int switches, int64_t* started) {
    const fs::path root = folder_.path();
    const std::string log = (root / "bench.log").string();
    std::remove(log.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("VELMOR_", 0) != 0) env.push_back(*e);
    env.push_back("VELMOR_BACKEND=headless");
    env.push_back("VELMOR_CDROM=" + (root / "cd").string());
    env.push_back("VELMOR_DRIVE_C=" + (root / "c").string());
    env.push_back("VELMOR_BENCH_LOG=" + log);
    env.push_back("VELMOR_BENCH_SWITCHES=" + std::to_string(switches));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = (root / "prog" / program).string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string cwd = (root / "run").string();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    *started = Now();
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::map<std::string, std::pair<long long, long long>> figures;
    if (spawned != 0) return figures;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    std::string word;
    long long a = 0, b = 0;
    while (in >> word >> a >> b) figures[word] = {a, b};
    return figures;
  }

 private:
  velmor::test::TempFolder folder_;
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

void StartToFirstEntry(benchmark::State& state, const char* program) {
  for (auto _ : state) {
    int64_t started = 0;
    auto figures = TheStage().Run(program, 0, &started);
    auto first = figures.find("first");
    if (first == figures.end()) {
      state.SkipWithError("the program did not reach its first entry");
      return;
    }
    state.SetIterationTime(static_cast<double>(first->second.first - started) * 1e-9);
  }
}

void BM_ShellStartToFirstStateEntry(benchmark::State& state) { StartToFirstEntry(state, "shell"); }
void BM_BareMainStart(benchmark::State& state) { StartToFirstEntry(state, "shell_bare_main"); }

void BM_ModuleSwitch(benchmark::State& state) {
  for (auto _ : state) {
    int64_t started = 0;
    auto figures = TheStage().Run("shell", kSwitchesPerRun, &started);
    auto switches = figures.find("switches");
    if (switches == figures.end() || switches->second.first <= 0) {
      state.SkipWithError("the shell did not switch modules");
      return;
    }
    state.SetIterationTime(static_cast<double>(switches->second.second) * 1e-9 /
                           static_cast<double>(switches->second.first));
  }
}

void BM_DlopenDlcloseOfTheModule(benchmark::State& state) {
  const std::string path = (TheStage().Root() / "prog" / "GENMNGR.so").string();
  for (auto _ : state) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      state.SkipWithError("the module does not load");
      return;
    }
    benchmark::DoNotOptimize(dlsym(module, "StateEntry"));
    benchmark::DoNotOptimize(dlsym(module, "StateExit"));
    dlclose(module);
  }
}

BENCHMARK(BM_ShellStartToFirstStateEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BareMainStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ModuleSwitch)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_DlopenDlcloseOfTheModule)->Unit(benchmark::kMicrosecond);

std::string NameOf(const benchmark::BenchmarkReporter::Run& run) {
  std::string name = run.benchmark_name();
  return name.substr(0, name.find('/'));
}

}  // namespace

int main(int argc, char** argv) {
  velmor::bench::InitializeRepeated(argc, argv);
  std::map<std::string, double> seconds;
  velmor::bench::BestOfReporter reporter(seconds, &NameOf);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ratio = [&](const char* what, const char* measured, const char* reference) {
    double m = velmor::bench::SecondsOf(seconds, measured), r = velmor::bench::SecondsOf(seconds, reference);
    if (m > 0 && r > 0)
      std::printf("%s: %.3f ms against %.3f ms, ratio %.2f\n", what, m * 1e3, r * 1e3, m / r);
  };
  ratio("start to the first StateEntry / bare main", "BM_ShellStartToFirstStateEntry", "BM_BareMainStart");
  ratio("one module switch / one dlopen and dlclose", "BM_ModuleSwitch", "BM_DlopenDlcloseOfTheModule");
  return 0;
}
