// A session host that a test plays by hand: it answers session enumeration
// on the port with an advert of the test's choosing, accepts connections on
// the same port, and reads and writes frames when the test says so.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "net_test_util.h"
#include "wire_bytes.h"

class FakeHost {
 public:
  FakeHost(uint16_t port, const GUID& application, uint32_t maxPlayers) : itsPort(port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    itsUdp = socket(AF_INET, SOCK_DGRAM, 0);
    itsListen = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(itsListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    itsReady = bind(itsUdp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
               bind(itsListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(itsListen, 4) == 0;
    itsAdvert = wire::EnumReply(instance, application, maxPlayers, port, "fake");
    itsThread = std::thread([this] { ServeEnumeration(); });
  }
  ~FakeHost() {
    itsStop = true;
    itsThread.join();
    close(itsUdp);
    close(itsListen);
  }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  bool Ready() const { return itsReady; }
  // A connection from a guest, or -1 when none comes within the time.
  int Accept(int realMs) {
    pollfd p{itsListen, POLLIN, 0};
    if (poll(&p, 1, realMs) <= 0) return -1;
    return accept(itsListen, nullptr, nullptr);
  }
  // One whole frame; false when none comes within the time.
  static bool ReadFrame(int fd, uint16_t* kind, std::string* body, int realMs) {
    std::string header;
    if (!ReadBytes(fd, 8, &header, realMs)) return false;
    *kind = static_cast<uint16_t>(static_cast<uint8_t>(header[0]) | (static_cast<uint8_t>(header[1]) << 8));
    return ReadBytes(fd, wire::ReadU32(header, 4), body, realMs);
  }

  const GUID instance = {0x0badf00d, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}};

 private:
  static bool ReadBytes(int fd, size_t count, std::string* out, int realMs) {
    out->clear();
    while (out->size() < count) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, realMs) <= 0) return false;
      char buffer[4096];
      const size_t want = count - out->size() < sizeof(buffer) ? count - out->size() : sizeof(buffer);
      const ssize_t n = recv(fd, buffer, want, 0);
      if (n <= 0) return false;
      out->append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  void ServeEnumeration() {
    while (!itsStop) {
      pollfd p{itsUdp, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char request[256];
      sockaddr_in from{};
      socklen_t size = sizeof(from);
      if (recvfrom(itsUdp, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&from), &size) <= 0) continue;
      sendto(itsUdp, itsAdvert.data(), itsAdvert.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }

  uint16_t itsPort;
  int itsUdp = -1;
  int itsListen = -1;
  bool itsReady = false;
  std::string itsAdvert;
  std::atomic<bool> itsStop{false};
  std::thread itsThread;
};
