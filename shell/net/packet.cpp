// The transport's packet checksum.
#include "net/packet.h"

namespace {

// Products are taken in unsigned 32-bit arithmetic: two 16-bit factors
// promoted to int overflow it (65535 * 65535), and only the low 16 bits of
// the product count.
uint16_t MultiplyLow16(uint16_t c, uint32_t factor) {
  return static_cast<uint16_t>(static_cast<uint32_t>(c) * (factor & 0xFFFFu));
}

}  // namespace

uint16_t PacketChecksum(const Packet& packet) {
  uint16_t c = 1;
  if (packet.ack != 0) c = MultiplyLow16(c, packet.ack);
  if (packet.length != 0) c = MultiplyLow16(c, static_cast<uint32_t>(packet.length));
  if (packet.sequence != 0) c = MultiplyLow16(c, packet.sequence);
  for (int32_t i = 0; i < packet.length && i < kPacketPayloadBytes; ++i) {
    if (packet.payload[i] != 0) c = MultiplyLow16(c, packet.payload[i]);
  }
  return c;
}
