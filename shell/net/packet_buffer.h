// A fixed table of whole packets guarded by the named mutex that every
// buffer shares. Slots are free when their flag byte has the free bit set.
#pragma once

#include <cstdint>

#include "net/packet.h"
#include "windows.h"

class PacketBuffer {
 public:
  explicit PacketBuffer(int32_t slotCount);
  ~PacketBuffer();
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  void Clear();
  // Stores the packet in the lowest free slot; false when none is free.
  bool Insert(const Packet& packet);
  bool Contains(uint32_t sequence);
  // Copies out and frees the lowest occupied slot with that sequence.
  bool Take(uint32_t sequence, Packet* destination);
  // Copies out the first packet whose resend time has come and reschedules
  // it (the k-th hand-out waits (k - 1) x interval); the slot stays occupied.
  bool GetDue(int32_t intervalMs, Packet* destination);
  // Frees every occupied slot whose sequence is lower, compared signed.
  void ReleaseBelow(uint32_t sequence);

  int32_t Size() const { return itsSize; }

 private:
  void Lock();
  void Unlock();
  bool IsFree(int32_t slot) const { return (itsPackets[slot].flags & kPacketFlagFreeSlot) != 0; }

  int32_t itsSize;
  Packet* itsPackets;
  uint32_t* itsDueTimes;
  int32_t* itsResendCounts;
  HANDLE itsMutex;
};
