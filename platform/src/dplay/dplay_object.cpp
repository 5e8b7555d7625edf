// The DirectPlay object of the "TCP/IP" provider: its COM surface, the calls
// of IDirectPlay3A, and the entry points that list and create it.
#include "dplay/dplay_object.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/debug_sink.h"
#include "common/faults.h"
#include "common/settings.h"
#include "dplay/enumeration.h"
#include "windows.h"

namespace velmor::dplay {

// Checks the arguments of the DirectPlay calls, runs them against the session state, and leaves
// hosting, joining, routing and socket work to the object's other methods. An object starts
// without a session. Open gives it a role, CreatePlayer then adds local players, and Send and
// Receive move messages until Close returns it to the start. The API calls share the player table,
// inbox and connections with the network thread under itsLock. Callbacks of the application run
// without that lock, and Send also signals events and hands over frames after releasing it.
void Debug(const std::string& text) { DebugWrite(("DirectPlay: " + text + "\n").c_str()); }

// A null handle is a player created without an event, so there is nothing to wake. An event shared
// by several players is kept once: adding A, B, A leaves two entries and Fire signals each once.
void Signals::Add(HANDLE event) {
  if (event == nullptr) return;
  for (size_t i = 0; i < itsCount; ++i) {
    if (itsEvents[i] == event) return;
  }
  if (itsCount < itsEvents.size()) {
    itsEvents[itsCount++] = event;
  } else {
    SetEvent(event);  // more local players than a session holds: cannot happen, but never lose a wake-up
  }
}

void Signals::Fire() {
  for (size_t i = 0; i < itsCount; ++i) SetEvent(itsEvents[i]);
  // Emptying the list lets the same object collect again without signalling old events a second
  // time.
  itsCount = 0;
}

DirectPlayObject::DirectPlayObject() : itsFaults(ParseFaultPlan(Setting("DPLAY_FAULTS"))) {
  // Non-blocking, so that draining a counter already at zero returns at once instead of hanging
  // the reader. If eventfd fails the descriptor stays negative, which the destructor checks before
  // closing.
  itsWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

DirectPlayObject::~DirectPlayObject() {
  if (itsWakeFd >= 0) close(itsWakeFd);
}

// IUnknown ----------------------------------------------------------------------------------

HRESULT WINAPI DirectPlayObject::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return E_POINTER;
  *ppvObj = nullptr;
  // The object has two COM bases, each with its own vtable pointer, so the cast decides which
  // address the caller gets. Storing plain `this` in the void pointer would hand out the wrong
  // vtable for at least one of them.
  if (IsEqualGUID(riid, IID_IDirectPlay3A)) {
    *ppvObj = static_cast<IDirectPlay3A*>(this);
  } else if (IsEqualGUID(riid, IID_IDirectPlay)) {
    *ppvObj = static_cast<IDirectPlay*>(this);
  } else {
    return E_NOINTERFACE;
  }
  // The reference belongs to the caller, who gives it back with Release. A refused interface
  // returns earlier and leaves the count alone.
  AddRef();
  return S_OK;
}

ULONG WINAPI DirectPlayObject::AddRef() { return ++itsRefs; }

ULONG WINAPI DirectPlayObject::Release() {
  // The count is kept in a local because itsRefs no longer exists after the delete. Close has to
  // come first: destroying a std::thread that is still joinable ends the process.
  ULONG left = --itsRefs;
  if (left == 0) {
    Close();
    delete this;
  }
  return left;
}

// Sessions ----------------------------------------------------------------------------------

HRESULT WINAPI DirectPlayObject::EnumSessions(LPDPSESSIONDESC2 lpsd, DWORD dwTimeout,
                                              LPDPENUMSESSIONSCALLBACK2 callback, LPVOID context, DWORD dwFlags) {
  int64_t injected = 0;
  // The fault check comes before the argument checks, so an injected result is returned even for a
  // bad call. The other calls that use ShouldFail follow the same order.
  if (ShouldFail("IDirectPlay3A::EnumSessions", &injected)) return static_cast<HRESULT>(injected);
  if (lpsd == nullptr || lpsd->dwSize != sizeof(DPSESSIONDESC2) || callback == nullptr) return DPERR_INVALIDPARAMS;
  return EnumerateSessions(*lpsd, dwTimeout, callback, context, dwFlags);
}

HRESULT WINAPI DirectPlayObject::Open(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::Open", &injected)) return static_cast<HRESULT>(injected);
  if (lpsd == nullptr || lpsd->dwSize != sizeof(DPSESSIONDESC2)) return DPERR_INVALIDPARAMS;
  {
    // The lock covers just the role check. It is released before OpenHost or OpenJoin runs, since
    // a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole != Role::kNone) return DPERR_ALREADYINITIALIZED;
  }
  // Create is tested first, so it wins when both flags are set. With neither flag the call fails
  // and the role stays kNone.
  if ((dwFlags & DPOPEN_CREATE) != 0) return OpenHost(*lpsd);
  if ((dwFlags & DPOPEN_JOIN) != 0) return OpenJoin(*lpsd);
  return DPERR_INVALIDFLAGS;
}

HRESULT WINAPI DirectPlayObject::Close() {
  // The network thread is stopped before itsLock is taken and before the descriptors it serves are
  // closed. Closing them under a running thread could let it use a number the system has already
  // given to another file.
  StopNetworkThread();
  std::lock_guard<std::mutex> hold(itsLock);
  // A connection is shared, and a Send in progress may still hold it after the list is cleared.
  // Shutting the socket down ends its traffic at once, whoever releases the last reference.
  for (const auto& c : itsConnections) shutdown(c->fd(), SHUT_RDWR);
  itsConnections.clear();
  if (itsListenFd >= 0) close(itsListenFd);
  if (itsUdpFd >= 0) close(itsUdpFd);
  itsListenFd = -1;
  itsUdpFd = -1;
  itsPlayers.clear();
  itsInbox.Clear();
  itsPendingPlayers.clear();
  itsRole = Role::kNone;
  itsSessionLost = false;
  itsJoinAnswer = S_FALSE;
  // Wakes threads waiting on itsReplies, which can look at the reset state once this lock is
  // released.
  itsReplies.notify_all();
  return DP_OK;
}

// Players -----------------------------------------------------------------------------------

static bool CopyPlayerName(LPDPNAME name, std::string* shortName, std::string* longName) {
  shortName->clear();
  longName->clear();
  if (name == nullptr) return true;
  if (name->lpszShortNameA != nullptr) {
    if (strnlen(name->lpszShortNameA, kMaxNameChars + 1) > kMaxNameChars) return false;
    *shortName = name->lpszShortNameA;
  }
  if (name->lpszLongNameA != nullptr) {
    if (strnlen(name->lpszLongNameA, kMaxNameChars + 1) > kMaxNameChars) return false;
    *longName = name->lpszLongNameA;
  }
  return true;
}

HRESULT WINAPI DirectPlayObject::CreatePlayer(LPDPID lpidPlayer, LPDPNAME lpPlayerName, HANDLE hEvent, LPVOID,
                                              DWORD, DWORD) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::CreatePlayer", &injected)) return static_cast<HRESULT>(injected);
  if (lpidPlayer == nullptr) return DPERR_INVALIDPARAMS;
  Player player;
  player.local = true;
  player.event = hEvent;
  if (!CopyPlayerName(lpPlayerName, &player.shortName, &player.longName)) return DPERR_INVALIDPARAMS;
  // A unique_lock rather than a lock_guard, because the guest path takes it by reference and must
  // be able to let go of it while the host's answer with the new id is on its way. The network
  // thread needs the lock to record that answer.
  std::unique_lock<std::mutex> hold(itsLock);
  if (itsRole == Role::kNone || itsRole == Role::kJoining) return DPERR_NOCONNECTION;
  if (itsSessionLost) return DPERR_SESSIONLOST;
  if (itsRole == Role::kClient) return CreateGuestPlayer(hold, std::move(player), lpidPlayer);
  return CreateHostPlayerLocked(std::move(player), lpidPlayer);
}

HRESULT WINAPI DirectPlayObject::DestroyPlayer(DPID idPlayer) {
  std::lock_guard<std::mutex> hold(itsLock);
  auto it = itsPlayers.find(idPlayer);
  // Only a player created on this object can be destroyed through it; an id owned by another copy
  // gets the same answer as an unknown one.
  if (it == itsPlayers.end() || !it->second.local) return DPERR_INVALIDPLAYER;
  itsPlayers.erase(it);
  Writer w;
  w.U32(idPlayer);
  // The host announces the removal to the joined copies; the 0 excludes none of them, as
  // connection ids start at 1. A guest has just its host in itsConnections and sends it the
  // request.
  if (itsRole == Role::kHost) {
    const std::vector<uint8_t> removed = MakeFrame(kPlayerRemoved, w.bytes);
    for (const auto& c : JoinedConnectionsLocked(0)) SendFrame(c, removed);
  } else {
    const std::vector<uint8_t> destroy = MakeFrame(kDestroyPlayer, w.bytes);
    for (const auto& c : itsConnections) SendFrame(c, destroy);
  }
  return DP_OK;
}

HRESULT WINAPI DirectPlayObject::EnumPlayers(LPGUID, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context,
                                             DWORD dwFlags) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::EnumPlayers", &injected)) return static_cast<HRESULT>(injected);
  if (callback == nullptr) return DPERR_INVALIDPARAMS;
  // Players are copied while the lock is held, so the list stays valid even if a callback creates
  // or destroys players. Such changes do not show in the enumeration already running.
  std::vector<Player> players;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole == Role::kNone) return DPERR_NOCONNECTION;
    for (const auto& [id, player] : itsPlayers) {
      if ((dwFlags & DPENUMPLAYERS_LOCAL) != 0 && !player.local) continue;
      if ((dwFlags & DPENUMPLAYERS_REMOTE) != 0 && player.local) continue;
      players.push_back(player);
    }
  }
  // Called without the lock, so that a callback may call back in.
  for (Player& player : players) {
    // The name pointers lead into the copied player and last no longer than this call, so a
    // callback that wants the names later must copy them.
    DPNAME name{};
    name.dwSize = sizeof(DPNAME);
    name.lpszShortNameA = player.shortName.data();
    name.lpszLongNameA = player.longName.data();
    if (!callback(player.id, DPPLAYERTYPE_PLAYER, &name, player.local ? DPENUMPLAYERS_LOCAL : DPENUMPLAYERS_REMOTE,
                  context)) {
      break;
    }
  }
  return DP_OK;
}

// Messages ----------------------------------------------------------------------------------

HRESULT WINAPI DirectPlayObject::Receive(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData,
                                         LPDWORD lpdwDataSize) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::Receive", &injected)) return static_cast<HRESULT>(injected);
  if (lpdwDataSize == nullptr) return DPERR_INVALIDPARAMS;
  // Without a filter flag the call takes messages for everyone, and DPRECEIVE_ALL overrides the
  // filters. An id pointer is required only when its filter is in force, because the id to match
  // is read through it: DPRECEIVE_TOPLAYER alone needs lpidTo but accepts a null lpidFrom.
  const bool all = (dwFlags & DPRECEIVE_ALL) != 0 || (dwFlags & (DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER)) == 0;
  if (!all && ((dwFlags & DPRECEIVE_TOPLAYER) != 0 && lpidTo == nullptr)) return DPERR_INVALIDPARAMS;
  if (!all && ((dwFlags & DPRECEIVE_FROMPLAYER) != 0 && lpidFrom == nullptr)) return DPERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> hold(itsLock);
  return itsInbox.Take(lpidFrom, lpidTo, dwFlags, lpData, lpdwDataSize);
}

HRESULT WINAPI DirectPlayObject::Send(DPID idFrom, DPID idTo, DWORD, LPVOID lpData, DWORD dwDataSize) {
  int64_t injected = 0;
  if (ShouldFail("IDirectPlay3A::Send", &injected)) return static_cast<HRESULT>(injected);
  if (dwDataSize > kMaxMessageBytes) return DPERR_SENDTOOBIG;
  // An empty message may come with a null pointer; a null pointer with a size may not.
  if (lpData == nullptr && dwDataSize > 0) return DPERR_INVALIDPARAMS;
  const uint8_t* data = static_cast<const uint8_t*>(lpData);
  Signals signals;
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsRole == Role::kNone || itsRole == Role::kJoining) return DPERR_NOCONNECTION;
    if (itsSessionLost) return DPERR_SESSIONLOST;
    auto from = itsPlayers.find(idFrom);
    if (from == itsPlayers.end() || !from->second.local) return DPERR_INVALIDPLAYER;
    // A message to one player goes either into the inbox here or to a connection. A message to all
    // players does both. Every error return lies before the first delivery, so a refused Send
    // leaves nothing queued.
    if (idTo != DPID_ALLPLAYERS) {
      auto to = itsPlayers.find(idTo);
      if (to == itsPlayers.end()) return DPERR_INVALIDPLAYER;
      if (to->second.local) {
        DeliverLocked(idFrom, idTo, data, dwDataSize, true, signals);
      } else {
        targets = ConnectionsForLocked(idTo);
      }
    } else {
      DeliverLocked(idFrom, idTo, data, dwDataSize, true, signals);
      targets = ConnectionsForLocked(idTo);
    }
  }
  signals.Fire();
  if (targets.empty()) return DP_OK;
  // Handed over outside the lock: the network thread goes on delivering while
  // the socket takes the frame. Frames to one connection keep their order
  // all the same: a player becomes known here only after everything the host
  // must tell its guest first has been handed to the guest's connection.
  Writer w;
  w.U32(idFrom);
  w.U32(idTo);
  w.Raw(data, dwDataSize);
  const std::vector<uint8_t> frame = MakeFrame(kData, w.bytes);
  for (const auto& c : targets) SendFrame(c, frame);
  return DP_OK;
}

}  // namespace velmor::dplay

using velmor::dplay::DirectPlayObject;

VELMOR_API HRESULT WINAPI DirectPlayEnumerateA(LPDPENUMDPCALLBACKA lpEnumCallback, LPVOID lpContext) {
  int64_t injected = 0;
  if (velmor::ShouldFail("DirectPlayEnumerateA", &injected)) return static_cast<HRESULT>(injected);
  if (lpEnumCallback == nullptr) return DPERR_INVALIDPARAMS;
  // The GUID and the name live on this stack frame, so the callback must copy what it wants to
  // keep. Its return value is not needed, as there is no second provider to go on to.
  GUID provider = DPSPGUID_TCPIP;
  char name[] = "TCP/IP";
  lpEnumCallback(&provider, name, 5, 0, lpContext);
  return DP_OK;
}

VELMOR_API HRESULT WINAPI DirectPlayCreate(LPGUID lpGUID, LPDIRECTPLAY* lplpDP, IUnknown* pUnk) {
  int64_t injected = 0;
  if (velmor::ShouldFail("DirectPlayCreate", &injected)) return static_cast<HRESULT>(injected);
  // A non-null outer object asks for COM aggregation, which is refused.
  if (lplpDP == nullptr || pUnk != nullptr) return DPERR_INVALIDPARAMS;
  *lplpDP = nullptr;
  // The output is already null here, so a caller that ignores the error does not go on with an old
  // pointer. On success the new object starts with a count of one, which belongs to the caller.
  if (lpGUID == nullptr || !IsEqualGUID(*lpGUID, DPSPGUID_TCPIP)) return DPERR_UNAVAILABLE;
  *lplpDP = static_cast<IDirectPlay*>(new DirectPlayObject);
  return DP_OK;
}
