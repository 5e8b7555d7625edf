// The transport over loopback against a plain TCP socket between the same
// two processes, in the same run: round-trip time of a 64-byte payload and
// payloads per second one way. This process hosts; a netpeer copy joins and
// echoes. Everything is measured after the peer has been found.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "net/dpwrap.h"
#include "net/net_objects.h"
#include "net/net_services.h"
#include "net_test_util.h"
#include "peer_process.h"
#include "windows.h"

DPLIB g_dplib(kVelmorApplicationGuid);
PacketBuffer g_receiveBuffer(kTransportBufferSlots);
PacketBuffer g_sendBuffer(kTransportBufferSlots);

namespace {

NetServiceTable theNet;
int thePlain = -1;

void TransportSend(const uint8_t* message, int32_t length) {
  while (!theNet.SendPacket(message, length)) Sleep(0);
}

void TransportTake(uint8_t* buffer) {
  // Polls like a module between frames, briefly, so that the poller does not
  // starve the transport threads of the locks they share with it.
  while (theNet.PacketReady() == 0) usleep(20);
  int32_t length = 0;
  theNet.ReceivePacket(buffer, &length);
}

bool PlainRead(uint8_t* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = recv(thePlain, buffer + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Latency of a round trip: fewer trips than send slots, started right after
// a resend pass has freed the acknowledged ones, so no send waits for a slot.
void BM_TransportRoundTrip64(benchmark::State& state) {
  uint8_t message[64] = {'P'};
  uint8_t reply[256];
  Sleep(1100);
  for (auto _ : state) {
    TransportSend(message, sizeof(message));
    TransportTake(reply);
  }
}

void BM_TransportSustainedRoundTrip64(benchmark::State& state) {
  uint8_t message[64] = {'P'};
  uint8_t reply[256];
  for (auto _ : state) {
    TransportSend(message, sizeof(message));
    TransportTake(reply);
  }
}

void BM_PlainTcpRoundTrip64(benchmark::State& state) {
  uint8_t message[64] = {'P'};
  uint8_t reply[64];
  for (auto _ : state) {
    send(thePlain, message, sizeof(message), MSG_NOSIGNAL);
    if (!PlainRead(reply, sizeof(reply))) state.SkipWithError("plain connection lost");
  }
}

void BM_TransportOneWay64(benchmark::State& state) {
  uint8_t message[64] = {'S'};
  uint8_t reply[256];
  for (auto _ : state) TransportSend(message, sizeof(message));
  message[0] = 'E';
  TransportSend(message, sizeof(message));
  TransportTake(reply);  // everything arrived
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainTcpOneWay64(benchmark::State& state) {
  uint8_t message[64] = {'S'};
  for (auto _ : state) send(thePlain, message, sizeof(message), MSG_NOSIGNAL);
  message[0] = 'E';
  send(thePlain, message, sizeof(message), MSG_NOSIGNAL);
  uint8_t done = 0;
  if (!PlainRead(&done, 1)) state.SkipWithError("plain connection lost");
  state.SetItemsProcessed(state.iterations());
}

// The transport frees send slots once per resend pass (one second), so its
// one-way rate is bounded by the 256-slot send buffer: a fixed count keeps
// the run short.
BENCHMARK(BM_TransportRoundTrip64)->Iterations(200)->UseRealTime();
// Round trips back to back: after 256 of them every send waits for the next
// resend pass to free the acknowledged slots.
BENCHMARK(BM_TransportSustainedRoundTrip64)->Iterations(1024)->UseRealTime();
BENCHMARK(BM_PlainTcpRoundTrip64)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TransportOneWay64)->Iterations(1024)->UseRealTime();
BENCHMARK(BM_PlainTcpOneWay64)->Iterations(200000)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double seconds = run.GetAdjustedRealTime() / 1e9;  // per iteration, in ns by default
      perIteration[run.benchmark_name()] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const uint16_t port = UseFreshDirectPlayPort();
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(addr);
  if (port == 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    std::fprintf(stderr, "no loopback port\n");
    return 1;
  }
  FillNetServiceTable(&theNet);
  DPWrapReset();
  if (!theNet.OpenProvider(0) || !theNet.CreateSession(2, "bench")) return 1;
  const DPID me = theNet.CreatePlayer("bench", "Benchmark");
  theNet.SetLocalPlayer(me);

  PeerProcess echo({"echo", std::to_string(ntohs(addr.sin_port))},
                   {"VELMOR_DPLAY_PORT=" + std::to_string(port), "VELMOR_DPLAY_HOSTS=127.0.0.1"},
                   "/tmp/net_bench_echo_" + std::to_string(getpid()));
  if (!echo.Started() || !WaitForAll({&echo}, "READY", std::chrono::seconds(60))) {
    std::fprintf(stderr, "the echo peer did not start: %s\n", echo.Output().c_str());
    return 1;
  }
  thePlain = accept(listener, nullptr, nullptr);
  int on = 1;
  setsockopt(thePlain, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  while (theNet.EnumeratePlayers() < 2) Sleep(10);
  uint8_t warm[64] = {'P'};
  uint8_t reply[256];
  TransportSend(warm, sizeof(warm));  // the peer lookup happens here, before measuring
  TransportTake(reply);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.perIteration;
  auto ratio = [&](const char* a, const char* b) {
    return t.count(a) != 0 && t.count(b) != 0 && t[b] > 0 ? t[a] / t[b] : 0.0;
  };
  const char* plainTrip = "BM_PlainTcpRoundTrip64/iterations:20000/real_time";
  for (const char* trip : {"BM_TransportRoundTrip64/iterations:200/real_time",
                           "BM_TransportSustainedRoundTrip64/iterations:1024/real_time"}) {
    std::printf("%s: transport / plain TCP = %.2f (%.1f us vs %.1f us per round trip of 64 bytes)\n",
                std::strstr(trip, "Sustained") != nullptr ? "sustained round trips" : "round trip",
                ratio(trip, plainTrip), t[trip] * 1e6, t[plainTrip] * 1e6);
  }
  const double transportRate = 1.0 / t["BM_TransportOneWay64/iterations:1024/real_time"];
  const double plainRate = 1.0 / t["BM_PlainTcpOneWay64/iterations:200000/real_time"];
  std::printf("payloads per second one way: transport / plain TCP = %.4f (%.0f/s vs %.0f/s)\n",
              transportRate / plainRate, transportRate, plainRate);
  benchmark::Shutdown();
  echo.Finish(std::chrono::seconds(10));
  close(thePlain);
  close(listener);
  theNet.CloseProvider();
  return 0;
}
