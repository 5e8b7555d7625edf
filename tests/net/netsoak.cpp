// netsoak: the network soak. Two copies of netpeer play a match through the
// service table for a set time under the DirectPlay faults given, while a
// third copy throws garbage at the host the whole time; then each side
// reports what it sent and what arrived, and the soak prints both
// directions: payloads sent and received, lost, duplicated, corrupted (as
// the payloads' own seals tell), the worst and mean delivery delay, and the
// longest pause between two deliveries. Everything runs on 127.0.0.1.
//
//   netsoak [--seconds N] [--faults SPEC] [--no-hostile] [--seed N]
//
// SPEC is a VELMOR_DPLAY_FAULTS value; the default damages only the
// checksum field (corruptbytes=2), the one damage the transport's 16-bit
// product checksum always sees. Exit code 0 when both sides finished and
// nothing was lost, duplicated or corrupted; 1 otherwise; 64 for bad options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net_test_util.h"
#include "peer_process.h"

namespace {

constexpr const char* kDefaultFaults = "drop=0.2,dup=0.05,corrupt=0.05,corruptbytes=2,delay=50,jitter=30";

struct Options {
  long seconds = 600;
  std::string faults = kDefaultFaults;
  bool hostile = true;
  unsigned seed = 1;
};

struct Report {
  bool found = false;
  long sent = 0, received = 0, lost = 0, duplicated = 0, corrupted = 0;
  double worstMs = 0, meanMs = 0, gapMs = 0;
};

// The usage, after why: on stdout for --help, else on stderr.
int Usage(const char* why, std::FILE* to = stderr) {
  std::fprintf(to,
               "netsoak: %s\n"
               "usage: netsoak [--seconds N] [--faults SPEC] [--no-hostile] [--seed N]\n"
               "  --seconds N    how long each side sends (default 600)\n"
               "  --faults SPEC  VELMOR_DPLAY_FAULTS of both sides (default %s)\n"
               "  --no-hostile   without the third process\n"
               "  --seed N       seeds of the payloads and the faults (default 1)\n",
               why, kDefaultFaults);
  return 64;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help") {
      *why = "help";
      return false;
    }
    if (arg == "--no-hostile") {
      o->hostile = false;
    } else if ((arg == "--seconds" || arg == "--seed") && hasValue) {
      char* stop = nullptr;
      const long value = std::strtol(argv[++i], &stop, 10);
      if (*stop != '\0' || value < 1 || value > 86400) {
        *why = arg + " takes a whole number from 1 to 86400, not \"" + argv[i] + "\"";
        return false;
      }
      if (arg == "--seconds") o->seconds = value;
      else o->seed = static_cast<unsigned>(value);
    } else if (arg == "--faults" && hasValue) {
      o->faults = argv[++i];
    } else {
      *why = "unknown option or missing value: \"" + arg + "\"";
      return false;
    }
  }
  return true;
}

Report ParseReport(const std::string& output) {
  Report r;
  const size_t at = output.find("REPORT ");
  if (at == std::string::npos) return r;
  r.found = std::sscanf(output.c_str() + at,
                        "REPORT sent=%ld received=%ld lost=%ld duplicated=%ld corrupted=%ld worst_delay_ms=%lf "
                        "mean_delay_ms=%lf longest_gap_ms=%lf",
                        &r.sent, &r.received, &r.lost, &r.duplicated, &r.corrupted, &r.worstMs, &r.meanMs,
                        &r.gapMs) == 8;
  return r;
}

void PrintDirection(const char* name, const Report& from, const Report& to) {
  std::printf("  %-14s sent %8ld  received %8ld  lost %ld  duplicated %ld  corrupted %ld  delay worst %.0f ms, mean %.0f ms"
              "  longest pause %.0f ms\n",
              name, from.sent, to.received, to.lost, to.duplicated, to.corrupted, to.worstMs, to.meanMs, to.gapMs);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string why;
  if (!ParseOptions(argc, argv, &options, &why)) {
    if (why == "help") {
      Usage("the network soak", stdout);
      return 0;
    }
    return Usage(why.c_str());
  }
  const uint16_t port = FreeLoopbackPort();
  if (port == 0) {
    std::fprintf(stderr, "netsoak: no free loopback port\n");
    return 1;
  }
  auto env = [&](unsigned faultSeed) {
    return std::vector<std::string>{"VELMOR_DPLAY_PORT=" + std::to_string(port), "VELMOR_DPLAY_HOSTS=127.0.0.1",
                                    "VELMOR_DPLAY_BIND=127.0.0.1", "VELMOR_TIME_SCALE=1",
                                    "VELMOR_DPLAY_FAULTS=" + options.faults + ",seed=" + std::to_string(faultSeed)};
  };
  const std::string logBase = "/tmp/netsoak_" + std::to_string(getpid()) + "_";
  const std::string seconds = std::to_string(options.seconds);
  const std::string seed = std::to_string(options.seed);
  std::printf("netsoak: %ld s on 127.0.0.1:%u, faults %s, %s\n", options.seconds, port, options.faults.c_str(),
              options.hostile ? "with a hostile third process" : "no hostile process");
  std::fflush(stdout);
  PeerProcess host({"soak", "host", seconds, seed}, env(options.seed * 2), logBase + "host");
  PeerProcess guest({"soak", "join", seconds, seed}, env(options.seed * 2 + 1), logBase + "guest");
  if (!host.Started() || !guest.Started() || !WaitForAll({&host, &guest}, "READY", std::chrono::seconds(60))) {
    std::fprintf(stderr, "netsoak: the pair did not connect\nhost: %s\nguest: %s\n", host.Output().c_str(),
                 guest.Output().c_str());
    return 1;
  }
  std::unique_ptr<PeerProcess> hostile;
  if (options.hostile) {
    hostile = std::make_unique<PeerProcess>(std::vector<std::string>{"hostile", std::to_string(port), seconds},
                                            std::vector<std::string>{}, logBase + "hostile");
  }
  // Each side sends for the set time; its last payloads may wait for a few
  // resends after that.
  const bool finished = WaitForAll({&host, &guest}, "REPORT ", std::chrono::seconds(options.seconds + 180));
  std::string hostileLine;
  if (hostile != nullptr) {
    hostile->Finish(std::chrono::seconds(30));
    const std::string out = hostile->Output();
    const size_t at = out.find("HOSTILE ");
    if (at != std::string::npos) hostileLine = out.substr(at, out.find('\n', at) - at);
  }
  const Report fromHost = ParseReport(host.Output());
  const Report fromGuest = ParseReport(guest.Output());
  const int hostExit = host.Finish(std::chrono::seconds(30));
  const int guestExit = guest.Finish(std::chrono::seconds(30));
  std::printf("netsoak results (payloads of 16 to 256 bytes):\n");
  PrintDirection("host -> guest", fromHost, fromGuest);
  PrintDirection("guest -> host", fromGuest, fromHost);
  if (hostile != nullptr) std::printf("  hostile: %s\n", hostileLine.empty() ? "(no report)" : hostileLine.c_str());
  const bool clean = finished && fromHost.found && fromGuest.found && hostExit == 0 && guestExit == 0 &&
                     fromHost.lost + fromGuest.lost + fromHost.duplicated + fromGuest.duplicated +
                             fromHost.corrupted + fromGuest.corrupted == 0 &&
                     fromHost.received == fromGuest.sent && fromGuest.received == fromHost.sent &&
                     (hostile == nullptr || !hostileLine.empty());
  if (!clean) {
    std::printf("netsoak: FAILED (host exit %d, guest exit %d)\nhost: %s\nguest: %s\n", hostExit, guestExit,
                host.Output().c_str(), guest.Output().c_str());
    return 1;
  }
  std::printf("netsoak: passed\n");
  return 0;
}
