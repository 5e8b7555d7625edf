// Session enumeration over UDP, both sides.
#include "dplay/enumeration.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/debug_sink.h"
#include "dplay/addresses.h"
#include "kernel/clock.h"

namespace velmor::dplay {

namespace {

// Questions answered per call: a flood of datagrams cannot keep the network
// thread from its connections.
constexpr int kEnumAnswersPerPass = 32;

// GUID has no ordering of its own, so its serialized bytes serve as the key of the map and the
// set. Zero bytes among them do no harm, because the string is built from a range and not from a C
// string.
std::string GuidKey(const GUID& g) {
  Writer w;
  w.Guid(g);
  return std::string(w.bytes.begin(), w.bytes.end());
}

// The mutex and the map below are created on first use and never destroyed, so a thread still
// running while the process exits does not meet a dead object.
std::mutex& KnownLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::map<std::string, KnownSession>& Known() {
  static auto* known = new std::map<std::string, KnownSession>;
  return *known;
}

}  // namespace

// Copies the entry out under the lock, so the caller's session stays unchanged when a later
// enumeration overwrites the stored one. On false the output is not touched.
bool FindKnownSession(const GUID& instance, KnownSession* session) {
  std::lock_guard<std::mutex> hold(KnownLock());
  auto it = Known().find(GuidKey(instance));
  if (it == Known().end()) return false;
  *session = it->second;
  return true;
}

// Sends the question to the targets and reports answers to the callback until a period of
// `timeout` ends. The callback then decides whether another period follows, so one call can last
// for many. It blocks the calling thread throughout.
HRESULT EnumerateSessions(const DPSESSIONDESC2& description, DWORD dwTimeout, LPDPENUMSESSIONSCALLBACK2 callback,
                          LPVOID context, DWORD dwFlags) {
  const GUID application = description.guidApplication;
  bool broadcast = false;
  std::vector<sockaddr_in> targets = EnumTargets(&broadcast);
  bool loopbackOnly = true;
  for (const sockaddr_in& t : targets) {
    // The top byte of an address in host order is 127 for the whole loopback range. A single
    // target outside it makes the socket bind to all interfaces, since a loopback-bound one could
    // not reach a LAN. The port is left at 0 for the system to choose.
    if ((ntohl(t.sin_addr.s_addr) >> 24) != 127) loopbackOnly = false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return DPERR_UNAVAILABLE;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    close(fd);
    return DPERR_UNAVAILABLE;
  }
  if (broadcast) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  }
  const std::vector<uint8_t> request = MakeEnumRequest(application);
  // Lives across all periods of this call, so a host that answers each repeated question is
  // reported once.
  std::set<std::string> seen;
  DWORD timeout = dwTimeout != 0 ? dwTimeout : kEnumSessionsDefaultTimeoutMs;
  bool more = true;
  while (more) {
    const uint64_t start = kernel::ClockNowMs();
    const uint64_t deadline = start + timeout;
    uint64_t nextAsk = start;
    while (more) {
      const uint64_t now = kernel::ClockNowMs();
      if (now >= deadline) break;
      if (now >= nextAsk) {
        // Asked again a few times per period, for datagrams lost on a LAN.
        for (const sockaddr_in& t : targets) {
          sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&t),
                 sizeof(t));
        }
        // A timeout of 900 asks at about 0, 300 and 600. For 1 or 2 the division gives 0, and the
        // step of 1 keeps the question from being sent on every pass.
        nextAsk = now + (timeout / 3 > 0 ? timeout / 3 : 1);
      }
      pollfd p{fd, POLLIN, 0};
      // The time left is on the platform clock and is converted to real time for poll. The wait is
      // held between 1 and 10 ms, so the deadline is checked often and the loop does not spin when
      // less than a millisecond remains.
      int waitMs = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(kernel::RealDuration(deadline - now)).count());
      if (waitMs > 10) waitMs = 10;
      if (poll(&p, 1, waitMs < 1 ? 1 : waitMs) <= 0) continue;
      uint8_t reply[600];
      sockaddr_in source{};
      socklen_t sourceSize = sizeof(source);
      ssize_t n = recvfrom(fd, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&source), &sourceSize);
      if (n <= 0) continue;
      SessionAdvert advert;
      if (!ParseEnumReply(reply, static_cast<size_t>(n), &advert)) {
        DebugWrite("DirectPlay: ignoring a malformed session reply\n");
        continue;
      }
      if (!IsEqualGUID(advert.application, application)) continue;
      if ((dwFlags & DPENUMSESSIONS_ALL) == 0 && !advert.joinable) continue;
      const std::string key = GuidKey(advert.instance);
      if (!seen.insert(key).second) continue;
      // The host answers over UDP but is joined over TCP, so the address comes from the datagram
      // and the port from the advert.
      sockaddr_in address = source;
      address.sin_port = htons(advert.tcpPort);
      {
        // Stored before the callback runs, so that the callback can already look the session up.
        // The lock ends with this block, because FindKnownSession takes the same one.
        std::lock_guard<std::mutex> hold(KnownLock());
        Known()[key] = KnownSession{address, advert};
      }
      DPSESSIONDESC2 desc{};
      desc.dwSize = sizeof(DPSESSIONDESC2);
      desc.dwFlags = advert.flags;
      desc.guidInstance = advert.instance;
      desc.guidApplication = advert.application;
      desc.dwMaxPlayers = advert.maxPlayers;
      desc.dwCurrentPlayers = advert.currentPlayers;
      // A local copy gives the callback a writable string that lives until it returns; the
      // description is just as short-lived.
      std::string name = advert.name;
      desc.lpszSessionNameA = name.data();
      desc.lpszPasswordA = nullptr;
      DWORD callbackTimeout = timeout;
      if (!callback(&desc, &callbackTimeout, 0, context)) more = false;
    }
    if (!more) break;
    DWORD callbackTimeout = timeout;
    // The null description with DPESC_TIMEDOUT marks the end of a period. Returning TRUE starts
    // another one, with the timeout the callback wrote; a 0 keeps the present one.
    more = callback(nullptr, &callbackTimeout, DPESC_TIMEDOUT, context) != FALSE;
    if (callbackTimeout != 0) timeout = callbackTimeout;
  }
  close(fd);
  return DP_OK;
}

void AnswerEnumRequests(int udpFd,
                        const std::function<bool(const GUID& application, SessionAdvert* advert)>& describe) {
  // Questions beyond the limit stay in the socket for a later call. Junk and questions for other
  // applications use up a turn too, so they cannot stretch the loop.
  for (int answered = 0; answered < kEnumAnswersPerPass; ++answered) {
    uint8_t request[64];
    sockaddr_in source{};
    socklen_t sourceSize = sizeof(source);
    ssize_t n = recvfrom(udpFd, request, sizeof(request), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&source), &sourceSize);
    if (n < 0) return;  // nothing more waits
    GUID application{};
    // MSG_TRUNC reports the datagram's real length: a longer one is junk.
    if (static_cast<size_t>(n) > sizeof(request) || !ParseEnumRequest(request, static_cast<size_t>(n), &application)) {
      continue;
    }
    SessionAdvert advert;
    if (!describe(application, &advert)) continue;
    std::vector<uint8_t> reply = MakeEnumReply(advert);
    sendto(udpFd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
           sourceSize);
  }
}

}  // namespace velmor::dplay
