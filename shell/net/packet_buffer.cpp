// PacketBuffer: a fixed table of whole transport packets behind one shared system mutex.
#include "net/packet_buffer.h"

#include <cstdlib>
#include <cstring>

#include "mmsystem.h"

// Packets are kept in a fixed table of slots, where a bit in the packet's own flags marks a free
// slot. Insert fills the first free one, so slot order says nothing about sequence order and
// lookups scan the table. The transport uses one buffer to hold received packets until Take, and
// another to hold sent ones, which GetDue hands out for resending until ReleaseBelow frees them.
PacketBuffer::PacketBuffer(int32_t slotCount)
    : itsSize(0), itsPackets(nullptr), itsDueTimes(nullptr), itsResendCounts(nullptr), itsMutex(nullptr) {
  // CreateMutexA opens the existing mutex when the name is already in use, so the send and receive
  // buffers lock each other out too.
  itsMutex = CreateMutexA(nullptr, FALSE, "PacketBuffer: Buffer Access Mutex");
  if (slotCount > 0) {
    const size_t count = static_cast<size_t>(slotCount);
    itsPackets = static_cast<Packet*>(std::calloc(count, sizeof(Packet)));
    itsDueTimes = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    itsResendCounts = static_cast<int32_t*>(std::calloc(count, sizeof(int32_t)));
    // A buffer that could not get its memory has no slots rather than a
    // table that is not there.
    if (itsPackets != nullptr && itsDueTimes != nullptr && itsResendCounts != nullptr) itsSize = slotCount;
  }
  // Zeroed flags mean an occupied slot; without this call Insert would find no room.
  Clear();
}

PacketBuffer::~PacketBuffer() {
  std::free(itsPackets);
  std::free(itsDueTimes);
  std::free(itsResendCounts);
  itsPackets = nullptr;
  itsDueTimes = nullptr;
  itsResendCounts = nullptr;
  itsSize = 0;
  if (itsMutex != nullptr) CloseHandle(itsMutex);
  itsMutex = nullptr;
}

void PacketBuffer::Lock() { WaitForSingleObject(itsMutex, INFINITE); }
void PacketBuffer::Unlock() { ReleaseMutex(itsMutex); }

void PacketBuffer::Clear() {
  Lock();
  for (int32_t i = 0; i < itsSize; ++i) itsPackets[i].flags |= kPacketFlagFreeSlot;
  Unlock();
}

bool PacketBuffer::Insert(const Packet& packet) {
  Lock();
  for (int32_t i = 0; i < itsSize; ++i) {
    if (!IsFree(i)) continue;
    std::memcpy(&itsPackets[i], &packet, sizeof(Packet));
    // The flags come from the sender and the checksum does not cover them; a set free bit would
    // make the stored packet invisible.
    itsPackets[i].flags &= static_cast<uint8_t>(~kPacketFlagFreeSlot);
    itsResendCounts[i] = 0;
    itsDueTimes[i] = timeGetTime();
    Unlock();
    return true;
  }
  Unlock();
  return false;
}

bool PacketBuffer::Contains(uint32_t sequence) {
  Lock();
  for (int32_t i = 0; i < itsSize; ++i) {
    if (!IsFree(i) && itsPackets[i].sequence == sequence) {
      Unlock();
      return true;
    }
  }
  Unlock();
  return false;
}

bool PacketBuffer::Take(uint32_t sequence, Packet* destination) {
  Lock();
  for (int32_t i = 0; i < itsSize; ++i) {
    if (!IsFree(i) && itsPackets[i].sequence == sequence) {
      std::memcpy(destination, &itsPackets[i], sizeof(Packet));
      // Only the first match is freed; a second copy stays until ReleaseBelow.
      itsPackets[i].flags |= kPacketFlagFreeSlot;
      Unlock();
      return true;
    }
  }
  Unlock();
  return false;
}

bool PacketBuffer::GetDue(int32_t intervalMs, Packet* destination) {
  const uint32_t now = timeGetTime();
  Lock();
  for (int32_t i = 0; i < itsSize; ++i) {
    if (IsFree(i)) continue;
    // The signed difference is negative for a due time still ahead, so such a packet is passed
    // over, and it stays right across a clock wrap.
    const int32_t waited = static_cast<int32_t>(now - itsDueTimes[i]);
    if (waited < intervalMs) continue;
    std::memcpy(destination, &itsPackets[i], sizeof(Packet));
    // The wait grows with each resend. With an interval of 1000 and a packet inserted at 0, it is
    // due at 1000, 2000, 4000 and 7000. The new due time is never before now, so a caller's loop
    // does not get the same packet again at once.
    itsDueTimes[i] = now + static_cast<uint32_t>(intervalMs) * static_cast<uint32_t>(itsResendCounts[i]);
    itsResendCounts[i] += 1;
    Unlock();
    return true;
  }
  Unlock();
  return false;
}

void PacketBuffer::ReleaseBelow(uint32_t sequence) {
  Lock();
  for (int32_t i = 0; i < itsSize; ++i) {
    // The bound itself is kept: after an acknowledgement of 5 the resend pass asks for 6, which
    // frees 5 and keeps 6.
    if (!IsFree(i) && static_cast<int32_t>(itsPackets[i].sequence) < static_cast<int32_t>(sequence)) {
      itsPackets[i].flags |= kPacketFlagFreeSlot;
    }
  }
  Unlock();
}
