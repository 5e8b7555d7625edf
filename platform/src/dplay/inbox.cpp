// Messages delivered to an object's local players and not yet received.
#include "dplay/inbox.h"

#include <cstring>

#include "common/debug_sink.h"

namespace velmor::dplay {

// Push and Hold both check here before adding anything. Queued and held messages count against the
// same two limits, and a message that brings the bytes to exactly kMaxInboxBytes still fits.
bool Inbox::Room(const Message& message) const {
  if (itsQueue.size() + itsHeld.size() < kMaxInboxMessages && itsBytes + message.data.size() <= kMaxInboxBytes) {
    return true;
  }
  DebugWrite("DirectPlay: receive queue full, message dropped\n");
  return false;
}

bool Inbox::Push(Message message) {
  if (!Room(message)) return false;
  itsBytes += message.data.size();
  itsQueue.push_back(std::move(message));
  return true;
}

bool Inbox::Hold(Message message, uint64_t dueMs) {
  if (!Room(message)) return false;
  itsBytes += message.data.size();
  itsHeld.emplace(dueMs, std::move(message));
  return true;
}

// Hold already counted these messages in itsBytes, so moving them changes no total and needs no
// Room check.
void Inbox::ReleaseDue(uint64_t nowMs, std::vector<DPID>* addressees) {
  while (!itsHeld.empty() && itsHeld.begin()->first <= nowMs) {
    addressees->push_back(itsHeld.begin()->second.to);
    itsQueue.push_back(std::move(itsHeld.begin()->second));
    itsHeld.erase(itsHeld.begin());
  }
}

uint64_t Inbox::NextDue() const { return itsHeld.empty() ? UINT64_MAX : itsHeld.begin()->first; }

// Scans from the oldest message and acts on the first match; with both filter flags set, sender
// and addressee must both match.
HRESULT Inbox::Take(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData, LPDWORD lpdwDataSize) {
  const bool all = (dwFlags & DPRECEIVE_ALL) != 0 || (dwFlags & (DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER)) == 0;
  for (auto it = itsQueue.begin(); it != itsQueue.end(); ++it) {
    if (!all) {
      if ((dwFlags & DPRECEIVE_TOPLAYER) != 0 && it->to != *lpidTo) continue;
      if ((dwFlags & DPRECEIVE_FROMPLAYER) != 0 && it->from != *lpidFrom) continue;
    }
    const DWORD needed = static_cast<DWORD>(it->data.size());
    // A null buffer asks for the size. The message stays queued, so the caller can try again with
    // a larger buffer.
    if (lpData == nullptr || *lpdwDataSize < needed) {
      *lpdwDataSize = needed;
      return DPERR_BUFFERTOOSMALL;
    }
    if (needed > 0) std::memcpy(lpData, it->data.data(), needed);
    if (it->sys == SysKind::kCreate && needed >= sizeof(DPMSG_CREATEPLAYERORGROUP)) {
      // The names follow the record; they are pointed to where the caller's
      // buffer holds them.
      auto* record = static_cast<DPMSG_CREATEPLAYERORGROUP*>(lpData);
      char* names = static_cast<char*>(lpData) + sizeof(DPMSG_CREATEPLAYERORGROUP);
      record->dpnName.lpszShortNameA = names;
      // With the names "Al" and "Bo", the short name starts right after the record and the long
      // one 3 bytes later, past the terminator.
      record->dpnName.lpszLongNameA = names + std::strlen(names) + 1;
    }
    *lpdwDataSize = needed;
    if (lpidFrom != nullptr) *lpidFrom = it->from;
    if (lpidTo != nullptr) *lpidTo = it->to;
    if ((dwFlags & DPRECEIVE_PEEK) == 0) {
      // The size must come off before erase, which destroys the message and invalidates the
      // iterator.
      itsBytes -= it->data.size();
      itsQueue.erase(it);
    }
    return DP_OK;
  }
  return DPERR_NOMESSAGES;
}

void Inbox::Clear() {
  itsQueue.clear();
  itsHeld.clear();
  itsBytes = 0;
}

}  // namespace velmor::dplay
