// The transport over loopback against a plain TCP socket between the same
// two processes, in the same run: the round trip of a 64-byte payload (p50
// and p99 of every trip timed on its own) and payloads per second one way.
// This process hosts; a netpeer copy joins and echoes. The transport is
// used as a module uses it: SendPacket, then ReceivePacket, which waits by
// yielding the processor. Everything is measured after the peer was found.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/ratio.h"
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

using Clock = std::chrono::steady_clock;

NetServiceTable theNet;
int thePlain = -1;
// Every round trip, in microseconds, by benchmark, over all repetitions.
std::map<std::string, std::vector<double>> theTrips;

void TransportSend(const uint8_t* message, int32_t length) {
  while (!theNet.SendPacket(message, length)) Sleep(0);
}

void TransportTake(uint8_t* buffer) {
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

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Latency of a round trip: fewer trips than send slots, started after a
// resend pass has freed the acknowledged ones, so no send waits for a slot.
void BM_TransportRoundTrip64(benchmark::State& state) {
  uint8_t message[64] = {'P'};
  uint8_t reply[256];
  Sleep(1100);
  std::vector<double>& trips = theTrips["transport"];
  for (auto _ : state) {
    const auto start = Clock::now();
    TransportSend(message, sizeof(message));
    TransportTake(reply);
    trips.push_back(Microseconds(Clock::now() - start));
  }
}

// Round trips back to back: after 256 of them every send waits for the next
// resend pass to free the acknowledged slots.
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
  std::vector<double>& trips = theTrips["plain"];
  for (auto _ : state) {
    const auto start = Clock::now();
    send(thePlain, message, sizeof(message), MSG_NOSIGNAL);
    if (!PlainRead(reply, sizeof(reply))) state.SkipWithError("plain connection lost");
    trips.push_back(Microseconds(Clock::now() - start));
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
// one-way rate is bounded by the 256-slot send buffer: fixed counts keep the
// run short.
BENCHMARK(BM_TransportRoundTrip64)->Iterations(200)->UseRealTime();
BENCHMARK(BM_TransportSustainedRoundTrip64)->Iterations(1024)->UseRealTime();
BENCHMARK(BM_PlainTcpRoundTrip64)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TransportOneWay64)->Iterations(1024)->UseRealTime();
BENCHMARK(BM_PlainTcpOneWay64)->Iterations(200000)->UseRealTime();

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  size_t at = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

std::string BaseName(const benchmark::BenchmarkReporter::Run& run) {
  const std::string name = run.benchmark_name();
  return name.substr(0, name.find('/'));
}

}  // namespace

int main(int argc, char** argv) {
  velmor::bench::InitializeRepeated(argc, argv);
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

  std::map<std::string, double> seconds;
  velmor::bench::BestOfReporter reporter(seconds, &BaseName);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const std::vector<double>& transport = theTrips["transport"];
  const std::vector<double>& plain = theTrips["plain"];
  const double t50 = Percentile(transport, 0.5), t99 = Percentile(transport, 0.99);
  const double p50 = Percentile(plain, 0.5), p99 = Percentile(plain, 0.99);
  std::printf("round trip of 64 bytes, %zu transport and %zu plain TCP trips:\n", transport.size(), plain.size());
  std::printf("  transport  p50 %8.1f us  p99 %8.1f us\n", t50, t99);
  std::printf("  plain TCP  p50 %8.1f us  p99 %8.1f us\n", p50, p99);
  std::printf("  transport / plain TCP: p50 %.2f (goal <= 2), p99 %.2f\n", p50 > 0 ? t50 / p50 : 0.0,
              p99 > 0 ? t99 / p99 : 0.0);
  const double sustained = velmor::bench::SecondsOf(seconds, "BM_TransportSustainedRoundTrip64");
  std::printf("sustained round trips (bounded by one resend pass per 256 packets): %.1f us each\n", sustained * 1e6);
  const double transportOneWay = velmor::bench::SecondsOf(seconds, "BM_TransportOneWay64");
  const double plainOneWay = velmor::bench::SecondsOf(seconds, "BM_PlainTcpOneWay64");
  if (transportOneWay > 0 && plainOneWay > 0) {
    std::printf("payloads per second one way: transport / plain TCP = %.4f (%.0f/s vs %.0f/s)\n",
                plainOneWay / transportOneWay, 1.0 / transportOneWay, 1.0 / plainOneWay);
  }
  benchmark::Shutdown();
  const uint8_t quit[1] = {'Q'};
  TransportSend(quit, 1);
  echo.Finish(std::chrono::seconds(10));
  close(thePlain);
  close(listener);
  theNet.CloseProvider();
  return 0;
}
