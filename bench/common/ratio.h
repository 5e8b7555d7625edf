// Shared pieces of the benchmarks that compare a routine against a reference measured in
// the same run: reporters that keep each benchmark's time, and the argument set-up for
// repeated, interleaved runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velmor::bench {

// Keeps each benchmark's time per iteration (in its own unit) for the ratios printed after
// the run; a later run of the same name replaces an earlier one.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// A run's benchmark name without the repetition suffix, so that the
// repetitions of one benchmark fall on one key of a BestOfReporter.
inline std::string NameWithoutRepeats(const benchmark::BenchmarkReporter::Run& r) {
  const std::string name = r.benchmark_name();
  return name.substr(0, name.find("/repeats"));
}

// Keeps the best of each benchmark's repetitions, in seconds per iteration: the machine is
// shared, the fastest run is the one least disturbed. The caller picks the key from the run,
// so repetitions of one benchmark fall on one entry.
class BestOfReporter : public benchmark::ConsoleReporter {
 public:
  using KeyOf = std::string (*)(const Run&);
  BestOfReporter(std::map<std::string, double>& seconds, KeyOf key) : seconds_(seconds), key_(key) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      const std::string key = key_(r);
      const double t = r.real_accumulated_time / double(r.iterations);
      auto it = seconds_.find(key);
      if (it == seconds_.end() || t < it->second) seconds_[key] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, double>& seconds_;
  KeyOf key_;
};

// The best time kept under name, or 0 when that benchmark did not run.
inline double SecondsOf(const std::map<std::string, double>& seconds, const std::string& name) {
  auto it = seconds.find(name);
  return it == seconds.end() ? 0.0 : it->second;
}

// Initializes the library with five repetitions unless the command line asks otherwise.
inline void InitializeRepeated(int argc, char** argv) {
  // Kept for the whole run: the library may hold on to the argument array.
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  bool reps = false;
  for (char* a : args) reps = reps || std::strncmp(a, "--benchmark_repetitions", 23) == 0;
  static char kReps[] = "--benchmark_repetitions=5";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (!reps) args.push_back(kReps);
  // Repetitions of different benchmarks interleaved: a busy spell of the
  // machine then spreads over all of them instead of skewing one ratio.
  args.push_back(kInterleave);
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  // An argument the library did not take is named (on stderr) instead of
  // running every benchmark as if it were not there.
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) std::exit(2);
}

}  // namespace velmor::bench
