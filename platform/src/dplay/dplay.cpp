// DirectPlay over real sockets: the "TCP/IP" service provider. The host of a
// session listens on TCP and answers session enumeration on UDP; joined
// copies connect to it, and the host routes players and messages between
// them (a star). Sockets bind and send on 127.0.0.1 unless a setting asks
// for other addresses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_sink.h"
#include "common/faults.h"
#include "common/settings.h"
#include "dplay.h"
#include "dplay/wire.h"
#include "kernel/clock.h"
#include "windows.h"

namespace velmor::dplay {
namespace {

// Counts accepted connections whether or not they have joined; AcceptConnection closes the ones
// beyond it at once.
constexpr size_t kMaxConnections = 64;
// Shared by the local players of one object, since they have a single receive queue.
constexpr size_t kMaxQueuedMessages = 65536;
// The host counts up from here. DPID_SYSMSG and DPID_ALLPLAYERS are 0, so a player's id must not
// be 0, and HandleClientFrame treats a successful reply with id 0 as malformed.
constexpr DPID kFirstPlayerId = 0x100;

void Debug(const std::string& text) { DebugWrite(("DirectPlay: " + text + "\n").c_str()); }

// GUID has no ordering of its own, so its serialized bytes serve as the map key. The string may
// hold zero bytes and is not meant for printing.
std::string GuidKey(const GUID& g) {
  Writer w;
  w.Guid(g);
  return std::string(w.bytes.begin(), w.bytes.end());
}

GUID RandomGuid() {
  std::random_device device;
  GUID g;
  g.Data1 = device();
  g.Data2 = static_cast<uint16_t>(device());
  // Marks a version 4 (random) GUID in the top four bits: a draw of 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<uint16_t>((device() & 0x0FFF) | 0x4000);
  for (uint8_t& b : g.Data4) b = static_cast<uint8_t>(device());
  // The top two bits must be 10 for the standard variant: 0xFF becomes 0xBF, and 0x00 becomes
  // 0x80.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

uint16_t SettingPort() {
  double port = SettingNumber("DPLAY_PORT", kDefaultPort);
  // The negated range also refuses NaN, which would fail a plain "below 1 or above 65535" test and
  // reach the cast.
  if (!(port >= 1 && port <= 65535)) return kDefaultPort;
  return static_cast<uint16_t>(port);
}

bool ParseIPv4(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

// Where EnumSessions asks: VELMOR_DPLAY_HOSTS, entries "host" or "host:port"
// separated by commas or spaces; the word "broadcast" adds the local
// broadcast address.
std::vector<sockaddr_in> EnumTargets(bool* broadcast) {
  std::vector<sockaddr_in> targets;
  *broadcast = false;
  std::string list = Setting("DPLAY_HOSTS", "127.0.0.1");
  // Commas become spaces so that the loop below has one separator to look for.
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
    // The default for an entry without a port; a valid ":port" suffix overwrites it.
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
      // "lan:" parses as 0 and "lan:80x" leaves stop on the x; both are left out, and the
      // remaining entries are still used.
      if (*stop != '\0' || port < 1 || port > 65535) {
        Debug("ignoring host entry \"" + entry + "\"");
        continue;
      }
      addr.sin_port = htons(static_cast<uint16_t>(port));
    }
    if (!ParseIPv4(host, &addr.sin_addr)) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* found = nullptr;
      // Reached when the text is no dotted address. The hints limit results to IPv4, so the first
      // one can be read as a sockaddr_in.
      if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        Debug("cannot resolve host \"" + host + "\"");
        continue;
      }
      addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
      // The address has been copied out by now; the result list belongs to this function and must
      // be freed.
      freeaddrinfo(found);
    }
    targets.push_back(addr);
  }
  return targets;
}

// Sessions found by EnumSessions, by instance GUID, for Open with DPOPEN_JOIN.
struct KnownSession {
  // The IP the reply came from, with the advertised TCP port in place of the UDP source port, so
  // OpenJoin can connect to it as it stands.
  sockaddr_in address;
  SessionAdvert advert;
};
// Allocated once and not destroyed, so the lock stays usable while static objects are torn down at
// process exit. The same holds for the map it guards.
std::mutex& KnownLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Callers hold KnownLock while they use the map. A later reply for the same instance replaces its
// entry, so Open sees the latest address and advert.
std::map<std::string, KnownSession>& Known() {
  static auto* known = new std::map<std::string, KnownSession>;
  return *known;
}

// Owns one socket and closes it with the last shared_ptr. Threads copy the pointer under the
// object lock and write after releasing it, so a connection taken out of the object keeps its
// descriptor until those writes end. Dropping one therefore shuts the socket down rather than
// closing it, or the number could be reused under a writer.
struct Connection {
  explicit Connection(int descriptor, uint32_t connectionId) : fd(descriptor), id(connectionId) {}
  ~Connection() {
    if (fd >= 0) close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Whole frames only; false once the connection is broken.
  bool Write(const std::vector<uint8_t>& frame) {
    // Held for the whole frame, because send may take just part of it and a second thread's bytes
    // in between would destroy the framing.
    std::lock_guard<std::mutex> hold(writeLock);
    size_t done = 0;
    while (done < frame.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would end the process.
      ssize_t n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      // After a partial send the loop goes on from there: with 3000 of 5000 bytes taken, the next
      // send starts at byte 3000 and offers 2000.
      done += static_cast<size_t>(n);
    }
    return true;
  }

  const int fd;
  // The host numbers its connections from 1; the client's connection to the host has 0.
  // Player::connection refers to these numbers.
  const uint32_t id;
  std::mutex writeLock;
  std::vector<uint8_t> input;  // network thread only
  // On the host this turns true when a join request is accepted. Until then the connection gets no
  // session traffic, and frames other than a join request end it.
  bool joined = false;         // under the object lock
};

// One entry of the session's player table. Host and joined copies each keep a table of local and
// remote players, kept in step by the added and removed frames.
struct Player {
  DPID id = 0;
  std::string shortName;
  std::string longName;
  bool local = false;
  // Signalled whenever a message is queued for this player. The handle belongs to the caller of
  // CreatePlayer and is not closed here.
  HANDLE event = nullptr;
  uint32_t connection = 0;  // host: the joined copy that owns it; 0 = this object
};

// kCreate marks the record whose name pointers Receive has to set once it knows the caller's
// buffer; other system records are copied out unchanged.
enum class SysKind { kNone, kCreate, kOther };

// One queued delivery for one local player. A broadcast becomes a separate Message per addressee,
// so each can be received, filtered and erased on its own.
struct Message {
  DPID from = 0;
  DPID to = 0;
  SysKind sys = SysKind::kNone;
  std::vector<uint8_t> data;
};

enum class Role { kNone, kHost, kClient };

// One DirectPlay object in either role. Application calls and the network thread share the members
// under itsLock, and methods named ...Locked expect the caller to hold it. Session traffic goes
// out after the lock is released, from frames and connection pointers gathered while it was held.
// The mutex is not recursive, so a method that takes it, such as DropConnection, must not be
// called with it held.
class DirectPlayObject final : public IDirectPlay, public IDirectPlay3A {
 public:
  DirectPlayObject() {
    itsFaults = ParseFaultPlan(Setting("DPLAY_FAULTS"));
    // Seeding from the plan makes the sequence of random draws repeatable for the same seed.
    itsRandom.seed(itsFaults.seed);
  }

  // IUnknown -------------------------------------------------------------------
  HRESULT WINAPI QueryInterface(REFIID riid, LPVOID* ppvObj) override {
    if (ppvObj == nullptr) return E_POINTER;
    *ppvObj = nullptr;
    // The two interfaces are separate base classes with their own vtable pointers, so the cast
    // must name the one asked for; a bare "this" would give the wrong address for one of them.
    if (IsEqualGUID(riid, IID_IDirectPlay3A)) {
      *ppvObj = static_cast<IDirectPlay3A*>(this);
    } else if (IsEqualGUID(riid, IID_IDirectPlay)) {
      *ppvObj = static_cast<IDirectPlay*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return ++itsRefs; }
  ULONG WINAPI Release() override {
    ULONG left = --itsRefs;
    if (left == 0) {
      // Close joins the network thread, which uses this object, so it must finish before the
      // delete. Destroying a std::thread that is still joinable would also end the process.
      Close();
      delete this;
    }
    return left;
  }

  // IDirectPlay3A ------------------------------------------------------------------
  HRESULT WINAPI Close() override;
  HRESULT WINAPI CreatePlayer(LPDPID lpidPlayer, LPDPNAME lpPlayerName, HANDLE hEvent, LPVOID lpData,
                              DWORD dwDataSize, DWORD dwFlags) override;
  HRESULT WINAPI DestroyPlayer(DPID idPlayer) override;
  HRESULT WINAPI EnumPlayers(LPGUID lpguidInstance, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context,
                             DWORD dwFlags) override;
  HRESULT WINAPI EnumSessions(LPDPSESSIONDESC2 lpsd, DWORD dwTimeout, LPDPENUMSESSIONSCALLBACK2 callback,
                              LPVOID context, DWORD dwFlags) override;
  HRESULT WINAPI Open(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) override;
  HRESULT WINAPI Receive(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData,
                         LPDWORD lpdwDataSize) override;
  HRESULT WINAPI Send(DPID idFrom, DPID idTo, DWORD dwFlags, LPVOID lpData, DWORD dwDataSize) override;

 private:
  // Private so that the object can go away only through Release.
  ~DirectPlayObject() = default;

  HRESULT OpenHost(const DPSESSIONDESC2& desc);
  HRESULT OpenJoin(const DPSESSIONDESC2& desc);
  void StartNetworkThread();
  void StopNetworkThread();
  void NetworkThread();
  void ReadConnection(const std::shared_ptr<Connection>& connection);
  void AnswerEnumRequests();
  void AcceptConnection();
  bool HandleHostFrame(const std::shared_ptr<Connection>& from, const Frame& frame);
  bool HandleClientFrame(const Frame& frame);
  void DropConnection(const std::shared_ptr<Connection>& connection, const std::string& why);

  // Under itsLock.
  void DeliverLocked(DPID from, DPID to, const uint8_t* data, size_t size, bool application);
  void QueueLocked(Message message);
  void QueueSystemLocked(SysKind kind, const std::vector<uint8_t>& record);
  void QueueCreateLocked(const Player& player);
  void QueueDestroyLocked(const Player& player);
  size_t SeatsTakenLocked() const;
  std::vector<uint8_t> PlayerAddedFrame(const Player& player) const;
  std::vector<std::shared_ptr<Connection>> JoinedConnectionsLocked(uint32_t except) const;

  // Starts at 1: DirectPlayCreate hands that first reference to its caller.
  std::atomic<ULONG> itsRefs{1};
  std::mutex itsLock;
  // Wakes a CreatePlayer that waits for the host, either because its reply is in itsCreateReplies
  // or because the session was lost.
  std::condition_variable itsReplies;
  Role itsRole = Role::kNone;
  bool itsSessionLost = false;
  DPSESSIONDESC2 itsDesc{};
  // The object's own copy of the name. The string pointers in itsDesc are set to null, since they
  // point to memory of the caller of Open.
  std::string itsSessionName;
  std::string itsPassword;
  std::map<DPID, Player> itsPlayers;
  std::deque<Message> itsQueue;
  std::vector<std::shared_ptr<Connection>> itsConnections;  // host: joined copies; client: the host
  DPID itsNextId = kFirstPlayerId;
  // Starts at 1 because 0 in Player::connection means this object itself, and 0 passed to
  // JoinedConnectionsLocked leaves out no connection of a host.
  uint32_t itsNextConnectionId = 1;
  uint32_t itsNextToken = 1;
  // Keyed by the token of the request, so that several threads can create players at once and each
  // find its own answer.
  std::map<uint32_t, std::pair<HRESULT, DPID>> itsCreateReplies;
  int itsListenFd = -1;
  int itsUdpFd = -1;
  // A pipe that interrupts the network thread's poll: [0] is polled and [1] is written when
  // stopping.
  int itsWake[2] = {-1, -1};
  std::thread itsNetwork;
  std::atomic<bool> itsStopping{false};
  FaultPlan itsFaults;
  std::mt19937 itsRandom;
};

// Messages ------------------------------------------------------------------------------

void DirectPlayObject::QueueLocked(Message message) {
  // The message being added is the one that gets lost, and callers are not told: Send still
  // returns DP_OK. Messages queued earlier keep their order.
  if (itsQueue.size() >= kMaxQueuedMessages) {
    Debug("receive queue full, message dropped");
    return;
  }
  DPID to = message.to;
  itsQueue.push_back(std::move(message));
  auto it = itsPlayers.find(to);
  // Signalled after the push. A woken receiver waits for itsLock, which the caller still holds,
  // and then finds the message in the queue.
  if (it != itsPlayers.end() && it->second.local && it->second.event != nullptr) SetEvent(it->second.event);
}

void DirectPlayObject::DeliverLocked(DPID from, DPID to, const uint8_t* data, size_t size, bool application) {
  std::vector<DPID> targets;
  if (to == DPID_ALLPLAYERS) {
    for (const auto& [id, player] : itsPlayers) {
      // A broadcast does not come back to its sender. Remote players are skipped here, because
      // their own copy delivers to them.
      if (player.local && id != from) targets.push_back(id);
    }
  } else {
    auto it = itsPlayers.find(to);
    // A remote or unknown addressee leaves the target list empty, so callers may pass one without
    // checking first.
    if (it != itsPlayers.end() && it->second.local) targets.push_back(to);
  }
  for (DPID target : targets) {
    int copies = 1;
    Message message;
    message.from = from;
    message.to = target;
    message.data.assign(data, data + size);
    // Faults are drawn separately for each addressee, so one broadcast can reach one player and
    // miss another. System messages go through QueueSystemLocked and are untouched by them.
    if (application && itsFaults.Any()) {
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      // Draws lie in [0, 1), so a rate of 0 drops nothing and a rate of 1 drops everything.
      if (chance(itsRandom) < itsFaults.drop) continue;
      if (chance(itsRandom) < itsFaults.dup) copies = 2;
      if (chance(itsRandom) < itsFaults.corrupt && !message.data.empty()) {
        size_t span = message.data.size();
        // Limits damage to the start of the message: with corruptBytes 16, a 100-byte message is
        // hit somewhere in bytes 0 to 15, while a 10-byte one can be hit anywhere.
        if (itsFaults.corruptBytes != 0 && itsFaults.corruptBytes < span) span = itsFaults.corruptBytes;
        size_t at = std::uniform_int_distribution<size_t>(0, span - 1)(itsRandom);
        // Flips exactly one bit. This happens before the duplicate is queued, so both copies carry
        // the same damage.
        message.data[at] ^= static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(itsRandom));
      }
    }
    if (copies == 2) QueueLocked(message);
    QueueLocked(std::move(message));
  }
}

// Queues one copy of the record for each local player, sent from DPID_SYSMSG. With no local
// player, nothing is queued.
void DirectPlayObject::QueueSystemLocked(SysKind kind, const std::vector<uint8_t>& record) {
  for (const auto& [id, player] : itsPlayers) {
    if (!player.local) continue;
    Message message;
    message.from = DPID_SYSMSG;
    message.to = id;
    message.sys = kind;
    message.data = record;
    QueueLocked(std::move(message));
  }
}

void DirectPlayObject::QueueCreateLocked(const Player& player) {
  // The record, then the two names; Receive points the names into the
  // caller's buffer.
  DPMSG_CREATEPLAYERORGROUP record{};
  record.dwType = DPSYS_CREATEPLAYERORGROUP;
  record.dwPlayerType = DPPLAYERTYPE_PLAYER;
  record.dpId = player.id;
  // The player must already be in itsPlayers when this runs, so that the count includes it.
  record.dwCurrentPlayers = static_cast<DWORD>(itsPlayers.size());
  record.dpnName.dwSize = sizeof(DPNAME);
  // For the names "Ann" and "Annette", 4 and 8 bytes follow the record, terminators included. The
  // name pointers inside the record stay null until Receive fills them in.
  std::vector<uint8_t> bytes(sizeof(record));
  std::memcpy(bytes.data(), &record, sizeof(record));
  bytes.insert(bytes.end(), player.shortName.begin(), player.shortName.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), player.longName.begin(), player.longName.end());
  bytes.push_back(0);
  QueueSystemLocked(SysKind::kCreate, bytes);
}

// The argument usually refers to the entry in itsPlayers, so callers queue this first and erase
// the entry afterwards.
void DirectPlayObject::QueueDestroyLocked(const Player& player) {
  DPMSG_DESTROYPLAYERORGROUP record{};
  record.dwType = DPSYS_DESTROYPLAYERORGROUP;
  record.dwPlayerType = DPPLAYERTYPE_PLAYER;
  record.dpId = player.id;
  std::vector<uint8_t> bytes(sizeof(record));
  std::memcpy(bytes.data(), &record, sizeof(record));
  QueueSystemLocked(SysKind::kOther, bytes);
}

HRESULT WINAPI DirectPlayObject::Receive(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData,
                                         LPDWORD lpdwDataSize) {
  int64_t injected = 0;
  // An injected failure returns before the arguments are checked or the queue is touched, so the
  // message is still there for the next call.
  if (ShouldFail("IDirectPlay3A::Receive", &injected)) return static_cast<HRESULT>(injected);
  if (lpdwDataSize == nullptr) return DPERR_INVALIDPARAMS;
  // Without TOPLAYER or FROMPLAYER there is nothing to filter by, so flags of 0 or just PEEK count
  // as ALL.
  const bool all = (dwFlags & DPRECEIVE_ALL) != 0 || (dwFlags & (DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER)) == 0;
  if (!all && ((dwFlags & DPRECEIVE_TOPLAYER) != 0 && lpidTo == nullptr)) return DPERR_INVALIDPARAMS;
  if (!all && ((dwFlags & DPRECEIVE_FROMPLAYER) != 0 && lpidFrom == nullptr)) return DPERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> hold(itsLock);
  for (auto it = itsQueue.begin(); it != itsQueue.end(); ++it) {
    if (!all) {
      // With both flags set, a message has to match both ids. The ids are read as filters here and
      // overwritten once a message is found.
      if ((dwFlags & DPRECEIVE_TOPLAYER) != 0 && it->to != *lpidTo) continue;
      if ((dwFlags & DPRECEIVE_FROMPLAYER) != 0 && it->from != *lpidFrom) continue;
    }
    const DWORD needed = static_cast<DWORD>(it->data.size());
    // The message stays queued and its size is reported, so a caller can pass a null buffer to
    // learn the size and then call again. The first match decides: a smaller message behind it is
    // not tried.
    if (lpData == nullptr || *lpdwDataSize < needed) {
      *lpdwDataSize = needed;
      return DPERR_BUFFERTOOSMALL;
    }
    if (needed > 0) std::memcpy(lpData, it->data.data(), needed);
    if (it->sys == SysKind::kCreate && needed >= sizeof(DPMSG_CREATEPLAYERORGROUP)) {
      auto* record = static_cast<DPMSG_CREATEPLAYERORGROUP*>(lpData);
      char* names = static_cast<char*>(lpData) + sizeof(DPMSG_CREATEPLAYERORGROUP);
      // The names were copied along with the record, so the pointers lead into the caller's buffer
      // and hold only as long as it stays in place.
      record->dpnName.lpszShortNameA = names;
      // The long name starts after the short name's terminator: 4 bytes further for "Ann", 1 byte
      // for an empty name.
      record->dpnName.lpszLongNameA = names + std::strlen(names) + 1;
    }
    *lpdwDataSize = needed;
    if (lpidFrom != nullptr) *lpidFrom = it->from;
    if (lpidTo != nullptr) *lpidTo = it->to;
    // A peek copies everything out but leaves the message first in line for the next matching
    // call.
    if ((dwFlags & DPRECEIVE_PEEK) == 0) itsQueue.erase(it);
    return DP_OK;
  }
  return DPERR_NOMESSAGES;
}

HRESULT WINAPI DirectPlayObject::Send(DPID idFrom, DPID idTo, DWORD, LPVOID lpData, DWORD dwDataSize) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::Send", &injected)) return static_cast<HRESULT>(injected);
  if (dwDataSize > kMaxMessageBytes) return DPERR_SENDTOOBIG;
  if (lpData == nullptr && dwDataSize > 0) return DPERR_INVALIDPARAMS;
  const uint8_t* data = static_cast<const uint8_t*>(lpData);
  std::vector<std::shared_ptr<Connection>> targets;
  std::vector<uint8_t> frame;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole == Role::kNone) return DPERR_NOCONNECTION;
    if (itsSessionLost) return DPERR_SESSIONLOST;
    auto from = itsPlayers.find(idFrom);
    // A player can be spoken for only by the object that created it; the host checks the same for
    // frames it receives.
    if (from == itsPlayers.end() || !from->second.local) return DPERR_INVALIDPLAYER;
    uint32_t owner = 0;
    if (idTo != DPID_ALLPLAYERS) {
      auto to = itsPlayers.find(idTo);
      if (to == itsPlayers.end()) return DPERR_INVALIDPLAYER;
      owner = to->second.connection;
      // An addressee in this object is served straight from the queue, and nothing goes onto the
      // network.
      if (to->second.local) {
        DeliverLocked(idFrom, idTo, data, dwDataSize, true);
        return DP_OK;
      }
    } else {
      // Local players get the broadcast here, and the code below sends it on to the other copies.
      DeliverLocked(idFrom, idTo, data, dwDataSize, true);
    }
    // The body is the sender id, the addressee id and then the raw bytes. HandleHostFrame and
    // HandleClientFrame read it in this order, and the payload size is whatever remains.
    Writer w;
    w.U32(idFrom);
    w.U32(idTo);
    w.Raw(data, dwDataSize);
    frame = MakeFrame(kData, w.bytes);
    if (itsRole == Role::kClient) {
      // A joined copy has a single connection, to the host, which passes the message on to the
      // right copy or copies.
      targets = itsConnections;
    } else if (idTo == DPID_ALLPLAYERS) {
      // Connection ids start at 1 on the host, so 0 excludes none of them.
      targets = JoinedConnectionsLocked(0);
    } else {
      for (const auto& c : itsConnections) {
        // The host sends a directed message just to the copy that owns the addressee, matched by
        // the connection id stored with the player.
        if (c->id == owner && c->joined) targets.push_back(c);
      }
    }
  }
  // Written outside the lock: a slow reader must not stop this object's own
  // network thread from delivering.
  for (const auto& c : targets) c->Write(frame);
  return DP_OK;
}

// Players ----------------------------------------------------------------------------------

size_t DirectPlayObject::SeatsTakenLocked() const {
  size_t joined = 0;
  for (const auto& c : itsConnections) joined += c->joined ? 1 : 0;
  // The host takes one seat itself. With dwMaxPlayers 4 and three joined copies the result is 4,
  // and a further join is refused. Connections that have not joined yet take no seat.
  return 1 + joined;
}

// OpenJoin and HandleClientFrame both parse this body of id, short name and long name, so a change
// of layout has to be made in all three and in kWireVersion's meaning.
std::vector<uint8_t> DirectPlayObject::PlayerAddedFrame(const Player& player) const {
  Writer w;
  w.U32(player.id);
  w.Name(player.shortName);
  w.Name(player.longName);
  return MakeFrame(kPlayerAdded, w.bytes);
}

// Returns shared pointers, so the caller can release itsLock and still write to connections that
// are dropped meanwhile. `except` is usually the copy an event came from, which knows of it
// already.
std::vector<std::shared_ptr<Connection>> DirectPlayObject::JoinedConnectionsLocked(uint32_t except) const {
  std::vector<std::shared_ptr<Connection>> out;
  for (const auto& c : itsConnections) {
    if (c->joined && c->id != except) out.push_back(c);
  }
  return out;
}

static bool CopyPlayerName(LPDPNAME name, std::string* shortName, std::string* longName) {
  shortName->clear();
  longName->clear();
  if (name == nullptr) return true;
  if (name->lpszShortNameA != nullptr) {
    // Looks at no more than kMaxNameChars + 1 characters, enough to tell a name that fits from one
    // that does not. Too long a name is refused here, not shortened.
    if (strnlen(name->lpszShortNameA, kMaxNameChars + 1) > kMaxNameChars) return false;
    *shortName = name->lpszShortNameA;
  }
  if (name->lpszLongNameA != nullptr) {
    if (strnlen(name->lpszLongNameA, kMaxNameChars + 1) > kMaxNameChars) return false;
    *longName = name->lpszLongNameA;
  }
  return true;
}

HRESULT WINAPI DirectPlayObject::CreatePlayer(LPDPID lpidPlayer, LPDPNAME lpPlayerName, HANDLE hEvent, LPVOID,
                                              DWORD, DWORD) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::CreatePlayer", &injected)) return static_cast<HRESULT>(injected);
  if (lpidPlayer == nullptr) return DPERR_INVALIDPARAMS;
  Player player;
  player.local = true;
  player.event = hEvent;
  if (!CopyPlayerName(lpPlayerName, &player.shortName, &player.longName)) return DPERR_INVALIDPARAMS;
  // A unique_lock, because the lock is released before network writes and, on a joined copy, taken
  // again to wait for the reply.
  std::unique_lock<std::mutex> hold(itsLock);
  if (itsRole == Role::kNone) return DPERR_NOCONNECTION;
  if (itsSessionLost) return DPERR_SESSIONLOST;
  if (itsRole == Role::kHost) {
    // Counts the players of the whole session, local and remote. A dwMaxPlayers of 0 means no
    // limit.
    if (itsDesc.dwMaxPlayers != 0 && itsPlayers.size() >= itsDesc.dwMaxPlayers) return DPERR_CANTCREATEPLAYER;
    player.id = itsNextId++;
    itsPlayers[player.id] = player;
    std::vector<uint8_t> frame = PlayerAddedFrame(player);
    // Targets are picked under the same lock that added the player, so a copy joining at this
    // moment either gets the player with its join or is in this list.
    auto targets = JoinedConnectionsLocked(0);
    hold.unlock();
    for (const auto& c : targets) c->Write(frame);
    *lpidPlayer = player.id;
    return DP_OK;
  }
  // A joined copy asks the host, which gives out the ids of the session.
  const uint32_t token = itsNextToken++;
  // The host sends the token back with its answer, which is how this call recognizes its own
  // reply.
  Writer w;
  w.U32(token);
  w.Name(player.shortName);
  w.Name(player.longName);
  std::vector<uint8_t> frame = MakeFrame(kCreatePlayer, w.bytes);
  auto host = itsConnections.empty() ? nullptr : itsConnections.front();
  if (host == nullptr) return DPERR_NOCONNECTION;
  // The network thread needs itsLock to store the reply, so the lock must not be held during the
  // write.
  hold.unlock();
  if (!host->Write(frame)) return DPERR_NOCONNECTION;
  hold.lock();
  const auto deadline = kernel::RealDeadline(kHostReplyTimeoutMs);
  // The reply may have arrived before the lock was taken again, so the map is checked before
  // waiting. A notification meant for another token just leads round the loop.
  while (itsCreateReplies.count(token) == 0 && !itsSessionLost) {
    if (itsReplies.wait_until(hold, deadline) == std::cv_status::timeout) break;
  }
  // Looked up once more after the loop, so a reply stored just as the wait timed out still counts.
  // Without one, the wait timed out or the session was lost.
  auto reply = itsCreateReplies.find(token);
  if (reply == itsCreateReplies.end()) return DPERR_NOCONNECTION;
  auto [result, id] = reply->second;
  itsCreateReplies.erase(reply);
  if (FAILED(result)) return result;
  player.id = id;
  // The player enters this copy's table here and not in HandleClientFrame. The host announces it
  // to the other copies only, so it is not added twice.
  itsPlayers[id] = player;
  *lpidPlayer = id;
  return DP_OK;
}

HRESULT WINAPI DirectPlayObject::DestroyPlayer(DPID idPlayer) {
  std::unique_lock<std::mutex> hold(itsLock);
  auto it = itsPlayers.find(idPlayer);
  // Players of other copies are treated like unknown ids: each copy can remove only its own.
  if (it == itsPlayers.end() || !it->second.local) return DPERR_INVALIDPLAYER;
  itsPlayers.erase(it);
  Writer w;
  w.U32(idPlayer);
  std::vector<std::shared_ptr<Connection>> targets;
  std::vector<uint8_t> frame;
  // The host announces the removal directly. A joined copy asks the host, which removes the player
  // and tells the remaining copies.
  if (itsRole == Role::kHost) {
    frame = MakeFrame(kPlayerRemoved, w.bytes);
    targets = JoinedConnectionsLocked(0);
  } else {
    frame = MakeFrame(kDestroyPlayer, w.bytes);
    targets = itsConnections;
  }
  hold.unlock();
  for (const auto& c : targets) c->Write(frame);
  return DP_OK;
}

HRESULT WINAPI DirectPlayObject::EnumPlayers(LPGUID, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context,
                                             DWORD dwFlags) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::EnumPlayers", &injected)) return static_cast<HRESULT>(injected);
  if (callback == nullptr) return DPERR_INVALIDPARAMS;
  // A snapshot taken under the lock; players that come or go during the callbacks do not change
  // this enumeration.
  std::vector<Player> players;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole == Role::kNone) return DPERR_NOCONNECTION;
    for (const auto& [id, player] : itsPlayers) {
      // Neither flag lists everyone, one flag lists its own side, and both together exclude each
      // other and list nobody.
      if ((dwFlags & DPENUMPLAYERS_LOCAL) != 0 && !player.local) continue;
      if ((dwFlags & DPENUMPLAYERS_REMOTE) != 0 && player.local) continue;
      players.push_back(player);
    }
  }
  // Called without the lock, so that a callback may call back in.
  for (Player& player : players) {
    DPNAME name{};
    name.dwSize = sizeof(DPNAME);
    // These point into the snapshot, so a callback that wants to keep a name must copy it.
    name.lpszShortNameA = player.shortName.data();
    name.lpszLongNameA = player.longName.data();
    if (!callback(player.id, DPPLAYERTYPE_PLAYER, &name, player.local ? DPENUMPLAYERS_LOCAL : DPENUMPLAYERS_REMOTE,
                  context)) {
      break;
    }
  }
  return DP_OK;
}

// Sessions ---------------------------------------------------------------------------------

HRESULT WINAPI DirectPlayObject::EnumSessions(LPDPSESSIONDESC2 lpsd, DWORD dwTimeout,
                                              LPDPENUMSESSIONSCALLBACK2 callback, LPVOID context, DWORD dwFlags) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::EnumSessions", &injected)) return static_cast<HRESULT>(injected);
  if (lpsd == nullptr || lpsd->dwSize != sizeof(DPSESSIONDESC2) || callback == nullptr) return DPERR_INVALIDPARAMS;
  const GUID application = lpsd->guidApplication;
  bool broadcast = false;
  std::vector<sockaddr_in> targets = EnumTargets(&broadcast);
  bool loopbackOnly = true;
  for (const sockaddr_in& t : targets) {
    if ((ntohl(t.sin_addr.s_addr) >> 24) != 127) loopbackOnly = false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return DPERR_UNAVAILABLE;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // With loopback targets alone the socket is not reachable from the network. Other targets need
  // INADDR_ANY, because a socket bound to loopback cannot get replies from a LAN. The port stays
  // 0, so the system picks a free one.
  local.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    close(fd);
    return DPERR_UNAVAILABLE;
  }
  if (broadcast) {
    int on = 1;
    // The system refuses sends to the broadcast address on a socket without this option.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  }
  const std::vector<uint8_t> request = MakeEnumRequest(application);
  // Lives across the repeated periods, so a session is reported once per EnumSessions call,
  // however often it answers.
  std::map<std::string, bool> seen;
  DWORD timeout = dwTimeout != 0 ? dwTimeout : kEnumSessionsDefaultTimeoutMs;
  bool more = true;
  // One pass is one timeout period: the inner loop asks and collects replies until the deadline,
  // then the callback decides whether another period follows.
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
        // A timeout of 3000 asks at about 0, 1000 and 2000 ms. For a timeout below 3 the division
        // gives 0, and the 1 keeps requests at least a millisecond apart.
        nextAsk = now + (timeout / 3 > 0 ? timeout / 3 : 1);
      }
      pollfd p{fd, POLLIN, 0};
      // The deadline is in platform time while poll waits in real time, so the remainder is
      // converted. Waits are kept between 1 and 10 ms, so the deadline and the next request are
      // checked often without spinning.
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
        Debug("ignoring a malformed session reply");
        continue;
      }
      // Sessions of other applications are passed over before the duplicate check and are not
      // remembered for Open.
      if (!IsEqualGUID(advert.application, application)) continue;
      // Full sessions and those with joining disabled still answer, and are shown when
      // DPENUMSESSIONS_ALL asks for them.
      if ((dwFlags & DPENUMSESSIONS_ALL) == 0 && !advert.joinable) continue;
      const std::string key = GuidKey(advert.instance);
      if (seen.count(key) != 0) continue;
      seen[key] = true;
      // The reply carries a port but no IP, so the address is the one the datagram came from; its
      // UDP port is replaced by the TCP port to connect to.
      sockaddr_in address = source;
      address.sin_port = htons(advert.tcpPort);
      {
        std::lock_guard<std::mutex> hold(KnownLock());
        // Stored before the callback runs, with the lock released again, so the session is already
        // known to Open when the application hears of it.
        Known()[key] = KnownSession{address, advert};
      }
      DPSESSIONDESC2 desc{};
      desc.dwSize = sizeof(DPSESSIONDESC2);
      desc.dwFlags = advert.flags;
      desc.guidInstance = advert.instance;
      desc.guidApplication = advert.application;
      desc.dwMaxPlayers = advert.maxPlayers;
      desc.dwCurrentPlayers = advert.currentPlayers;
      // A writable copy, because the description takes a non-const pointer. It lasts until the
      // callback returns.
      std::string name = advert.name;
      desc.lpszSessionNameA = name.data();
      desc.lpszPasswordA = nullptr;
      DWORD callbackTimeout = timeout;
      // Returning FALSE ends both loops. What the callback writes into callbackTimeout is ignored
      // here and counts only in the timed-out call below.
      if (!callback(&desc, &callbackTimeout, 0, context)) more = false;
    }
    if (!more) break;
    DWORD callbackTimeout = timeout;
    // A null description with DPESC_TIMEDOUT tells the callback that the period is over. TRUE
    // starts another one, with the timeout it left in callbackTimeout unless that is 0.
    more = callback(nullptr, &callbackTimeout, DPESC_TIMEDOUT, context) != FALSE;
    if (callbackTimeout != 0) timeout = callbackTimeout;
  }
  close(fd);
  return DP_OK;
}

HRESULT WINAPI DirectPlayObject::Open(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::Open", &injected)) return static_cast<HRESULT>(injected);
  if (lpsd == nullptr || lpsd->dwSize != sizeof(DPSESSIONDESC2)) return DPERR_INVALIDPARAMS;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole != Role::kNone) return DPERR_ALREADYINITIALIZED;
  }
  // CREATE is tested first, so with both flags set the object hosts.
  if ((dwFlags & DPOPEN_CREATE) != 0) return OpenHost(*lpsd);
  if ((dwFlags & DPOPEN_JOIN) != 0) return OpenJoin(*lpsd);
  return DPERR_INVALIDFLAGS;
}

static int BindSocket(int type, const in_addr& address, uint16_t port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (type == SOCK_STREAM) {
    int on = 1;
    // Without this, hosting again soon after a session ended can fail while its old connections
    // linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr = address;
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      (type == SOCK_STREAM && listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

HRESULT DirectPlayObject::OpenHost(const DPSESSIONDESC2& desc) {
  in_addr address{};
  const std::string bindText = Setting("DPLAY_BIND", "127.0.0.1");
  if (!ParseIPv4(bindText, &address)) {
    Debug("VELMOR_DPLAY_BIND is not an IPv4 address: " + bindText);
    return DPERR_UNAVAILABLE;
  }
  const uint16_t port = SettingPort();
  int listenFd = BindSocket(SOCK_STREAM, address, port);
  // Enumeration and joining share one port number, so a joining copy needs to know a single port.
  // UDP is tried only once TCP has its socket.
  int udpFd = listenFd >= 0 ? BindSocket(SOCK_DGRAM, address, port) : -1;
  if (listenFd < 0 || udpFd < 0) {
    Debug("cannot host on " + bindText + ":" + std::to_string(port) + ": " + std::strerror(errno));
    // If TCP got its socket and UDP did not, the first one must be given back, or the port would
    // stay taken.
    if (listenFd >= 0) close(listenFd);
    return DPERR_UNAVAILABLE;
  }
  std::lock_guard<std::mutex> hold(itsLock);
  itsDesc = desc;
  // Each hosted session gets a fresh instance GUID, whatever the caller passed. It is the key
  // under which joining copies find the session and the value the host compares in a join request.
  itsDesc.guidInstance = RandomGuid();
  itsDesc.dwCurrentPlayers = 0;
  // Copied, because the caller's string may not outlive Open. A longer name is cut to
  // kMaxNameChars, unlike a player name, which is refused.
  itsSessionName = desc.lpszSessionNameA != nullptr ? std::string(desc.lpszSessionNameA, strnlen(desc.lpszSessionNameA, kMaxNameChars)) : "";
  itsPassword = desc.lpszPasswordA != nullptr ? std::string(desc.lpszPasswordA, strnlen(desc.lpszPasswordA, kMaxNameChars)) : "";
  itsDesc.lpszSessionNameA = nullptr;
  itsDesc.lpszPasswordA = nullptr;
  itsListenFd = listenFd;
  itsUdpFd = udpFd;
  itsRole = Role::kHost;
  itsSessionLost = false;
  // Started last, with the lock held: the thread takes itsLock before its first poll and so sees
  // the sockets and the role completely set.
  StartNetworkThread();
  return DP_OK;
}

// Reads one frame from a connection that no thread reads yet, until the
// platform-clock deadline.
static CutResult ReadFrameBlocking(Connection& c, uint64_t deadline, Frame* frame, std::string* why) {
  for (;;) {
    // Tries the bytes already read first, because one recv can bring several frames. What follows
    // the cut frame stays in c.input for the next call.
    CutResult cut = CutFrame(c.input, frame, why);
    if (cut != CutResult::kNeedMore) return cut;
    const uint64_t now = kernel::ClockNowMs();
    if (now >= deadline) {
      *why = "no answer from the host";
      return CutResult::kBad;
    }
    pollfd p{c.fd, POLLIN, 0};
    // Waits in steps of 10 ms of real time, so that a deadline on the platform clock is noticed
    // whatever pace that clock runs at.
    if (poll(&p, 1, 10) <= 0) continue;
    uint8_t chunk[4096];
    ssize_t n = recv(c.fd, chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = "the host closed the connection";
      return CutResult::kBad;
    }
    c.input.insert(c.input.end(), chunk, chunk + n);
  }
}

HRESULT DirectPlayObject::OpenJoin(const DPSESSIONDESC2& desc) {
  KnownSession session;
  {
    std::lock_guard<std::mutex> hold(KnownLock());
    auto it = Known().find(GuidKey(desc.guidInstance));
    // Joining works only with an instance that an EnumSessions in this process has found, since
    // the address comes from its reply.
    if (it == Known().end()) return DPERR_NOSESSIONS;
    session = it->second;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return DPERR_UNAVAILABLE;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&session.address), sizeof(session.address)) != 0) {
    Debug(std::string("cannot reach the host: ") + std::strerror(errno));
    close(fd);
    return DPERR_NOCONNECTION;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  // From here the Connection owns the socket, so the failure returns below need no close. Its id 0
  // stands for the host.
  auto host = std::make_shared<Connection>(fd, 0);
  Writer w;
  w.Guid(desc.guidApplication);
  w.Guid(desc.guidInstance);
  w.U32(kWireVersion);
  if (!host->Write(MakeFrame(kJoinRequest, w.bytes))) return DPERR_NOCONNECTION;
  // One deadline for the whole exchange; the player records do not each get a new one.
  const uint64_t deadline = kernel::ClockNowMs() + kHostReplyTimeoutMs;
  // Collected apart from itsPlayers, so that a join that fails halfway leaves the object as it
  // was.
  std::map<DPID, Player> players;
  for (;;) {
    Frame frame;
    std::string why;
    if (ReadFrameBlocking(*host, deadline, &frame, &why) != CutResult::kFrame) {
      Debug("join failed: " + why);
      return DPERR_NOCONNECTION;
    }
    Reader r(frame.body.data(), frame.body.size());
    // The host sends a record for each existing player and then the accept, so the table is
    // complete when the loop ends. An id that comes twice keeps the later record.
    if (frame.kind == kPlayerAdded) {
      Player p;
      if (!r.U32(&p.id) || !r.Name(&p.shortName) || !r.Name(&p.longName) || !r.AtEnd()) {
        Debug("join failed: malformed player record");
        return DPERR_NOCONNECTION;
      }
      players[p.id] = p;
    } else if (frame.kind == kJoinAccept) {
      break;
    } else if (frame.kind == kJoinRefuse) {
      uint32_t result = 0;
      // The host's code is passed on only if it can be read and is a failure. A refusal that
      // carries 0 becomes DPERR_NOSESSIONS, so the caller cannot take it for success.
      if (!r.U32(&result) || !FAILED(static_cast<HRESULT>(result))) result = static_cast<uint32_t>(DPERR_NOSESSIONS);
      return static_cast<HRESULT>(result);
    } else {
      Debug("join failed: unexpected frame");
      return DPERR_NOCONNECTION;
    }
  }
  std::lock_guard<std::mutex> hold(itsLock);
  itsDesc = desc;
  itsDesc.lpszSessionNameA = nullptr;
  itsDesc.lpszPasswordA = nullptr;
  itsSessionName = session.advert.name;
  // These players keep the defaults local = false and connection = 0: they are remote and reached
  // through the host.
  itsPlayers = std::move(players);
  host->joined = true;
  itsConnections.push_back(host);
  itsRole = Role::kClient;
  itsSessionLost = false;
  StartNetworkThread();
  return DP_OK;
}

HRESULT WINAPI DirectPlayObject::Close() {
  // Must come before itsLock is taken: the network thread takes that lock itself, and joining it
  // with the lock held would never return.
  StopNetworkThread();
  std::lock_guard<std::mutex> hold(itsLock);
  // Ends the traffic at once, even for a thread that is writing to the connection. The descriptor
  // is closed when the last shared_ptr goes.
  for (const auto& c : itsConnections) shutdown(c->fd, SHUT_RDWR);
  itsConnections.clear();
  if (itsListenFd >= 0) close(itsListenFd);
  if (itsUdpFd >= 0) close(itsUdpFd);
  // Reset so that a second Close, or the one that Release makes, does not close numbers that may
  // belong to something else by then.
  itsListenFd = -1;
  itsUdpFd = -1;
  itsPlayers.clear();
  itsQueue.clear();
  itsCreateReplies.clear();
  itsRole = Role::kNone;
  itsSessionLost = false;
  itsReplies.notify_all();
  return DP_OK;
}

// The network thread -----------------------------------------------------------------------

void DirectPlayObject::StartNetworkThread() {
  if (pipe2(itsWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without a pipe the thread still stops: its poll returns after at most 200 ms and the loop
    // condition sees the flag.
    itsWake[0] = itsWake[1] = -1;
  }
  // An earlier Close leaves this true, so it has to be cleared before the new thread tests it.
  itsStopping = false;
  itsNetwork = std::thread([this] { NetworkThread(); });
}

void DirectPlayObject::StopNetworkThread() {
  // Nothing was started, or it has been joined already; this makes Close harmless on an object
  // without a session.
  if (!itsNetwork.joinable()) return;
  // Set before the byte is written, so the thread finds the flag true when the pipe wakes it.
  itsStopping = true;
  if (itsWake[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(itsWake[1], &byte, 1);
  }
  itsNetwork.join();
  // The pipe is closed after the join, because the thread polls its read end until it leaves.
  for (int& fd : itsWake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void DirectPlayObject::NetworkThread() {
  while (!itsStopping) {
    // Rebuilt on each round, so connections that were accepted or dropped are taken into account.
    // The copied pointers keep their descriptors open during the poll, so a number cannot be
    // reused while it is watched.
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> connections;
    {
      std::lock_guard<std::mutex> hold(itsLock);
      if (itsWake[0] >= 0) fds.push_back({itsWake[0], POLLIN, 0});
      if (itsListenFd >= 0) fds.push_back({itsListenFd, POLLIN, 0});
      if (itsUdpFd >= 0) fds.push_back({itsUdpFd, POLLIN, 0});
      connections = itsConnections;
    }
    // Separates the object's own descriptors from the connections. On a host with all three, first
    // is 3 and fds[5] belongs to connections[2].
    const size_t first = fds.size();
    for (const auto& c : connections) fds.push_back({c->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    // The byte in the pipe is not read, since it is written only when the thread is about to end.
    if (itsStopping) break;
    for (size_t i = 0; i < first; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      if (fds[i].fd == itsListenFd) AcceptConnection();
      if (fds[i].fd == itsUdpFd) AnswerEnumRequests();
    }
    for (size_t i = first; i < fds.size(); ++i) {
      // Any event counts, not just POLLIN: poll also reports hang-ups and errors, and the recv in
      // ReadConnection then shows that the connection is gone.
      if (fds[i].revents != 0) ReadConnection(connections[i - first]);
    }
  }
}

void DirectPlayObject::AcceptConnection() {
  int fd = accept4(itsListenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::lock_guard<std::mutex> hold(itsLock);
  // Accepted first and then closed, because a connection left waiting would make every poll return
  // at once.
  if (itsConnections.size() >= kMaxConnections) {
    close(fd);
    return;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  // Starts with joined false; a join request that passes HandleHostFrame changes that. Only the
  // network thread accepts, and the id is taken under the lock.
  itsConnections.push_back(std::make_shared<Connection>(fd, itsNextConnectionId++));
}

void DirectPlayObject::AnswerEnumRequests() {
  uint8_t request[64];
  sockaddr_in source{};
  socklen_t sourceSize = sizeof(source);
  ssize_t n = recvfrom(itsUdpFd, request, sizeof(request), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
                       &sourceSize);
  GUID application{};
  // A datagram that is no valid request gets no answer at all.
  if (n <= 0 || !ParseEnumRequest(request, static_cast<size_t>(n), &application)) return;
  SessionAdvert advert;
  sockaddr_in local{};
  socklen_t localSize = sizeof(local);
  // Asks the socket for the TCP port in use, which the reply carries for the later connect.
  getsockname(itsListenFd, reinterpret_cast<sockaddr*>(&local), &localSize);
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (!IsEqualGUID(application, itsDesc.guidApplication)) return;
    advert.instance = itsDesc.guidInstance;
    advert.application = itsDesc.guidApplication;
    advert.flags = itsDesc.dwFlags;
    advert.maxPlayers = itsDesc.dwMaxPlayers;
    // Players and seats are counted differently: this is the number of players, while the test for
    // a full session below counts copies, including the host.
    advert.currentPlayers = static_cast<uint32_t>(itsPlayers.size());
    advert.tcpPort = ntohs(local.sin_port);
    const bool full = itsDesc.dwMaxPlayers != 0 && SeatsTakenLocked() >= itsDesc.dwMaxPlayers;
    // A full or closed session still answers, marked as not joinable, and the asking side decides
    // whether to show it. With a maximum of 4 and three joined copies this is 0, even if few
    // players exist yet.
    advert.joinable = (full || (itsDesc.dwFlags & DPSESSION_JOINDISABLED) != 0) ? 0 : 1;
    // Tells just that a password is set; the password itself is not sent.
    advert.hasPassword = itsPassword.empty() ? 0 : 1;
    advert.name = itsSessionName;
  }
  std::vector<uint8_t> reply = MakeEnumReply(advert);
  sendto(itsUdpFd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&source), sourceSize);
}

void DirectPlayObject::ReadConnection(const std::shared_ptr<Connection>& connection) {
  uint8_t chunk[16384];
  // One recv per poll round keeps a busy connection from starving the others; bytes left in the
  // socket make the next poll return immediately.
  ssize_t n = recv(connection->fd, chunk, sizeof(chunk), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // 0 means that the peer closed in the ordinary way. The empty reason keeps the debug output
  // quiet.
  if (n <= 0) {
    DropConnection(connection, "");
    return;
  }
  connection->input.insert(connection->input.end(), chunk, chunk + n);
  // One chunk can complete several frames, so they are cut until bytes are missing. A partial
  // frame stays in input and is continued by the next chunk.
  for (;;) {
    Frame frame;
    std::string why;
    CutResult cut = CutFrame(connection->input, &frame, &why);
    if (cut == CutResult::kNeedMore) return;
    if (cut == CutResult::kBad) {
      DropConnection(connection, why);
      return;
    }
    // The role does not change while this thread runs: it is set before the thread starts and
    // cleared after it has been joined.
    bool ok = itsRole == Role::kHost ? HandleHostFrame(connection, frame) : HandleClientFrame(frame);
    if (!ok) {
      DropConnection(connection, "malformed or unexpected frame of kind " + std::to_string(frame.kind));
      return;
    }
  }
}

void DirectPlayObject::DropConnection(const std::shared_ptr<Connection>& connection, const std::string& why) {
  if (!why.empty()) Debug("closing a connection: " + why);
  std::vector<std::shared_ptr<Connection>> others;
  std::vector<std::vector<uint8_t>> frames;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    auto it = std::find(itsConnections.begin(), itsConnections.end(), connection);
    // Already dropped, so a second call neither announces the players again nor loses the session
    // twice.
    if (it == itsConnections.end()) return;
    itsConnections.erase(it);
    // Only shuts down: another thread may still hold this connection for a write, which then fails
    // instead of reaching a reused descriptor.
    shutdown(connection->fd, SHUT_RDWR);
    // The players behind a vanished copy leave the session, and every
    // local player hears of it.
    for (auto p = itsPlayers.begin(); p != itsPlayers.end();) {
      // On the host, the players behind this connection go. A joined copy has no connection but
      // the host's, so losing it takes away all remote players, while its local ones stay to
      // receive the news.
      const bool gone = itsRole == Role::kHost ? (!p->second.local && p->second.connection == connection->id)
                                               : !p->second.local;
      if (!gone) {
        ++p;
        continue;
      }
      // Queued while the entry still exists, since the record is built from it.
      QueueDestroyLocked(p->second);
      Writer w;
      w.U32(p->first);
      frames.push_back(MakeFrame(kPlayerRemoved, w.bytes));
      // erase returns the next entry, so the loop must not advance the iterator itself.
      p = itsPlayers.erase(p);
    }
    if (itsRole == Role::kClient) {
      // Send and CreatePlayer fail with DPERR_SESSIONLOST from now on until Close. The local
      // players find the session-lost record queued behind the removals.
      itsSessionLost = true;
      DPMSG_GENERIC lost{DPSYS_SESSIONLOST};
      std::vector<uint8_t> bytes(sizeof(lost));
      std::memcpy(bytes.data(), &lost, sizeof(lost));
      QueueSystemLocked(SysKind::kOther, bytes);
      // Ends the wait of a CreatePlayer whose reply can no longer come.
      itsReplies.notify_all();
      frames.clear();
    } else {
      // The dropped connection is already out of the list; the copies that remain are told of each
      // removed player after the lock is released.
      others = JoinedConnectionsLocked(connection->id);
    }
  }
  for (const auto& c : others) {
    for (const auto& f : frames) c->Write(f);
  }
}

// Returns false for a frame that breaks the protocol, and ReadConnection then drops the
// connection. A request that is well formed but cannot be met returns true, so the connection
// stays or is ended here with a proper reply.
bool DirectPlayObject::HandleHostFrame(const std::shared_ptr<Connection>& from, const Frame& frame) {
  Reader r(frame.body.data(), frame.body.size());
  std::unique_lock<std::mutex> hold(itsLock);
  if (frame.kind == kJoinRequest) {
    GUID application{}, instance{};
    uint32_t version = 0;
    // A second join request on a joined connection counts as a violation, so a copy cannot take
    // part twice through one connection.
    if (!r.Guid(&application) || !r.Guid(&instance) || !r.U32(&version) || !r.AtEnd() || from->joined) return false;
    HRESULT refusal = DP_OK;
    // A different wire version is reported like a missing session, since the two sides could not
    // understand each other's frames.
    if (!IsEqualGUID(application, itsDesc.guidApplication) || !IsEqualGUID(instance, itsDesc.guidInstance) ||
        version != kWireVersion) {
      refusal = DPERR_NOSESSIONS;
    } else if ((itsDesc.dwFlags & DPSESSION_JOINDISABLED) != 0 ||
               (itsDesc.dwMaxPlayers != 0 && SeatsTakenLocked() >= itsDesc.dwMaxPlayers)) {
      refusal = DPERR_NONEWPLAYERS;
    }
    if (refusal != DP_OK) {
      // Released before the write, and also because DropConnection locks itsLock itself. The
      // refusal is written first, so the copy can read the reason before the end of the stream.
      hold.unlock();
      Writer w;
      w.U32(static_cast<uint32_t>(refusal));
      from->Write(MakeFrame(kJoinRefuse, w.bytes));
      DropConnection(from, "");
      return true;
    }
    std::vector<std::vector<uint8_t>> frames;
    // The list of players is taken under the same lock that sets joined, so a player created later
    // is announced to this copy and none falls in between.
    for (const auto& [id, player] : itsPlayers) frames.push_back(PlayerAddedFrame(player));
    Writer w;
    w.U32(kWireVersion);
    // The accept must follow the player records, because OpenJoin stops reading at it.
    frames.push_back(MakeFrame(kJoinAccept, w.bytes));
    from->joined = true;
    hold.unlock();
    for (const auto& f : frames) from->Write(f);
    return true;
  }
  // Every kind handled below needs a joined connection; until the join, anything else ends it.
  if (!from->joined) return false;
  if (frame.kind == kCreatePlayer) {
    uint32_t token = 0;
    Player player;
    if (!r.U32(&token) || !r.Name(&player.shortName) || !r.Name(&player.longName) || !r.AtEnd()) return false;
    Writer reply;
    reply.U32(token);
    if (itsDesc.dwMaxPlayers != 0 && itsPlayers.size() >= itsDesc.dwMaxPlayers) {
      reply.U32(static_cast<uint32_t>(DPERR_CANTCREATEPLAYER));
      // The reply has the same three fields in success and failure, because HandleClientFrame
      // reads all of them; the id is 0 when there is no player.
      reply.U32(0);
      hold.unlock();
      from->Write(MakeFrame(kPlayerCreated, reply.bytes));
      return true;
    }
    player.id = itsNextId++;
    player.connection = from->id;
    // Added before the create message is queued, so that its dwCurrentPlayers counts the new
    // player.
    itsPlayers[player.id] = player;
    QueueCreateLocked(player);
    reply.U32(static_cast<uint32_t>(DP_OK));
    reply.U32(player.id);
    std::vector<uint8_t> added = PlayerAddedFrame(player);
    // The asking copy is left out: it learns the id from the kPlayerCreated reply and adds the
    // player itself.
    auto others = JoinedConnectionsLocked(from->id);
    hold.unlock();
    from->Write(MakeFrame(kPlayerCreated, reply.bytes));
    for (const auto& c : others) c->Write(added);
    return true;
  }
  if (frame.kind == kDestroyPlayer) {
    uint32_t id = 0;
    if (!r.U32(&id) || !r.AtEnd()) return false;
    auto it = itsPlayers.find(id);
    // A copy can remove only its own players. A request for one that is already gone is ignored,
    // and the connection is kept.
    if (it == itsPlayers.end() || it->second.local || it->second.connection != from->id) return true;
    QueueDestroyLocked(it->second);
    itsPlayers.erase(it);
    Writer w;
    w.U32(id);
    std::vector<uint8_t> removed = MakeFrame(kPlayerRemoved, w.bytes);
    auto others = JoinedConnectionsLocked(from->id);
    hold.unlock();
    for (const auto& c : others) c->Write(removed);
    return true;
  }
  if (frame.kind == kData) {
    uint32_t sender = 0, addressee = 0;
    if (!r.U32(&sender) || !r.U32(&addressee) || r.Remaining() > kMaxMessageBytes) return false;
    auto owner = itsPlayers.find(sender);
    // The sender id comes from the wire, so it is checked against the connection it arrived on; a
    // copy cannot speak for another copy's player or for the host's. The message is dropped, but
    // the connection stays.
    if (owner == itsPlayers.end() || owner->second.local || owner->second.connection != from->id) {
      Debug("dropping a message with a sender that the connection does not own");
      return true;
    }
    // Serves the host's own players. With an addressee on another copy it does nothing, and the
    // forwarding below takes over.
    DeliverLocked(sender, addressee, r.Here(), r.Remaining(), true);
    std::vector<std::shared_ptr<Connection>> forward;
    if (addressee == DPID_ALLPLAYERS) {
      // The copy it came from is skipped, because Send has already delivered the broadcast to that
      // copy's local players.
      forward = JoinedConnectionsLocked(from->id);
    } else {
      auto to = itsPlayers.find(addressee);
      // A message to a player on the sending copy is not sent back, since Send handles that case
      // locally.
      if (to != itsPlayers.end() && !to->second.local && to->second.connection != from->id) {
        for (const auto& c : itsConnections) {
          if (c->id == to->second.connection && c->joined) forward.push_back(c);
        }
      }
    }
    hold.unlock();
    if (!forward.empty()) {
      // The body is passed on unchanged, with both ids, so the receiver sees the original sender.
      // Faults injected in DeliverLocked affect only the host's local deliveries, not this relay.
      const std::vector<uint8_t> relay = MakeFrame(kData, frame.body);
      for (const auto& c : forward) c->Write(relay);
    }
    return true;
  }
  return false;
}

// Applies what the host sends to this copy's table and queue. It writes nothing to the network, so
// it can hold the lock throughout; false makes ReadConnection drop the host, which loses the
// session.
bool DirectPlayObject::HandleClientFrame(const Frame& frame) {
  Reader r(frame.body.data(), frame.body.size());
  std::lock_guard<std::mutex> hold(itsLock);
  switch (frame.kind) {
    case kPlayerAdded: {
      Player player;
      if (!r.U32(&player.id) || !r.Name(&player.shortName) || !r.Name(&player.longName) || !r.AtEnd()) return false;
      // A player that is already known is passed over, so local players do not get a second create
      // message for it.
      if (itsPlayers.count(player.id) != 0) return true;
      itsPlayers[player.id] = player;
      QueueCreateLocked(player);
      return true;
    }
    case kPlayerRemoved: {
      uint32_t id = 0;
      if (!r.U32(&id) || !r.AtEnd()) return false;
      auto it = itsPlayers.find(id);
      // Local players are removed by DestroyPlayer alone, and an unknown id has nothing left to
      // remove.
      if (it == itsPlayers.end() || it->second.local) return true;
      QueueDestroyLocked(it->second);
      itsPlayers.erase(it);
      return true;
    }
    case kPlayerCreated: {
      uint32_t token = 0, result = 0, id = 0;
      if (!r.U32(&token) || !r.U32(&result) || !r.U32(&id) || !r.AtEnd()) return false;
      // A success must bring a usable new id: 0 is no player, and an id already in the table would
      // make CreatePlayer overwrite that player.
      if (SUCCEEDED(static_cast<HRESULT>(result)) && (id == 0 || itsPlayers.count(id) != 0)) return false;
      // Just stored here; the CreatePlayer that waits for this token takes the reply out and adds
      // the player with its name and event.
      itsCreateReplies[token] = {static_cast<HRESULT>(result), id};
      itsReplies.notify_all();
      return true;
    }
    case kData: {
      uint32_t sender = 0, addressee = 0;
      if (!r.U32(&sender) || !r.U32(&addressee) || r.Remaining() > kMaxMessageBytes) return false;
      auto owner = itsPlayers.find(sender);
      // Checked because the sender must be a remote player in the table. One that is local or
      // already removed costs the message, not the connection.
      if (owner == itsPlayers.end() || owner->second.local) {
        Debug("dropping a message from an unknown player");
        return true;
      }
      DeliverLocked(sender, addressee, r.Here(), r.Remaining(), true);
      return true;
    }
    default:
      // Kinds meant for the host, such as a join request, end up here as well and cost the
      // connection.
      return false;
  }
}

}  // namespace
}  // namespace velmor::dplay

using velmor::dplay::DirectPlayObject;

VELMOR_API HRESULT WINAPI DirectPlayEnumerateA(LPDPENUMDPCALLBACKA lpEnumCallback, LPVOID lpContext) {
  int64_t injected = 0;
  if (velmor::ShouldFail("DirectPlayEnumerateA", &injected)) return static_cast<HRESULT>(injected);
  if (lpEnumCallback == nullptr) return DPERR_INVALIDPARAMS;
  // Local copies, because the callback takes non-const pointers. They are gone after the call, so
  // a callback that keeps the GUID or the name must copy it.
  GUID provider = DPSPGUID_TCPIP;
  char name[] = "TCP/IP";
  // There is a single provider, so the callback's wish to go on or stop makes no difference and is
  // not looked at.
  lpEnumCallback(&provider, name, 5, 0, lpContext);
  return DP_OK;
}

VELMOR_API HRESULT WINAPI DirectPlayCreate(LPGUID lpGUID, LPDIRECTPLAY* lplpDP, IUnknown* pUnk) {
  int64_t injected = 0;
  if (velmor::ShouldFail("DirectPlayCreate", &injected)) return static_cast<HRESULT>(injected);
  // Aggregation is not supported, so an outer object is refused.
  if (lplpDP == nullptr || pUnk != nullptr) return DPERR_INVALIDPARAMS;
  *lplpDP = nullptr;
  // The caller's pointer has been set to null by now, so an unsupported provider leaves no stale
  // value in it. A null GUID is refused too; there is no default provider.
  if (lpGUID == nullptr || !IsEqualGUID(*lpGUID, DPSPGUID_TCPIP)) return DPERR_UNAVAILABLE;
  *lplpDP = static_cast<IDirectPlay*>(new DirectPlayObject);
  return DP_OK;
}
