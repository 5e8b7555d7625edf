// Joining a session: the connection to the host and its answer, the players
// this copy creates (the host gives out their ids), and what the host tells
// the guest about the session afterwards.
#include "dplay/addresses.h"
#include "dplay/dplay_object.h"
#include "dplay/enumeration.h"
#include "kernel/clock.h"

namespace velmor::dplay {

HRESULT DirectPlayObject::OpenJoin(const DPSESSIONDESC2& desc) {
  KnownSession session;
  if (!FindKnownSession(desc.guidInstance, &session)) return DPERR_NOSESSIONS;
  const int fd = ConnectWithin(session.address, kHostReplyTimeoutMs);
  if (fd < 0) return DPERR_NOCONNECTION;
  Writer request;
  request.Guid(desc.guidApplication);
  request.Guid(desc.guidInstance);
  request.U32(kWireVersion);
  auto host = std::make_shared<Connection>(fd, 0, kernel::ClockNowMs());
  host->joined = true;
  std::unique_lock<std::mutex> hold(itsLock);
  if (itsRole != Role::kNone) return DPERR_ALREADYINITIALIZED;
  itsDesc = desc;
  itsDesc.lpszSessionNameA = nullptr;
  itsDesc.lpszPasswordA = nullptr;
  itsSessionName = session.advert.name;
  itsPlayers.clear();
  itsPendingPlayers.clear();
  itsConnections = {host};
  itsRole = Role::kJoining;
  itsSessionLost = false;
  itsJoinAnswer = S_FALSE;
  // The network thread reads the host's answer: the players of the session,
  // then the acceptance. Whatever follows the acceptance on the connection
  // is handled by the same thread, in order, and nothing of it can be lost
  // between the answer and the first call after Open.
  StartNetworkThread();
  SendFrame(host, MakeFrame(kJoinRequest, request.bytes));
  const auto deadline = kernel::RealDeadline(kHostReplyTimeoutMs);
  while (itsJoinAnswer == S_FALSE && !itsSessionLost) {
    if (itsReplies.wait_until(hold, deadline) == std::cv_status::timeout) break;
  }
  const HRESULT answer = itsJoinAnswer;
  if (answer == DP_OK && !itsSessionLost) return DP_OK;
  hold.unlock();
  Debug(answer == S_FALSE ? "join failed: no answer from the host" : "join failed");
  Close();
  return FAILED(answer) ? answer : DPERR_NOCONNECTION;
}

HRESULT DirectPlayObject::CreateGuestPlayer(std::unique_lock<std::mutex>& hold, Player player, DPID* id) {
  if (itsConnections.empty()) return DPERR_NOCONNECTION;
  const uint32_t token = itsNextToken++;
  Writer w;
  w.U32(token);
  w.Name(player.shortName);
  w.Name(player.longName);
  itsPendingPlayers[token] = PendingPlayer{std::move(player)};
  SendFrame(itsConnections.front(), MakeFrame(kCreatePlayer, w.bytes));
  const auto deadline = kernel::RealDeadline(kHostReplyTimeoutMs);
  bool timedOut = false;
  for (;;) {
    auto pending = itsPendingPlayers.find(token);
    if (pending == itsPendingPlayers.end()) return DPERR_NOCONNECTION;  // closed meanwhile
    if (pending->second.answered) {
      const HRESULT result = pending->second.result;
      const DPID created = pending->second.player.id;
      itsPendingPlayers.erase(pending);
      if (FAILED(result)) return result;
      *id = created;  // the network thread has put the player in place already
      return DP_OK;
    }
    if (itsSessionLost || timedOut) {
      // An answer that comes after this is taken back (HandlePlayerCreated).
      itsPendingPlayers.erase(pending);
      return DPERR_NOCONNECTION;
    }
    timedOut = itsReplies.wait_until(hold, deadline) == std::cv_status::timeout;
  }
}

bool DirectPlayObject::HandleGuestFrameLocked(const Frame& frame, Signals& signals) {
  Reader r(frame.body.data(), frame.body.size());
  if (itsRole == Role::kJoining) {
    switch (frame.kind) {
      case kPlayerAdded:
        return HandlePlayerAdded(r, signals);
      case kJoinAccept: {
        uint32_t version = 0;
        if (!r.U32(&version) || !r.AtEnd()) return false;
        itsRole = Role::kClient;
        itsJoinAnswer = DP_OK;
        itsReplies.notify_all();
        return true;
      }
      case kJoinRefuse: {
        uint32_t result = 0;
        if (!r.U32(&result) || !r.AtEnd()) return false;
        itsJoinAnswer = FAILED(static_cast<HRESULT>(result)) ? static_cast<HRESULT>(result) : DPERR_NOSESSIONS;
        itsReplies.notify_all();
        return true;
      }
      default:
        return false;
    }
  }
  switch (frame.kind) {
    case kPlayerAdded:
      return HandlePlayerAdded(r, signals);
    case kPlayerRemoved:
      return HandlePlayerRemoved(r, signals);
    case kPlayerCreated:
      return HandlePlayerCreated(r);
    case kData:
      return RouteDataFrame(itsConnections.empty() ? nullptr : itsConnections.front(), frame, signals);
    default:
      return false;
  }
}

bool DirectPlayObject::HandlePlayerAdded(Reader& r, Signals& signals) {
  Player player;
  if (!r.U32(&player.id) || !r.Name(&player.shortName) || !r.Name(&player.longName) || !r.AtEnd()) return false;
  if (itsPlayers.count(player.id) != 0) return true;
  // A host never announces more players than its session holds: beyond
  // that the frame is refused as damaged, and the list stays bounded.
  if (player.id == DPID_SYSMSG || itsPlayers.size() >= PlayerCapLocked()) {
    Debug("refusing a player beyond the session's " + std::to_string(PlayerCapLocked()));
    return false;
  }
  itsPlayers[player.id] = player;
  QueueCreateLocked(player, signals);
  return true;
}

bool DirectPlayObject::HandlePlayerRemoved(Reader& r, Signals& signals) {
  uint32_t id = 0;
  if (!r.U32(&id) || !r.AtEnd()) return false;
  auto it = itsPlayers.find(id);
  if (it == itsPlayers.end() || it->second.local) return true;
  QueueDestroyLocked(it->second, signals);
  itsPlayers.erase(it);
  return true;
}

bool DirectPlayObject::HandlePlayerCreated(Reader& r) {
  uint32_t token = 0, result = 0, id = 0;
  if (!r.U32(&token) || !r.U32(&result) || !r.U32(&id) || !r.AtEnd()) return false;
  auto pending = itsPendingPlayers.find(token);
  if (SUCCEEDED(static_cast<HRESULT>(result))) {
    if (id == DPID_SYSMSG || itsPlayers.count(id) != 0 || itsPlayers.size() >= PlayerCapLocked()) return false;
    if (pending == itsPendingPlayers.end()) {
      // Nobody waits for this player any more: the host forgets it again.
      Writer w;
      w.U32(id);
      if (!itsConnections.empty()) SendFrame(itsConnections.front(), MakeFrame(kDestroyPlayer, w.bytes));
      return true;
    }
    // In place before any later frame is handled: the host may address the
    // player the moment it has sent this answer.
    pending->second.player.id = id;
    itsPlayers[id] = pending->second.player;
    pending->second.result = DP_OK;
  } else {
    if (pending == itsPendingPlayers.end()) return true;
    pending->second.result = static_cast<HRESULT>(result);
  }
  pending->second.answered = true;
  itsReplies.notify_all();
  return true;
}

}  // namespace velmor::dplay
