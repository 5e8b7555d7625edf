// Who receives a message: this object's local players (through the test
// fault plan), and, on a host, the guests that own the addressees.
#include <algorithm>
#include <cstring>

#include "dplay/dplay_object.h"
#include "kernel/clock.h"
#include "windows.h"

namespace velmor::dplay {

// A dwMaxPlayers of 0 sets no limit of its own, and a larger one is cut to kMaxSessionPlayers.
size_t DirectPlayObject::PlayerCapLocked() const {
  const DWORD max = itsDesc.dwMaxPlayers;
  return max != 0 && max < kMaxSessionPlayers ? max : kMaxSessionPlayers;
}

void DirectPlayObject::SendFrame(const std::shared_ptr<Connection>& connection, const std::vector<uint8_t>& frame) {
  // Other results need the network thread: its next pass polls for POLLOUT if output is queued and
  // reaps the connection if it is broken.
  if (connection->Send(frame) != Connection::Sent::kDone) WakeNetworkThread();
}

// The caller holds itsLock and fires the signals after releasing it, as HandleFrame does. Targets
// are picked first, then each gets its own message.
void DirectPlayObject::DeliverLocked(DPID from, DPID to, const uint8_t* data, size_t size, bool application,
                                     Signals& signals) {
  std::array<DPID, kMaxSessionPlayers> targets{};
  size_t count = 0;
  if (to == DPID_ALLPLAYERS) {
    for (const auto& [id, player] : itsPlayers) {
      // A broadcast skips its sender; a local player that addresses itself by id does get the
      // message.
      if (player.local && id != from && count < targets.size()) targets[count++] = id;
    }
  } else {
    auto it = itsPlayers.find(to);
    if (it != itsPlayers.end() && it->second.local) targets[count++] = to;
  }
  bool held = false;
  std::vector<DeliveredCopy> copies;
  for (size_t i = 0; i < count; ++i) {
    const Player& player = itsPlayers[targets[i]];
    Message message;
    message.from = from;
    message.to = targets[i];
    if (!application || !itsFaults.Active()) {
      message.data.assign(data, data + size);
      if (itsInbox.Push(std::move(message))) signals.Add(player.event);
      continue;
    }
    const uint64_t now = kernel::ClockNowMs();
    // The plan is applied for each target separately, so one player may lose a broadcast that
    // another receives.
    itsFaults.Apply(data, size, now, &copies);
    for (DeliveredCopy& copy : copies) {
      Message one = message;
      one.data = std::move(copy.data);
      // With now at 1000, a copy due at 1000 is queued and signalled here; one due at 1050 is
      // held, and ReleaseDueMessages signals its player later.
      if (copy.dueMs <= now) {
        if (itsInbox.Push(std::move(one))) signals.Add(player.event);
      } else {
        // Hold stands first so that it runs even when held is already true; the other way round,
        // || would skip it and lose the copy.
        held = itsInbox.Hold(std::move(one), copy.dueMs) || held;
      }
    }
  }
  // The network thread releases held messages when their time comes; it may
  // be asleep in a longer wait.
  if (held) WakeNetworkThread();
}

// Pushes straight into the inbox, so the fault plan does not touch system messages.
void DirectPlayObject::QueueSystemLocked(SysKind kind, const std::vector<uint8_t>& record, Signals& signals) {
  for (const auto& [id, player] : itsPlayers) {
    if (!player.local) continue;
    Message message;
    message.from = DPID_SYSMSG;
    message.to = id;
    message.sys = kind;
    message.data = record;
    if (itsInbox.Push(std::move(message))) signals.Add(player.event);
  }
}

void DirectPlayObject::QueueCreateLocked(const Player& player, Signals& signals) {
  // The record, then the two names; Receive points the names into the
  // caller's buffer.
  DPMSG_CREATEPLAYERORGROUP record{};
  record.dwType = DPSYS_CREATEPLAYERORGROUP;
  record.dwPlayerType = DPPLAYERTYPE_PLAYER;
  record.dpId = player.id;
  // HandlePlayerAdded inserts the player before it calls this, so the count includes the newcomer:
  // a third player reports 3.
  record.dwCurrentPlayers = static_cast<DWORD>(itsPlayers.size());
  record.dpnName.dwSize = sizeof(DPNAME);
  std::vector<uint8_t> bytes(sizeof(record));
  std::memcpy(bytes.data(), &record, sizeof(record));
  bytes.insert(bytes.end(), player.shortName.begin(), player.shortName.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), player.longName.begin(), player.longName.end());
  // Take finds the long name by running strlen on the short one, so both terminators must be
  // there, even for empty names.
  bytes.push_back(0);
  QueueSystemLocked(SysKind::kCreate, bytes, signals);
}

// Must be called before the player is erased from itsPlayers, as the reference may point into that
// map.
void DirectPlayObject::QueueDestroyLocked(const Player& player, Signals& signals) {
  DPMSG_DESTROYPLAYERORGROUP record{};
  record.dwType = DPSYS_DESTROYPLAYERORGROUP;
  record.dwPlayerType = DPPLAYERTYPE_PLAYER;
  record.dpId = player.id;
  std::vector<uint8_t> bytes(sizeof(record));
  std::memcpy(bytes.data(), &record, sizeof(record));
  QueueSystemLocked(SysKind::kOther, bytes, signals);
}

std::vector<std::shared_ptr<Connection>> DirectPlayObject::JoinedConnectionsLocked(uint32_t except) const {
  std::vector<std::shared_ptr<Connection>> out;
  for (const auto& c : itsConnections) {
    if (c->joined && c->id() != except) out.push_back(c);
  }
  return out;
}

std::vector<std::shared_ptr<Connection>> DirectPlayObject::ConnectionsForLocked(DPID to) const {
  if (itsRole == Role::kClient) return itsConnections;  // everything goes through the host
  if (to == DPID_ALLPLAYERS) return JoinedConnectionsLocked(0);
  std::vector<std::shared_ptr<Connection>> out;
  auto player = itsPlayers.find(to);
  // An unknown or local addressee gives an empty list, so RouteDataFrame relays nothing.
  if (player == itsPlayers.end() || player->second.local) return out;
  for (const auto& c : itsConnections) {
    if (c->id() == player->second.connection && c->joined) out.push_back(c);
  }
  return out;
}

// The fields must keep the order in which HandlePlayerAdded reads them.
std::vector<uint8_t> DirectPlayObject::PlayerAddedFrame(const Player& player) const {
  Writer w;
  w.U32(player.id);
  w.Name(player.shortName);
  w.Name(player.longName);
  return MakeFrame(kPlayerAdded, w.bytes);
}

// False makes ReadConnection drop the connection, so it is kept for malformed frames; a message
// with a wrong sender is only discarded.
bool DirectPlayObject::RouteDataFrame(const std::shared_ptr<Connection>& from, const Frame& frame, Signals& signals) {
  Reader r(frame.body.data(), frame.body.size());
  uint32_t sender = 0, addressee = 0;
  if (!r.U32(&sender) || !r.U32(&addressee) || r.Remaining() > kMaxMessageBytes) return false;
  auto owner = itsPlayers.find(sender);
  // Only the host branch may dereference from, since HandleGuestFrameLocked can pass null.
  if (itsRole == Role::kHost) {
    // A guest speaks only for the players it owns.
    if (owner == itsPlayers.end() || owner->second.local || owner->second.connection != from->id()) {
      Debug("dropping a message with a sender that the connection does not own");
      return true;
    }
  } else if (owner == itsPlayers.end() || owner->second.local) {
    Debug("dropping a message from an unknown player");
    return true;
  }
  DeliverLocked(sender, addressee, r.Here(), r.Remaining(), true, signals);
  if (itsRole != Role::kHost) return true;
  std::vector<std::shared_ptr<Connection>> forward = ConnectionsForLocked(addressee);
  // When guest A broadcasts and guest B has joined too, the list is A and B; removing A leaves B,
  // so A does not get its own message back.
  forward.erase(std::remove(forward.begin(), forward.end(), from), forward.end());
  if (!forward.empty()) {
    const std::vector<uint8_t> relay = MakeFrame(kData, frame.body);
    for (const auto& c : forward) SendFrame(c, relay);
  }
  return true;
}

}  // namespace velmor::dplay
