// Hosting a session: the listening sockets, the join requests of new
// connections, and the players that joined copies create and destroy.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "dplay/addresses.h"
#include "dplay/dplay_object.h"

namespace velmor::dplay {

namespace {

// Opens the TCP and UDP sockets of a hosted session, then answers the frames its guests send and
// keeps the table of players. OpenHost comes first: it sets the host role and the instance GUID
// that join requests must match. HandleHostFrameLocked then passes each frame to its handler, and
// a connection's joined flag decides whether more than a join request is accepted. Player changes
// go out as frames to joined connections, and those made by guests are also queued in the caller's
// signals. The descriptor, players and connections are shared under itsLock, which methods ending
// in Locked expect to be held.
GUID RandomGuid() {
  std::random_device device;
  GUID g;
  g.Data1 = device();
  g.Data2 = static_cast<uint16_t>(device());
  // The top four bits are set to 4, the mark of a random GUID: 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<uint16_t>((device() & 0x0FFF) | 0x4000);
  for (uint8_t& b : g.Data4) b = static_cast<uint8_t>(device());
  // The top two bits become binary 10, the standard GUID variant: 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

// Null gives an empty name, and a longer one is cut to kMaxNameChars. The cut matters because
// Writer::Name sends a name beyond that limit as empty.
std::string BoundedName(const char* name) { return name != nullptr ? std::string(name, strnlen(name, kMaxNameChars)) : ""; }

}  // namespace

// Both sockets are bound before the lock is taken and any member changes, so a failed call leaves
// the object's state as it was.
HRESULT DirectPlayObject::OpenHost(const DPSESSIONDESC2& desc) {
  in_addr address{};
  std::string bindText;
  if (!BindAddress(&address, &bindText)) {
    Debug("VELMOR_DPLAY_BIND is not an IPv4 address: " + bindText);
    return DPERR_UNAVAILABLE;
  }
  const uint16_t port = SettingPort();
  int listenFd = BindSocket(SOCK_STREAM, address, port);
  int udpFd = listenFd >= 0 ? BindSocket(SOCK_DGRAM, address, port) : -1;
  if (listenFd < 0 || udpFd < 0) {
    Debug("cannot host on " + bindText + ":" + std::to_string(port) + ": " + std::strerror(errno));
    // Only the TCP socket can be open here, since the UDP one is tried last. It is closed after
    // errno has been read for the message, as close may change it.
    if (listenFd >= 0) close(listenFd);
    return DPERR_UNAVAILABLE;
  }
  std::lock_guard<std::mutex> hold(itsLock);
  itsDesc = desc;
  // A fresh instance GUID replaces whatever the caller passed, so each hosting is a distinct
  // session.
  itsDesc.guidInstance = RandomGuid();
  itsDesc.dwCurrentPlayers = 0;
  itsSessionName = BoundedName(desc.lpszSessionNameA);
  itsPassword = BoundedName(desc.lpszPasswordA);
  // These pointers belong to the caller and may not outlive the call; the text is kept in the two
  // strings above.
  itsDesc.lpszSessionNameA = nullptr;
  itsDesc.lpszPasswordA = nullptr;
  itsListenFd = listenFd;
  itsUdpFd = udpFd;
  itsRole = Role::kHost;
  itsSessionLost = false;
  // Started last, once the sockets, role and descriptor are in place for it.
  StartNetworkThread();
  return DP_OK;
}

// The host holds one seat and each joined connection another, whether or not it has created a
// player: two joined guests make 3.
size_t DirectPlayObject::SeatsTakenLocked() const {
  size_t joined = 0;
  for (const auto& c : itsConnections) joined += c->joined ? 1 : 0;
  return 1 + joined;
}

// Ids come from the same counter as in HandleCreatePlayer, so host and guest players share one
// sequence. *id is written only on success.
HRESULT DirectPlayObject::CreateHostPlayerLocked(Player player, DPID* id) {
  if (itsPlayers.size() >= PlayerCapLocked()) return DPERR_CANTCREATEPLAYER;
  player.id = itsNextId++;
  itsPlayers[player.id] = player;
  const std::vector<uint8_t> added = PlayerAddedFrame(player);
  for (const auto& c : JoinedConnectionsLocked(0)) SendFrame(c, added);
  *id = player.id;
  return DP_OK;
}

bool DirectPlayObject::DescribeSession(const GUID& application, SessionAdvert* advert) {
  sockaddr_in local{};
  socklen_t localSize = sizeof(local);
  std::lock_guard<std::mutex> hold(itsLock);
  if (itsRole != Role::kHost || !IsEqualGUID(application, itsDesc.guidApplication)) return false;
  // The port is read back from the socket itself, in network byte order, hence ntohs below.
  getsockname(itsListenFd, reinterpret_cast<sockaddr*>(&local), &localSize);
  advert->instance = itsDesc.guidInstance;
  advert->application = itsDesc.guidApplication;
  advert->flags = itsDesc.dwFlags;
  advert->maxPlayers = itsDesc.dwMaxPlayers;
  advert->currentPlayers = static_cast<uint32_t>(itsPlayers.size());
  advert->tcpPort = ntohs(local.sin_port);
  // Fullness counts seats, not players. With a cap of 4, a host and three joined guests without
  // players show 0 current players, yet the session is not joinable.
  const bool full = SeatsTakenLocked() >= PlayerCapLocked();
  advert->joinable = (full || (itsDesc.dwFlags & DPSESSION_JOINDISABLED) != 0) ? 0 : 1;
  advert->hasPassword = itsPassword.empty() ? 0 : 1;
  advert->name = itsSessionName;
  return true;
}

// False means a malformed frame or one a host does not accept, such as kPlayerAdded. A request
// that is understood but refused still returns true.
bool DirectPlayObject::HandleHostFrameLocked(const std::shared_ptr<Connection>& from, const Frame& frame,
                                             Signals& signals) {
  Reader r(frame.body.data(), frame.body.size());
  if (frame.kind == kJoinRequest) return HandleJoinRequest(from, r);
  if (!from->joined) return false;  // nothing but a join request before joining
  if (frame.kind == kCreatePlayer) return HandleCreatePlayer(from, r, signals);
  if (frame.kind == kDestroyPlayer) return HandleDestroyPlayer(from, r, signals);
  if (frame.kind == kData) return RouteDataFrame(from, frame, signals);
  return false;
}

bool DirectPlayObject::HandleJoinRequest(const std::shared_ptr<Connection>& from, Reader& r) {
  GUID application{}, instance{};
  uint32_t version = 0;
  // The body must be exactly 36 bytes, two GUIDs and a version, and a connection can join only
  // once.
  if (!r.Guid(&application) || !r.Guid(&instance) || !r.U32(&version) || !r.AtEnd() || from->joined) return false;
  HRESULT refusal = DP_OK;
  if (!IsEqualGUID(application, itsDesc.guidApplication) || !IsEqualGUID(instance, itsDesc.guidInstance) ||
      version != kWireVersion) {
    refusal = DPERR_NOSESSIONS;
  } else if ((itsDesc.dwFlags & DPSESSION_JOINDISABLED) != 0 || SeatsTakenLocked() >= PlayerCapLocked()) {
    refusal = DPERR_NONEWPLAYERS;
  }
  if (refusal != DP_OK) {
    Writer w;
    w.U32(static_cast<uint32_t>(refusal));
    SendFrame(from, MakeFrame(kJoinRefuse, w.bytes));
    // Marked only after the refusal has been handed over, so the guest's answer is queued ahead of
    // the closing.
    from->MarkClosing();
    WakeNetworkThread();
    return true;
  }
  // The players of the session, then the acceptance, handed to the
  // connection under the lock: whatever the session does next reaches the
  // new guest after them.
  for (const auto& [id, player] : itsPlayers) SendFrame(from, PlayerAddedFrame(player));
  Writer w;
  w.U32(kWireVersion);
  SendFrame(from, MakeFrame(kJoinAccept, w.bytes));
  // From here the connection takes a seat and its create, destroy and data frames are accepted.
  from->joined = true;
  return true;
}

bool DirectPlayObject::HandleCreatePlayer(const std::shared_ptr<Connection>& from, Reader& r, Signals& signals) {
  uint32_t token = 0;
  Player player;
  if (!r.U32(&token) || !r.Name(&player.shortName) || !r.Name(&player.longName) || !r.AtEnd()) return false;
  Writer reply;
  reply.U32(token);
  // A refused player still gets a full answer, with id 0, so the reply keeps its layout of token,
  // HRESULT and id.
  if (itsPlayers.size() >= PlayerCapLocked()) {
    reply.U32(static_cast<uint32_t>(DPERR_CANTCREATEPLAYER));
    reply.U32(0);
    SendFrame(from, MakeFrame(kPlayerCreated, reply.bytes));
    return true;
  }
  player.id = itsNextId++;
  // Records the owner, which HandleDestroyPlayer compares with the sender.
  player.connection = from->id();
  reply.U32(static_cast<uint32_t>(DP_OK));
  reply.U32(player.id);
  // The answer goes to the guest before the player becomes known here: any
  // message for it, from this object or routed from another guest, follows
  // the answer on the guest's connection.
  SendFrame(from, MakeFrame(kPlayerCreated, reply.bytes));
  itsPlayers[player.id] = player;
  QueueCreateLocked(player, signals);
  const std::vector<uint8_t> added = PlayerAddedFrame(player);
  for (const auto& c : JoinedConnectionsLocked(from->id())) SendFrame(c, added);
  return true;
}

bool DirectPlayObject::HandleDestroyPlayer(const std::shared_ptr<Connection>& from, Reader& r, Signals& signals) {
  uint32_t id = 0;
  if (!r.U32(&id) || !r.AtEnd()) return false;
  auto it = itsPlayers.find(id);
  // An unknown id, a host player or another guest's player is ignored without an error; a guest
  // removes only its own.
  if (it == itsPlayers.end() || it->second.local || it->second.connection != from->id()) return true;
  // Queued before the erase, which invalidates the player this refers to.
  QueueDestroyLocked(it->second, signals);
  itsPlayers.erase(it);
  Writer w;
  w.U32(id);
  const std::vector<uint8_t> removed = MakeFrame(kPlayerRemoved, w.bytes);
  for (const auto& c : JoinedConnectionsLocked(from->id())) SendFrame(c, removed);
  return true;
}

}  // namespace velmor::dplay
