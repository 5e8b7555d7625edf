// Lobby message encoding (see lobby_protocol.h).
#include "lobby_protocol.h"

#include <cstring>

namespace {

// Each lobby message is a two-byte head, magic then kind, with the kind's fields behind it.
// EncodeLobbyMessage and DecodeLobbyMessage share these lengths, so a layout change has to be made
// in both. The roster travels as its raw memory image, so both copies need the same TeamRoster
// layout. Decoding fills a local message and hands it over once the last check has passed.
constexpr uint8_t kMagic = 'L';
constexpr size_t kHelloLength = 2 + kNameSize;
constexpr size_t kTeamLength = 3 + sizeof(TeamRoster);
constexpr size_t kStartLength = 3;
static_assert(kTeamLength <= kLobbyMaxPayload, "a team fits one payload");

// A name field from the wire: at most its bytes, terminated and cleaned.
void TakeName(char (&field)[kNameSize], const uint8_t* from) {
  // One byte longer than the field, so a name that fills all kNameSize bytes without a zero still
  // ends before CopyName reads it.
  char raw[kNameSize + 1] = {};
  std::memcpy(raw, from, kNameSize);
  CopyName(field, kNameSize, raw);
}

}  // namespace

size_t EncodeLobbyMessage(const LobbyMessage& message, uint8_t* out) {
  out[0] = kMagic;
  out[1] = message.kind;
  switch (message.kind) {
    case kLobbyHello:
      CopyName(reinterpret_cast<char*>(out + 2), kNameSize, message.name);
      return kHelloLength;
    case kLobbyTeam:
      out[2] = message.side;
      std::memcpy(out + 3, &message.team, sizeof message.team);
      return kTeamLength;
    case kLobbyStart:
      out[2] = message.minutes;
      return kStartLength;
  }
  return 0;
}

bool DecodeLobbyMessage(const uint8_t* payload, size_t length, LobbyMessage* out) {
  if (payload == nullptr || length < 2 || payload[0] != kMagic) return false;
  LobbyMessage m;
  switch (payload[1]) {
    case kLobbyHello:
      if (length != kHelloLength) return false;
      m.kind = kLobbyHello;
      TakeName(m.name, payload + 2);
      break;
    case kLobbyTeam: {
      if (length != kTeamLength || payload[2] >= kSides) return false;
      m.kind = kLobbyTeam;
      m.side = payload[2];
      std::memcpy(&m.team, payload + 3, sizeof m.team);
      if (m.team.colour >= kTeamColourCount) return false;
      // The names copied with the roster may lack a terminator, so they are taken again from the
      // payload bytes.
      TakeName(m.team.name, payload + 3 + offsetof(TeamRoster, name));
      for (size_t i = 0; i < kRosterSize; ++i) {
        RosterPlayer& p = m.team.players[i];
        // One bad player rejects the whole team: numbers 1 to 99 pass, 0 and 100 do not.
        if (p.number == 0 || p.number > 99 || p.position > kForward || p.speed > 10 || p.skill > 10) return false;
        TakeName(p.name, payload + 3 + offsetof(TeamRoster, players) + i * sizeof(RosterPlayer));
      }
      break;
    }
    case kLobbyStart:
      if (length != kStartLength || payload[2] < 1 || payload[2] > kMaxMatchMinutes) return false;
      m.kind = kLobbyStart;
      m.minutes = payload[2];
      break;
    default:
      return false;
  }
  *out = m;
  return true;
}
