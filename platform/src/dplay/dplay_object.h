// The DirectPlay object of the "TCP/IP" service provider. The host of a
// session listens on TCP and answers session enumeration on UDP; joined
// copies connect to it, and the host routes players and messages between
// them (a star). Sockets bind and send on 127.0.0.1 unless a setting asks
// for other addresses.
//
// The implementation is split by what it does:
//   dplay_object.cpp    the COM object and the calls of IDirectPlay3A
//   session_host.cpp    hosting: joins, players created and destroyed by guests
//   session_guest.cpp   joining a host and what it tells the guest
//   routing.cpp         who receives a message, here and over which connection
//   network_thread.cpp  the thread that serves the sockets
//   enumeration.cpp, connection.cpp, inbox.cpp, faults.cpp, addresses.cpp, wire.cpp
//
// One lock, itsLock, guards the session. Events are signalled, and frames
// for other threads' sockets handed over, without holding it where the
// order of frames allows; a connection's own write lock is only ever taken
// inside itsLock, never the other way round.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dplay.h"
#include "dplay/connection.h"
#include "dplay/faults.h"
#include "dplay/inbox.h"
#include "dplay/wire.h"

namespace velmor::dplay {

// The players a session of this provider holds, however large the session's
// own maximum: a host never lets more in, and a guest refuses a host that
// announces more.
inline constexpr size_t kMaxSessionPlayers = 16;
// Connections that have not asked to join yet. A newer one pushes the
// oldest out, so that idle connections cannot shut out a real player.
inline constexpr size_t kMaxWaitingConnections = 16;
// How long a host waits for a new connection's join request (platform ms).
inline constexpr uint64_t kJoinRequestWaitMs = 3000;

struct Player {
  DPID id = 0;
  std::string shortName;
  std::string longName;
  bool local = false;
  HANDLE event = nullptr;
  uint32_t connection = 0;  // host: the joined copy that owns it; 0 = this object
};

enum class Role { kNone, kHost, kJoining, kClient };

// Events to signal once itsLock is released, so that a woken receiver does
// not find the lock still held.
class Signals {
 public:
  void Add(HANDLE event);
  void Fire();

 private:
  std::array<HANDLE, kMaxSessionPlayers> itsEvents{};
  size_t itsCount = 0;
};

class DirectPlayObject final : public IDirectPlay, public IDirectPlay3A {
 public:
  DirectPlayObject();

  // IUnknown
  HRESULT WINAPI QueryInterface(REFIID riid, LPVOID* ppvObj) override;
  ULONG WINAPI AddRef() override;
  ULONG WINAPI Release() override;

  // IDirectPlay3A
  HRESULT WINAPI Close() override;
  HRESULT WINAPI CreatePlayer(LPDPID lpidPlayer, LPDPNAME lpPlayerName, HANDLE hEvent, LPVOID lpData,
                              DWORD dwDataSize, DWORD dwFlags) override;
  HRESULT WINAPI DestroyPlayer(DPID idPlayer) override;
  HRESULT WINAPI EnumPlayers(LPGUID lpguidInstance, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context,
                             DWORD dwFlags) override;
  HRESULT WINAPI EnumSessions(LPDPSESSIONDESC2 lpsd, DWORD dwTimeout, LPDPENUMSESSIONSCALLBACK2 callback,
                              LPVOID context, DWORD dwFlags) override;
  HRESULT WINAPI Open(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) override;
  HRESULT WINAPI Receive(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData,
                         LPDWORD lpdwDataSize) override;
  HRESULT WINAPI Send(DPID idFrom, DPID idTo, DWORD dwFlags, LPVOID lpData, DWORD dwDataSize) override;

 private:
  ~DirectPlayObject();

  // A player created on a guest waits here for the host to give it its id.
  struct PendingPlayer {
    Player player;
    bool answered = false;
    HRESULT result = DP_OK;
  };

  // session_host.cpp
  HRESULT OpenHost(const DPSESSIONDESC2& desc);
  HRESULT CreateHostPlayerLocked(Player player, DPID* id);
  bool HandleHostFrameLocked(const std::shared_ptr<Connection>& from, const Frame& frame, Signals& signals);
  bool HandleJoinRequest(const std::shared_ptr<Connection>& from, Reader& r);
  bool HandleCreatePlayer(const std::shared_ptr<Connection>& from, Reader& r, Signals& signals);
  bool HandleDestroyPlayer(const std::shared_ptr<Connection>& from, Reader& r, Signals& signals);
  bool DescribeSession(const GUID& application, SessionAdvert* advert);
  size_t SeatsTakenLocked() const;

  // session_guest.cpp
  HRESULT OpenJoin(const DPSESSIONDESC2& desc);
  HRESULT CreateGuestPlayer(std::unique_lock<std::mutex>& hold, Player player, DPID* id);
  bool HandleGuestFrameLocked(const Frame& frame, Signals& signals);
  bool HandlePlayerAdded(Reader& r, Signals& signals);
  bool HandlePlayerRemoved(Reader& r, Signals& signals);
  bool HandlePlayerCreated(Reader& r);

  // routing.cpp
  void DeliverLocked(DPID from, DPID to, const uint8_t* data, size_t size, bool application, Signals& signals);
  void QueueSystemLocked(SysKind kind, const std::vector<uint8_t>& record, Signals& signals);
  void QueueCreateLocked(const Player& player, Signals& signals);
  void QueueDestroyLocked(const Player& player, Signals& signals);
  bool RouteDataFrame(const std::shared_ptr<Connection>& from, const Frame& frame, Signals& signals);
  std::vector<std::shared_ptr<Connection>> ConnectionsForLocked(DPID to) const;
  std::vector<std::shared_ptr<Connection>> JoinedConnectionsLocked(uint32_t except) const;
  std::vector<uint8_t> PlayerAddedFrame(const Player& player) const;
  size_t PlayerCapLocked() const;
  // Hands a frame to a connection and wakes the network thread when it has
  // to finish the writing, or to drop the connection.
  void SendFrame(const std::shared_ptr<Connection>& connection, const std::vector<uint8_t>& frame);

  // network_thread.cpp
  void StartNetworkThread();
  void StopNetworkThread();
  void WakeNetworkThread();
  void NetworkThread();
  void AcceptConnections();
  void ReadConnection(const std::shared_ptr<Connection>& connection);
  bool HandleFrame(const std::shared_ptr<Connection>& from, const Frame& frame);
  void ReleaseDueMessages();
  void TimeOutWaitingConnections();
  void ReapConnections();
  void DropConnection(const std::shared_ptr<Connection>& connection, const std::string& why);
  uint64_t NextTimerLocked() const;

  std::atomic<ULONG> itsRefs{1};
  std::mutex itsLock;
  std::condition_variable itsReplies;  // join answers, player ids, a lost session
  Role itsRole = Role::kNone;
  bool itsSessionLost = false;
  HRESULT itsJoinAnswer = S_FALSE;  // guest: S_FALSE until the host answers
  DPSESSIONDESC2 itsDesc{};
  std::string itsSessionName;
  std::string itsPassword;
  std::map<DPID, Player> itsPlayers;
  Inbox itsInbox;
  std::vector<std::shared_ptr<Connection>> itsConnections;  // host: copies that connected; guest: the host
  std::map<uint32_t, PendingPlayer> itsPendingPlayers;      // guest: by request token
  DPID itsNextId = 0x100;
  uint32_t itsNextConnectionId = 1;
  uint32_t itsNextToken = 1;
  FaultInjector itsFaults;

  int itsListenFd = -1;
  int itsUdpFd = -1;
  int itsWakeFd = -1;  // an eventfd, for the object's whole life: any thread wakes the network thread
  std::thread itsNetwork;
  std::atomic<bool> itsStopping{false};
};

void Debug(const std::string& text);

}  // namespace velmor::dplay
