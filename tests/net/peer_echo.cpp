// netpeer echo: the benchmark's partner. Over the transport and over a plain
// TCP connection to the benchmark alike, a 64-byte message starting with 'P'
// comes back unchanged, 'S' is counted, and 'E' is answered with one 'D' once
// everything before it arrived. A transport payload 'Q' ends the echo.
// Transport payloads are taken as a module takes them: ReceivePacket, which
// waits by yielding the processor.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "peer_common.h"
#include "peer_modes.h"
#include "windows.h"

namespace {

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

// ReceivePacket never gives up, so a watchdog ends the copy once its
// standard input closes.
void ExitWhenStdinCloses() {
  while (!StdinClosed()) usleep(50000);
  _exit(0);
}

void SendBack(const NetServiceTable& net, const void* payload, int32_t length) {
  while (!net.SendPacket(payload, length)) Sleep(1);
}

}  // namespace

int RunEcho(uint16_t tcpPort) {
  NetServiceTable net = OpenServices();
  if (OpenMatch(net, false, "bench", 2, "echo", "Echo") == 0) return 2;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(tcpPort);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return Fail("connect");
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  std::thread plain(PlainEcho, fd);
  std::thread(ExitWhenStdinCloses).detach();
  Say("READY");
  for (;;) {
    uint8_t buffer[256];
    int32_t length = 0;
    net.ReceivePacket(buffer, &length);
    if (length <= 0) continue;
    if (buffer[0] == 'P') SendBack(net, buffer, length);
    if (buffer[0] == 'E') SendBack(net, "D", 1);
    if (buffer[0] == 'Q') break;
  }
  shutdown(fd, SHUT_RDWR);
  plain.join();
  close(fd);
  net.CloseProvider();
  return 0;
}
