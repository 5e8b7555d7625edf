// Where the "TCP/IP" provider listens, asks and connects.
#include "dplay/addresses.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/debug_sink.h"
#include "common/setting_warning.h"
#include "common/settings.h"
#include "dplay/wire.h"
#include "kernel/clock.h"

namespace velmor::dplay {

namespace {

void Debug(const std::string& text) { DebugWrite(("DirectPlay: " + text + "\n").c_str()); }

bool ParseIPv4(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

}  // namespace

uint16_t SettingPort() {
  // The raw text is read first so that an unset setting gives the default silently, while one that
  // is set but unusable gets a warning that quotes it.
  const std::string text = Setting("DPLAY_PORT");
  if (text.empty()) return kDefaultPort;
  double port = SettingNumber("DPLAY_PORT", 0.0);  // 0 when it is no number: refused as well
  // Written as a negated range so that NaN, which fails both comparisons, is refused along with 0
  // and 70000. A fraction inside the range passes and the cast drops it: 4000.7 becomes 4000.
  if (!(port >= 1 && port <= 65535)) {
    WarnSetting("DPLAY_PORT", text, "not a port from 1 to 65535", "using " + std::to_string(kDefaultPort));
    return kDefaultPort;
  }
  return static_cast<uint16_t>(port);
}

bool BindAddress(in_addr* address, std::string* text) {
  *text = Setting("DPLAY_BIND", "127.0.0.1");
  // *text is filled before the parse, so the caller can name the setting on success as well as on
  // failure. Host names do not pass here, because inet_pton takes dotted IPv4 only.
  if (ParseIPv4(*text, address)) return true;
  WarnSetting("DPLAY_BIND", *text, "not an IPv4 address", "no session can be hosted");
  return false;
}

std::vector<sockaddr_in> EnumTargets(bool* broadcast) {
  std::vector<sockaddr_in> targets;
  *broadcast = false;
  std::string list = Setting("DPLAY_HOSTS", "127.0.0.1");
  for (char& c : list) {
    if (c == ',') c = ' ';
  }
  size_t pos = 0;
  while (pos < list.size()) {
    size_t start = list.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    size_t end = list.find(' ', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    pos = end;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // An entry starts with the configured port; a ":port" suffix further down replaces it.
    addr.sin_port = htons(SettingPort());
    if (entry == "broadcast") {
      addr.sin_addr.s_addr = htonl(INADDR_BROADCAST);
      *broadcast = true;
      targets.push_back(addr);
      continue;
    }
    std::string host = entry;
    size_t colon = entry.rfind(':');
    if (colon != std::string::npos) {
      host = entry.substr(0, colon);
      char* stop = nullptr;
      long port = std::strtol(entry.c_str() + colon + 1, &stop, 10);
      // *stop catches trailing characters as in "lan:80x". An empty suffix as in "lan:" parses as
      // 0 and fails the lower bound.
      if (*stop != '\0' || port < 1 || port > 65535) {
        WarnSetting("DPLAY_HOSTS", entry, "the port is not a number from 1 to 65535", "this entry is left out");
        continue;
      }
      addr.sin_port = htons(static_cast<uint16_t>(port));
    }
    // A numeric address skips the resolver. Names are resolved for AF_INET alone, which is what
    // makes the cast to sockaddr_in below hold; the first result is used.
    if (!ParseIPv4(host, &addr.sin_addr)) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* found = nullptr;
      if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        WarnSetting("DPLAY_HOSTS", host, "not an IPv4 address or a host name that resolves", "this host is not asked");
        continue;
      }
      addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
      freeaddrinfo(found);
    }
    targets.push_back(addr);
  }
  return targets;
}

int BindSocket(int type, const in_addr& address, uint16_t port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (type == SOCK_STREAM) {
    int on = 1;
    // Lets a host listen again on the same port while connections of an earlier session are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr = address;
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      (type == SOCK_STREAM && listen(fd, 64) != 0)) {
    // close may overwrite errno, and callers read it to learn why the bind failed.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int ConnectWithin(const sockaddr_in& address, uint32_t platformMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A non-blocking connect normally reports EINPROGRESS; the outcome is collected by the poll
  // below.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
    Debug(std::string("cannot reach the host: ") + std::strerror(errno));
    close(fd);
    return -1;
  }
  // Fixed once, so that a poll interrupted by a signal and retried does not lengthen the wait.
  const auto deadline = kernel::RealDeadline(platformMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - kernel::RealClock::now());
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    int error = 0;
    socklen_t size = sizeof(error);
    // A socket becomes writable when its connect fails as well as when it succeeds; SO_ERROR tells
    // the two apart.
    if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      Debug(std::string("cannot reach the host: ") + (ready <= 0 ? "no answer" : std::strerror(error)));
      close(fd);
      return -1;
    }
    break;
  }
  int on = 1;
  // Small frames leave at once instead of waiting for earlier data to be acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

}  // namespace velmor::dplay
