// netpeer hostile <port> <seconds>: the third process of the network soak,
// which throws garbage at a session host for the given time (or until its
// standard input closes): TCP junk, half frames left hanging, connections
// that never say a word, frames far beyond the largest, join requests for
// sessions that do not exist, and junk and floods on the enumeration port.
// Its pace is bounded. At the end it prints
//   HOSTILE actions=<n> junk=<n> half=<n> idle=<n> oversized=<n> refused=<n>
//           datagrams=<n> closed_by_host=<n>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/dplib.h"
#include "net_test_util.h"
#include "peer_common.h"
#include "peer_modes.h"
#include "wire_bytes.h"

namespace {

// Between two actions; about 200 a second.
constexpr auto kPace = std::chrono::milliseconds(5);
// Connections kept open at once, waiting for the host to close them.
constexpr size_t kMaxHanging = 24;

struct Counts {
  long actions = 0, junk = 0, half = 0, idle = 0, oversized = 0, refused = 0, datagrams = 0, closedByHost = 0;
};

// Closed with a reset, so that this side keeps no port waiting.
void Abort(int fd) {
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  close(fd);
}

std::string RandomBytes(std::mt19937& random, size_t count) {
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Drops the hanging connections the host has closed.
void Reap(std::vector<int>* hanging, Counts* counts) {
  for (size_t i = 0; i < hanging->size();) {
    pollfd p{(*hanging)[i], POLLIN, 0};
    char buffer[256];
    if (poll(&p, 1, 0) > 0 && recv((*hanging)[i], buffer, sizeof(buffer), MSG_DONTWAIT) <= 0) {
      close((*hanging)[i]);
      (*hanging)[i] = hanging->back();
      hanging->pop_back();
      ++counts->closedByHost;
      continue;
    }
    ++i;
  }
}

}  // namespace

int RunHostile(uint16_t port, long seconds) {
  std::mt19937 random(12345);
  Counts counts;
  std::vector<int> hanging;
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const GUID nowhere = {0xdeadbeef, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const std::string enumRequest = wire::U32(0x51504456) + wire::U32(1) + wire::Guid(kVelmorApplicationGuid);
  Say("READY");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end && !StdinClosed()) {
    ++counts.actions;
    Reap(&hanging, &counts);
    const int kind = static_cast<int>(counts.actions % 8);
    if (kind == 6 || kind == 7) {
      // The enumeration port: junk of any size, or a burst of real questions.
      for (int i = 0; i < 10; ++i) {
        const std::string datagram = kind == 6 ? RandomBytes(random, random() % 1400) : enumRequest;
        sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        ++counts.datagrams;
      }
    } else {
      const bool keep = kind == 1 || kind == 2;
      if (keep && hanging.size() >= kMaxHanging) {
        std::this_thread::sleep_for(kPace);
        continue;
      }
      const int fd = ConnectLoopback(port);
      if (fd >= 0) {
        switch (kind) {
          case 0:
            SendAll(fd, RandomBytes(random, 1 + random() % 2000));
            ++counts.junk;
            break;
          case 1:
            SendAll(fd, wire::FrameHeader(wire::kJoinRequest, 36) + RandomBytes(random, random() % 30));
            ++counts.half;
            break;
          case 2:
            ++counts.idle;
            break;
          case 3:
            SendAll(fd, wire::FrameHeader(wire::kData, 0x7FFFFFFF) + RandomBytes(random, 100));
            ++counts.oversized;
            break;
          case 4:
            SendAll(fd, wire::JoinRequest(kVelmorApplicationGuid, nowhere));
            ++counts.refused;
            break;
          default:
            SendAll(fd, wire::Frame(static_cast<uint16_t>(random() % 12), RandomBytes(random, random() % 64)));
            ++counts.junk;
            break;
        }
        if (keep) {
          hanging.push_back(fd);
        } else {
          ClosedByPeer(fd, 50);  // the host reads it and closes, as a rule at once
          Abort(fd);
        }
      }
    }
    std::this_thread::sleep_for(kPace);
  }
  for (int fd : hanging) Abort(fd);
  close(udp);
  Say("HOSTILE actions=%ld junk=%ld half=%ld idle=%ld oversized=%ld refused=%ld datagrams=%ld closed_by_host=%ld",
      counts.actions, counts.junk, counts.half, counts.idle, counts.oversized, counts.refused, counts.datagrams,
      counts.closedByHost);
  while (!StdinClosed()) usleep(50000);
  return 0;
}
