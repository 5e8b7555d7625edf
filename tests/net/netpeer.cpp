// A stand-in for a state module in a two-player match: it builds the
// program's network objects, fills the service table the way the shell does,
// hosts or joins a session, then streams `count` payloads of random lengths
// 0..256 to the other copy while checking every payload that arrives from
// it: once, in order, intact. It keeps serving its connection after that
// until standard input closes, so that the other copy gets everything too.
//
//   netpeer host|join <count> <seed> [session name] [max players]
//   netpeer echo <tcp port>      (for the benchmark: joins "bench", echoes)
//
// Prints "READY", then "RECEIVED <n>" when all payloads arrived; exit code 0
// when everything matched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "mmsystem.h"
#include "net/dpwrap.h"
#include "net/net_objects.h"
#include "net/net_services.h"
#include "windows.h"

DPLIB g_dplib(kVelmorApplicationGuid);
PacketBuffer g_receiveBuffer(kTransportBufferSlots);
PacketBuffer g_sendBuffer(kTransportBufferSlots);

namespace {

struct Payload {
  int32_t length = 0;
  uint8_t bytes[256] = {};
};

// The stream one side sends: the other side regenerates it to check.
class PayloadStream {
 public:
  PayloadStream(uint32_t seed, int direction) : itsRandom(seed * 2654435761u + static_cast<uint32_t>(direction)) {}
  Payload Next() {
    Payload p;
    p.length = static_cast<int32_t>(itsRandom() % 257);
    for (int32_t i = 0; i < p.length; ++i) p.bytes[i] = static_cast<uint8_t>(itsRandom());
    return p;
  }

 private:
  std::mt19937 itsRandom;
};

bool StdinClosed() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char buffer[64];
  return read(0, buffer, sizeof(buffer)) <= 0;
}

int Fail(const char* what) {
  std::printf("FAILED %s\n", what);
  std::fflush(stdout);
  return 2;
}

// Benchmark partner. Over the transport and over a plain TCP connection to
// the benchmark alike, a 64-byte message starting with 'P' comes back
// unchanged, 'S' is counted, and 'E' is answered with one 'D' once counted.
void PlainEcho(int fd) {
  uint8_t message[64];
  for (;;) {
    size_t got = 0;
    while (got < sizeof(message)) {
      ssize_t n = recv(fd, message + got, sizeof(message) - got, 0);
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    if (message[0] == 'P') {
      if (send(fd, message, sizeof(message), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(message))) return;
    } else if (message[0] == 'E') {
      const char done = 'D';
      if (send(fd, &done, 1, MSG_NOSIGNAL) != 1) return;
    }
  }
}

int Echo(uint16_t tcpPort) {
  NetServiceTable net;
  std::memset(&net, 0, sizeof(net));
  FillNetServiceTable(&net);
  DPWrapReset();
  if (!net.OpenProvider(0)) return Fail("open provider");
  int32_t chosen = -1;
  for (int attempt = 0; attempt < 40 && chosen < 0; ++attempt) {
    const int32_t found = net.EnumerateSessions();
    for (int32_t i = 0; i < found; ++i) {
      if (std::strcmp(net.GetSessionName(i), "bench") == 0) chosen = i;
    }
  }
  if (chosen < 0 || !net.JoinSession(chosen)) return Fail("join session");
  const DPID me = net.CreatePlayer("echo", "Echo");
  if (me == 0) return Fail("create player");
  net.SetLocalPlayer(me);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(tcpPort);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return Fail("connect");
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  std::thread plain(PlainEcho, fd);
  std::printf("READY\n");
  std::fflush(stdout);
  for (unsigned spins = 0;; ++spins) {
    if (net.PacketReady() != 0) {
      uint8_t buffer[256];
      int32_t length = 0;
      net.ReceivePacket(buffer, &length);
      if (length > 0 && buffer[0] == 'P') {
        while (!net.SendPacket(buffer, length)) Sleep(1);
      } else if (length > 0 && buffer[0] == 'E') {
        while (!net.SendPacket("D", 1)) Sleep(1);
      }
      continue;
    }
    if ((spins & 1023) == 0 && StdinClosed()) break;
    usleep(20);
  }
  shutdown(fd, SHUT_RDWR);
  plain.join();
  close(fd);
  net.CloseProvider();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "echo") == 0) {
    return Echo(static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10)));
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: netpeer host|join <count> <seed> [session name] [max players]\n");
    return 64;
  }
  const bool host = std::strcmp(argv[1], "host") == 0;
  const long count = std::strtol(argv[2], nullptr, 10);
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const char* sessionName = argc > 4 ? argv[4] : "netpeer";
  const int32_t maxPlayers = argc > 5 ? static_cast<int32_t>(std::strtol(argv[5], nullptr, 10)) : 2;

  NetServiceTable net;
  std::memset(&net, 0, sizeof(net));
  FillNetServiceTable(&net);
  DPWrapReset();

  int32_t provider = -1;
  for (int32_t i = 0; i < net.GetProviderCount(); ++i) {
    if (std::strcmp(net.GetProviderName(i), "TCP/IP") == 0) provider = i;
  }
  if (provider < 0 || !net.OpenProvider(provider)) return Fail("open provider");
  if (host) {
    if (!net.CreateSession(maxPlayers, sessionName)) return Fail("create session");
  } else {
    int32_t chosen = -1;
    for (int attempt = 0; attempt < 40 && chosen < 0; ++attempt) {
      const int32_t found = net.EnumerateSessions();
      for (int32_t i = 0; i < found; ++i) {
        if (std::strcmp(net.GetSessionName(i), sessionName) == 0) chosen = i;
      }
    }
    if (chosen < 0 || !net.JoinSession(chosen)) return Fail("join session");
  }
  const DPID me = net.CreatePlayer(host ? "host" : "guest", host ? "Hosting player" : "Joining player");
  if (me == 0) return Fail("create player");
  net.SetLocalPlayer(me);
  // Wait for the other player (bounded by the platform clock).
  const DWORD waitStart = timeGetTime();
  while (net.EnumeratePlayers() < 2) {
    if (timeGetTime() - waitStart > 120000 || StdinClosed()) return Fail("no other player");
    Sleep(50);
  }
  std::printf("READY\n");
  std::fflush(stdout);

  PayloadStream outgoing(seed, host ? 0 : 1);
  PayloadStream expected(seed, host ? 1 : 0);
  Payload next = outgoing.Next();
  long sent = 0;
  long received = 0;
  bool reported = false;
  for (;;) {
    bool idle = true;
    if (sent < count) {
      if (net.SendPacket(next.bytes, next.length)) {
        ++sent;
        next = outgoing.Next();
        idle = false;
      }
    }
    while (net.PacketReady() != 0) {
      uint8_t buffer[256];
      int32_t length = -1;
      net.ReceivePacket(buffer, &length);
      if (received >= count) return Fail("a payload beyond the stream");
      Payload want = expected.Next();
      if (length != want.length || std::memcmp(buffer, want.bytes, static_cast<size_t>(length)) != 0) {
        std::printf("MISMATCH at payload %ld: length %d, expected %d\n", received, length, want.length);
        std::fflush(stdout);
        return 3;
      }
      ++received;
      idle = false;
    }
    if (received == count && !reported) {
      std::printf("RECEIVED %ld\n", received);
      std::fflush(stdout);
      reported = true;
    }
    if (idle || (sent & 255) == 0) {
      // Standard input closes when the test is done with us, or when it is
      // gone: a copy never outlives the run that started it.
      if (StdinClosed()) {
        if (!reported || sent < count) return Fail("stopped before the stream was complete");
        break;
      }
    }
    if (idle) Sleep(1);
  }
  net.CloseProvider();
  std::printf("DONE\n");
  return 0;
}
