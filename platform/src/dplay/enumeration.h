// Session enumeration: asking the hosts of VELMOR_DPLAY_HOSTS over UDP and
// reporting their sessions, answering such questions as a host, and the
// sessions found so far, which Open with DPOPEN_JOIN connects to.
#pragma once

#include <netinet/in.h>

#include <functional>

#include "dplay.h"
#include "dplay/wire.h"

namespace velmor::dplay {

struct KnownSession {
  sockaddr_in address{};
  SessionAdvert advert;
};
// A session an enumeration in this process has found, by instance GUID.
bool FindKnownSession(const GUID& instance, KnownSession* session);

// IDirectPlay3A::EnumSessions.
HRESULT EnumerateSessions(const DPSESSIONDESC2& description, DWORD timeoutMs, LPDPENUMSESSIONSCALLBACK2 callback,
                          LPVOID context, DWORD flags);

// Answers the enumeration questions waiting on a host's UDP socket (a
// bounded number per call). `describe` fills the advert for a question about
// the application; false when this host has no session of it.
void AnswerEnumRequests(int udpFd, const std::function<bool(const GUID& application, SessionAdvert* advert)>& describe);

}  // namespace velmor::dplay
