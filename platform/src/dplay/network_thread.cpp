// The network thread of a DirectPlay object that hosts or joins: it accepts
// connections, answers session enumeration, reads frames and hands them to
// the session, finishes writes the sockets could not take at once, releases
// messages a delay fault held back, and drops connections that broke, went
// quiet before joining, or overflowed their output.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "dplay/dplay_object.h"
#include "dplay/enumeration.h"
#include "kernel/clock.h"
#include "kernel/wait_pace.h"
#include "windows.h"

namespace velmor::dplay {

namespace {

// Everything that needs the thread wakes it; this only bounds the wait
// should the wake-up descriptor be missing.
constexpr int kMaxPollMs = 250;
// Connections accepted per pass, so that a flood of them does not keep the
// thread from the joined ones.
constexpr int kAcceptsPerPass = 16;

int PollTimeout(uint64_t timerMs) {
  if (timerMs == UINT64_MAX) return kMaxPollMs;
  const uint64_t now = kernel::ClockNowMs();
  if (timerMs <= now) return 0;
  const auto real = kernel::RealDuration(timerMs - now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(real + std::chrono::microseconds(999)).count();
  return ms < kMaxPollMs ? static_cast<int>(ms) : kMaxPollMs;
}

// One pass's poll. While the frames of an exchange come soon one after the
// other, it first looks without waiting, yielding the processor between
// looks, so that the next frame is read without a wake-up (wait_pace.h).
int PollPaced(std::vector<pollfd>& fds, int timeoutMs, kernel::WaitPace& pace) {
  const auto start = kernel::RealClock::now();
  int ready = 0;
  const int64_t spinNs = timeoutMs != 0 ? pace.SpinNs() : 0;
  if (spinNs > 0) {
    const auto until = start + std::chrono::nanoseconds(spinNs);
    while ((ready = poll(fds.data(), fds.size(), 0)) == 0 && kernel::RealClock::now() < until) sched_yield();
  }
  if (ready == 0) ready = poll(fds.data(), fds.size(), timeoutMs);
  pace.Note(std::chrono::duration_cast<std::chrono::nanoseconds>(kernel::RealClock::now() - start).count());
  return ready;
}

}  // namespace

void DirectPlayObject::StartNetworkThread() {
  itsStopping = false;
  itsNetwork = std::thread([this] { NetworkThread(); });
}

void DirectPlayObject::StopNetworkThread() {
  if (!itsNetwork.joinable()) return;
  itsStopping = true;
  WakeNetworkThread();
  itsNetwork.join();
}

void DirectPlayObject::WakeNetworkThread() {
  if (itsWakeFd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(itsWakeFd, &one, sizeof(one));
}

uint64_t DirectPlayObject::NextTimerLocked() const {
  uint64_t next = itsInbox.NextDue();
  for (const auto& c : itsConnections) {
    if (!c->joined) next = std::min(next, c->openedMs() + kJoinRequestWaitMs);
  }
  return next;
}

void DirectPlayObject::NetworkThread() {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Connection>> connections;
  kernel::WaitPace pace;
  while (!itsStopping) {
    fds.clear();
    connections.clear();
    int listenFd, udpFd;
    uint64_t timer;
    {
      std::lock_guard<std::mutex> hold(itsLock);
      listenFd = itsListenFd;
      udpFd = itsUdpFd;
      connections = itsConnections;
      timer = NextTimerLocked();
    }
    // poll skips the entries whose descriptor is negative.
    fds.push_back({itsWakeFd, POLLIN, 0});
    fds.push_back({listenFd, POLLIN, 0});
    fds.push_back({udpFd, POLLIN, 0});
    for (const auto& c : connections) {
      // A closing connection is not read any more, only written to the end.
      const short events = static_cast<short>((c->Closing() ? 0 : POLLIN) | (c->HasQueued() ? POLLOUT : 0));
      fds.push_back({c->fd(), events, 0});
    }
    const int ready = PollPaced(fds, PollTimeout(timer), pace);
    if (itsStopping) break;
    if (ready > 0) {
      if ((fds[0].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(itsWakeFd, &count, sizeof(count));
      }
      if ((fds[1].revents & POLLIN) != 0) AcceptConnections();
      if ((fds[2].revents & POLLIN) != 0) {
        AnswerEnumRequests(udpFd, [this](const GUID& application, SessionAdvert* advert) {
          return DescribeSession(application, advert);
        });
      }
      for (size_t i = 0; i < connections.size(); ++i) {
        const short revents = fds[3 + i].revents;
        if ((revents & POLLOUT) != 0) connections[i]->Flush();
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadConnection(connections[i]);
      }
    }
    ReleaseDueMessages();
    TimeOutWaitingConnections();
    ReapConnections();
  }
}

void DirectPlayObject::AcceptConnections() {
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    const int fd = accept4(itsListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole != Role::kHost) {
      close(fd);
      return;
    }
    // Connections that have not asked to join yet are few: a new one pushes
    // the oldest out, so that a crowd of idle ones never shuts out a player
    // who asks at once.
    std::shared_ptr<Connection> oldest;
    size_t waiting = 0;
    for (const auto& c : itsConnections) {
      if (c->joined || c->Broken() || c->Closing()) continue;
      ++waiting;
      if (oldest == nullptr || c->openedMs() < oldest->openedMs()) oldest = c;
    }
    if (waiting >= kMaxWaitingConnections) oldest->MarkBroken("too many connections waiting to join");
    itsConnections.push_back(std::make_shared<Connection>(fd, itsNextConnectionId++, kernel::ClockNowMs()));
  }
}

void DirectPlayObject::ReadConnection(const std::shared_ptr<Connection>& connection) {
  if (connection->Broken() || connection->Closing()) return;
  uint8_t chunk[16384];
  const ssize_t n = recv(connection->fd(), chunk, sizeof(chunk), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    DropConnection(connection, "");
    return;
  }
  std::vector<uint8_t>& input = connection->input;
  input.insert(input.end(), chunk, chunk + n);
  size_t used = 0;
  while (!connection->Broken() && !connection->Closing()) {
    Frame frame;
    size_t consumed = 0;
    std::string why;
    const CutResult cut = CutFrame(input.data() + used, input.size() - used, &frame, &consumed, &why);
    if (cut == CutResult::kNeedMore) break;
    if (cut == CutResult::kBad) {
      DropConnection(connection, why);
      return;
    }
    used += consumed;
    if (!HandleFrame(connection, frame)) {
      DropConnection(connection, "malformed or unexpected frame of kind " + std::to_string(frame.kind));
      return;
    }
  }
  input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(used));
}

bool DirectPlayObject::HandleFrame(const std::shared_ptr<Connection>& from, const Frame& frame) {
  Signals signals;
  bool ok = true;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole == Role::kHost) {
      ok = HandleHostFrameLocked(from, frame, signals);
    } else if (itsRole == Role::kJoining || itsRole == Role::kClient) {
      ok = HandleGuestFrameLocked(frame, signals);
    }
  }
  signals.Fire();
  return ok;
}

void DirectPlayObject::ReleaseDueMessages() {
  Signals signals;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsInbox.NextDue() > kernel::ClockNowMs()) return;
    std::vector<DPID> addressees;
    itsInbox.ReleaseDue(kernel::ClockNowMs(), &addressees);
    for (DPID id : addressees) {
      auto it = itsPlayers.find(id);
      if (it != itsPlayers.end()) signals.Add(it->second.event);
    }
  }
  signals.Fire();
}

void DirectPlayObject::TimeOutWaitingConnections() {
  std::lock_guard<std::mutex> hold(itsLock);
  const uint64_t now = kernel::ClockNowMs();
  for (const auto& c : itsConnections) {
    if (!c->joined && !c->Closing() && now - c->openedMs() >= kJoinRequestWaitMs) {
      c->MarkBroken("no join request in time");
    }
  }
}

void DirectPlayObject::ReapConnections() {
  std::vector<std::shared_ptr<Connection>> done;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    for (const auto& c : itsConnections) {
      if (c->Broken() || (c->Closing() && !c->HasQueued())) done.push_back(c);
    }
  }
  for (const auto& c : done) DropConnection(c, c->Broken() && c->BrokenWhy() != nullptr ? c->BrokenWhy() : "");
}

void DirectPlayObject::DropConnection(const std::shared_ptr<Connection>& connection, const std::string& why) {
  if (!why.empty()) Debug("closing a connection: " + why);
  Signals signals;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    auto it = std::find(itsConnections.begin(), itsConnections.end(), connection);
    if (it == itsConnections.end()) return;
    itsConnections.erase(it);
    connection->MarkBroken("closed");
    shutdown(connection->fd(), SHUT_RDWR);
    // The players behind a vanished copy leave the session, and every local
    // player hears of it.
    const bool host = itsRole == Role::kHost;
    std::vector<std::vector<uint8_t>> removed;
    for (auto p = itsPlayers.begin(); p != itsPlayers.end();) {
      const bool gone = !p->second.local && (!host || p->second.connection == connection->id());
      if (!gone) {
        ++p;
        continue;
      }
      QueueDestroyLocked(p->second, signals);
      Writer w;
      w.U32(p->first);
      removed.push_back(MakeFrame(kPlayerRemoved, w.bytes));
      p = itsPlayers.erase(p);
    }
    if (host) {
      for (const auto& c : JoinedConnectionsLocked(connection->id())) {
        for (const auto& frame : removed) SendFrame(c, frame);
      }
    } else {
      itsSessionLost = true;
      DPMSG_GENERIC lost{DPSYS_SESSIONLOST};
      std::vector<uint8_t> bytes(sizeof(lost));
      std::memcpy(bytes.data(), &lost, sizeof(lost));
      QueueSystemLocked(SysKind::kOther, bytes, signals);
      itsReplies.notify_all();
    }
  }
  signals.Fire();
}

}  // namespace velmor::dplay
