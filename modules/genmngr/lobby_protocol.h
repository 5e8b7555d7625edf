// The lobby's messages between the two copies, carried as payloads of the
// shell's reliable transport before the match begins: each side says hello
// with its player's name, then the host sends both teams and the start.
// After the start message every payload belongs to the match.
//
// A payload starts with the byte 'L' and a kind; its length is exact for
// its kind. Everything that arrives is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game_state.h"

enum LobbyKind : uint8_t { kLobbyHello = 1, kLobbyTeam = 2, kLobbyStart = 3 };

struct LobbyMessage {
  LobbyKind kind = kLobbyHello;
  char name[kNameSize] = {};   // hello: the sender's player name
  uint8_t side = 0;            // team: which side it is
  TeamRoster team = {};        // team: the roster
  uint8_t minutes = 0;         // start: the match length
};

inline constexpr size_t kLobbyMaxPayload = 256;

// Writes the message; returns its length (at most kLobbyMaxPayload).
size_t EncodeLobbyMessage(const LobbyMessage& message, uint8_t* out);
// Reads a payload; false for anything that is not a whole, sound lobby
// message (it is then left alone).
bool DecodeLobbyMessage(const uint8_t* payload, size_t length, LobbyMessage* out);
