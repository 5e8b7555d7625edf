// Helpers of the network tests: a free loopback port for this test, and raw
// sockets for peers that misbehave.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "wire_bytes.h"

// A port that is free for TCP and UDP on 127.0.0.1, taken from the OS.
inline uint16_t FreeLoopbackPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t size = sizeof(addr);
    if (bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      close(tcp);
      continue;
    }
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const bool udpFree = bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(udp);
    close(tcp);
    if (udpFree) return ntohs(addr.sin_port);
  }
  return 0;
}

// Points this process's DirectPlay at a fresh loopback port.
inline uint16_t UseFreshDirectPlayPort() {
  uint16_t port = FreeLoopbackPort();
  setenv("VELMOR_DPLAY_PORT", std::to_string(port).c_str(), 1);
  setenv("VELMOR_DPLAY_HOSTS", "127.0.0.1", 1);
  unsetenv("VELMOR_DPLAY_FAULTS");
  return port;
}

// A loopback connection; with a receive buffer size, one whose buffer is
// that small and never grows.
inline int ConnectLoopback(uint16_t port, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

using wire::FrameHeader;

// Writes all of the bytes; false when the connection broke.
inline bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// True when the other side closed the connection within the time (real ms).
inline bool ClosedByPeer(int fd, int realMs) {
  timeval tv{realMs / 1000, (realMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  char buffer[256];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}
