// The "TCP/IP" provider's wire written by hand, for peers that a test plays
// itself: little-endian fields, names with a length byte, frames with their
// header, the join request and the enumeration reply.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "dplay.h"

namespace wire {

inline std::string U16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }
inline std::string Guid(const GUID& g) {
  return U32(g.Data1) + U16(g.Data2) + U16(g.Data3) + std::string(reinterpret_cast<const char*>(g.Data4), 8);
}
inline std::string Name(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

inline uint32_t ReadU32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

enum Kind : uint16_t {
  kJoinRequest = 1,
  kJoinAccept = 2,
  kJoinRefuse = 3,
  kCreatePlayer = 4,
  kPlayerCreated = 5,
  kPlayerAdded = 6,
  kPlayerRemoved = 7,
  kData = 8,
  kDestroyPlayer = 9,
};

// A frame header as the session's connections use it: kind, 0, length.
inline std::string FrameHeader(uint16_t kind, uint32_t length) { return U16(kind) + U16(0) + U32(length); }
inline std::string Frame(uint16_t kind, const std::string& body) {
  return FrameHeader(kind, static_cast<uint32_t>(body.size())) + body;
}

inline std::string JoinRequest(const GUID& application, const GUID& instance) {
  return Frame(kJoinRequest, Guid(application) + Guid(instance) + U32(1));
}
inline std::string JoinAccept() { return Frame(kJoinAccept, U32(1)); }
inline std::string CreatePlayer(uint32_t token, const std::string& name) {
  return Frame(kCreatePlayer, U32(token) + Name(name) + Name(name));
}
inline std::string PlayerCreated(uint32_t token, HRESULT result, DPID id) {
  return Frame(kPlayerCreated, U32(token) + U32(static_cast<uint32_t>(result)) + U32(id));
}
inline std::string PlayerAdded(DPID id, const std::string& name) { return Frame(kPlayerAdded, U32(id) + Name(name) + Name(name)); }
inline std::string Data(DPID from, DPID to, const std::string& bytes) { return Frame(kData, U32(from) + U32(to) + bytes); }

// The answer to a session enumeration.
inline std::string EnumReply(const GUID& instance, const GUID& application, uint32_t maxPlayers, uint16_t tcpPort,
                             const std::string& name) {
  return U32(0x52504456) + U32(1) + Guid(instance) + Guid(application) + U32(DPSESSION_KEEPALIVE) + U32(maxPlayers) +
         U32(1) + U16(tcpPort) + std::string(1, '\1') + std::string(1, '\0') + Name(name);
}

}  // namespace wire
