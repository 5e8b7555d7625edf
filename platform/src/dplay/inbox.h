// Messages delivered to an object's local players and not yet received:
// application messages and system messages in the order they arrived, and
// those a delay fault holds back until their time. Bounded in count and in
// bytes: a peer cannot make a slow receiver's queue grow without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "dplay.h"

namespace velmor::dplay {

inline constexpr size_t kMaxInboxMessages = 65536;
inline constexpr size_t kMaxInboxBytes = size_t{16} << 20;

enum class SysKind { kNone, kCreate, kOther };

struct Message {
  DPID from = 0;
  DPID to = 0;
  SysKind sys = SysKind::kNone;
  std::vector<uint8_t> data;
};

class Inbox {
 public:
  // False when the inbox is full and the message is dropped.
  bool Push(Message message);
  // Held back until the platform time dueMs; false when full.
  bool Hold(Message message, uint64_t dueMs);
  // Moves the held messages whose time has come behind the others, and
  // appends their addressees to *addressees.
  void ReleaseDue(uint64_t nowMs, std::vector<DPID>* addressees);
  // The platform time of the next held message, or UINT64_MAX.
  uint64_t NextDue() const;
  // IDirectPlay3A::Receive on the messages that may be received now.
  HRESULT Take(LPDPID from, LPDPID to, DWORD flags, LPVOID data, LPDWORD size);
  void Clear();

 private:
  bool Room(const Message& message) const;

  std::deque<Message> itsQueue;
  std::multimap<uint64_t, Message> itsHeld;  // by due time; equal times keep their arrival order
  size_t itsBytes = 0;
};

}  // namespace velmor::dplay
