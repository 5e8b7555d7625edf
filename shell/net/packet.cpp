#include "net/packet.h"

uint16_t PacketChecksum(const Packet& packet) {
  uint16_t c = 1;
  if (packet.ack != 0) c = static_cast<uint16_t>(c * static_cast<uint16_t>(packet.ack));
  if (packet.length != 0) c = static_cast<uint16_t>(c * static_cast<uint16_t>(packet.length));
  if (packet.sequence != 0) c = static_cast<uint16_t>(c * static_cast<uint16_t>(packet.sequence));
  for (int32_t i = 0; i < packet.length && i < kPacketPayloadBytes; ++i) {
    if (packet.payload[i] != 0) c = static_cast<uint16_t>(c * packet.payload[i]);
  }
  return c;
}
