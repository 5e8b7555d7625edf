// The transport's unit on the wire and in both packet buffers: a packed
// 271-byte record, little-endian. Only the first 15 + length bytes travel.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kPacketHeaderBytes = 15;
inline constexpr int32_t kPacketPayloadBytes = 256;

// Flag bits of Packet::flags.
inline constexpr uint8_t kPacketFlagAck = 2;          // ack carries an acknowledgement (data packet)
inline constexpr uint8_t kPacketFlagFreeSlot = 4;     // only inside PacketBuffer; 0 on the wire
inline constexpr uint8_t kPacketFlagExplicitAck = 8;  // explicit acknowledgement packet

#pragma pack(push, 1)
struct Packet {
  uint16_t checksum;
  uint8_t flags;
  uint32_t sequence;
  uint32_t ack;
  int32_t length;
  uint8_t payload[kPacketPayloadBytes];
};
#pragma pack(pop)

static_assert(sizeof(Packet) == 271, "Packet is 271 bytes");
static_assert(offsetof(Packet, checksum) == 0, "checksum at 0");
static_assert(offsetof(Packet, flags) == 2, "flags at 2");
static_assert(offsetof(Packet, sequence) == 3, "sequence at 3");
static_assert(offsetof(Packet, ack) == 7, "ack at 7");
static_assert(offsetof(Packet, length) == 11, "length at 11");
static_assert(offsetof(Packet, payload) == 15, "payload at 15");

// The 16-bit multiplicative checksum over ack, length, sequence and the
// non-zero payload bytes; checksum and flags are not covered.
uint16_t PacketChecksum(const Packet& packet);
