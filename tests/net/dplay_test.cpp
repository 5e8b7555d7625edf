// The platform's DirectPlay over real loopback sockets: two objects of one
// process play host and guest, as two copies of a program would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "dplay.h"
#include "fake_host.h"
#include "net_test_util.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/debug.h"
#include "windows.h"

namespace {

constexpr GUID kApp = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kApp in the first field only, so the two are told apart only if that field is
// compared.
constexpr GUID kOtherApp = {0x99887766, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// Goes through the base interface to reach IDirectPlay3A and gives null on any failure. The caller
// owns the one reference that comes back.
IDirectPlay3A* CreateTcpIp() {
  GUID provider = DPSPGUID_TCPIP;
  LPDIRECTPLAY dp = nullptr;
  if (FAILED(DirectPlayCreate(&provider, &dp, nullptr))) return nullptr;
  IDirectPlay3A* dp3 = nullptr;
  HRESULT hr = dp->QueryInterface(IID_IDirectPlay3A, reinterpret_cast<LPVOID*>(&dp3));
  // Dropped whether or not the query worked: on success dp3 holds its own reference, on failure
  // nothing is left behind.
  dp->Release();
  return SUCCEEDED(hr) ? dp3 : nullptr;
}

// One entry in names goes with each entry in sessions. The names are copied because the pointer
// inside a copied descriptor still refers to memory owned by the enumeration.
struct Found {
  std::vector<DPSESSIONDESC2> sessions;
  std::vector<std::string> names;
  int timeouts = 0;
};

BOOL CALLBACK OnSession(LPCDPSESSIONDESC2 sd, LPDWORD, DWORD flags, LPVOID context) {
  Found* found = static_cast<Found*>(context);
  // A null descriptor marks the end of the waiting time and not a session. Returning FALSE then
  // ends the enumeration; TRUE would ask for another round.
  if (sd == nullptr) {
    EXPECT_EQ(flags & DPESC_TIMEDOUT, DPESC_TIMEDOUT);
    found->timeouts++;
    return FALSE;
  }
  found->sessions.push_back(*sd);
  found->names.push_back(sd->lpszSessionNameA != nullptr ? sd->lpszSessionNameA : "");
  return TRUE;
}

// Lists the sessions of one application that can still be joined. A full session is left out by
// DPENUMSESSIONS_AVAILABLE, so an empty result does not prove that there is no host.
Found Enumerate(IDirectPlay3A* dp, const GUID& app) {
  DPSESSIONDESC2 sd{};
  sd.dwSize = sizeof(sd);
  sd.guidApplication = app;
  Found found;
  EXPECT_EQ(dp->EnumSessions(&sd, 300, &OnSession, &found, DPENUMSESSIONS_AVAILABLE), DP_OK);
  return found;
}

// Opens a session without adding a player; the caller does that with AddPlayer. The result is
// returned unchecked so that each test can assert on it.
HRESULT Host(IDirectPlay3A* dp, const GUID& app, DWORD maxPlayers, const char* name) {
  DPSESSIONDESC2 sd{};
  sd.dwSize = sizeof(sd);
  sd.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
  sd.guidApplication = app;
  sd.dwMaxPlayers = maxPlayers;
  sd.lpszSessionNameA = const_cast<char*>(name);
  return dp->Open(&sd, DPOPEN_CREATE);
}

// Takes the first session found, which is enough as each test has a port of its own.
// DPERR_NOSESSIONS can come from the empty list here or from Open itself.
HRESULT Join(IDirectPlay3A* dp, const GUID& app) {
  Found found = Enumerate(dp, app);
  if (found.sessions.empty()) return DPERR_NOSESSIONS;
  DPSESSIONDESC2 sd = found.sessions[0];
  return dp->Open(&sd, DPOPEN_JOIN);
}

// Gives 0 on failure, which the tests treat as no player. The event is the one DirectPlay signals
// when a message arrives for this player, so it must outlive the player.
DPID AddPlayer(IDirectPlay3A* dp, const char* name, HANDLE event) {
  DPNAME n{};
  n.dwSize = sizeof(n);
  n.lpszShortNameA = const_cast<char*>(name);
  n.lpszLongNameA = const_cast<char*>(name);
  DPID id = 0;
  return SUCCEEDED(dp->CreatePlayer(&id, &n, event, nullptr, 0, 0)) ? id : 0;
}

// On failure data stays empty and result tells why.
struct Received {
  HRESULT result;
  DPID from, to;
  std::vector<uint8_t> data;
};

// Waits for the player's event, then takes one message.
Received ReceiveOne(IDirectPlay3A* dp, HANDLE event) {
  Received r{};
  // At most 50 waits of 100 ms, about 5 seconds, before DPERR_NOMESSAGES is returned. The queue is
  // tried before the event because one signal of an auto-reset event can stand for several
  // messages, and an earlier wait may have used it up.
  for (int tries = 0; tries < 50; ++tries) {
    uint8_t buffer[1024];
    DWORD size = sizeof(buffer);
    r.result = dp->Receive(&r.from, &r.to, DPRECEIVE_ALL, buffer, &size);
    // Errors other than an empty queue end the loop at once, among them DPERR_BUFFERTOOSMALL for a
    // message over 1024 bytes.
    if (r.result != DPERR_NOMESSAGES) {
      if (SUCCEEDED(r.result)) r.data.assign(buffer, buffer + size);
      return r;
    }
    WaitForSingleObject(event, 100);
  }
  return r;
}

// System messages taken until `done` says so, or none comes.
struct SystemMessages {
  std::vector<DPID> created;
  std::vector<DPID> destroyed;
  bool lost = false;
};
// The condition is checked before each message is taken, so nothing beyond the message that
// satisfies it is removed from the queue. An application message ends the loop too, but it has
// been taken by then and is lost to the caller.
template <typename Done>
SystemMessages TakeSystemMessages(IDirectPlay3A* dp, HANDLE event, Done done) {
  SystemMessages seen;
  while (!done(seen)) {
    Received r = ReceiveOne(dp, event);
    if (r.result != DP_OK || r.from != DPID_SYSMSG || r.data.size() < sizeof(DPMSG_GENERIC)) break;
    DPMSG_GENERIC type;
    // Copied out because a byte vector promises no particular alignment for the structure. The
    // size was checked first, so the copy stays within the data.
    std::memcpy(&type, r.data.data(), sizeof(type));
    if (type.dwType == DPSYS_SESSIONLOST) seen.lost = true;
    // The generic part is shorter than the full message, so the length is checked again for each
    // larger type.
    if (type.dwType == DPSYS_CREATEPLAYERORGROUP && r.data.size() >= sizeof(DPMSG_CREATEPLAYERORGROUP)) {
      DPMSG_CREATEPLAYERORGROUP m;
      std::memcpy(&m, r.data.data(), sizeof(m));
      seen.created.push_back(m.dpId);
    }
    if (type.dwType == DPSYS_DESTROYPLAYERORGROUP && r.data.size() >= sizeof(DPMSG_DESTROYPLAYERORGROUP)) {
      DPMSG_DESTROYPLAYERORGROUP m;
      std::memcpy(&m, r.data.data(), sizeof(m));
      seen.destroyed.push_back(m.dpId);
    }
  }
  return seen;
}

// The next application message, past any system messages.
Received ReceiveData(IDirectPlay3A* dp, HANDLE event) {
  // System messages met on the way are thrown away, so a test that needs them must take them first
  // with TakeSystemMessages. An error or an empty queue ends the loop and is returned.
  Received r;
  do {
    r = ReceiveOne(dp, event);
  } while (r.result == DP_OK && r.from == DPID_SYSMSG);
  return r;
}

class DirectPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port for each test keeps its enumeration from meeting the sessions of another. It is
    // chosen before the two objects are created.
    port = UseFreshDirectPlayPort();
    ASSERT_NE(port, 0);
    host = CreateTcpIp();
    guest = CreateTcpIp();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(guest, nullptr);
    // Both events reset themselves after one successful wait, which ReceiveOne allows for by
    // looking at the queue first.
    hostEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    guestEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  // Runs even if SetUp stopped halfway, hence the null checks. Tests that release an object
  // themselves set its pointer to null. The events are closed last because the players were
  // created with them.
  void TearDown() override {
    velmor::testing::SetTimeScale(1);
    if (guest != nullptr) guest->Release();
    if (host != nullptr) host->Release();
    CloseHandle(hostEvent);
    CloseHandle(guestEvent);
  }
  // Host and guest in one session, each with one player.
  void Connect() {
    // Two players at most, so the session is full once Connect is done.
    ASSERT_EQ(Host(host, kApp, 2, "match"), DP_OK);
    hostPlayer = AddPlayer(host, "host", hostEvent);
    ASSERT_NE(hostPlayer, 0u);
    ASSERT_EQ(Join(guest, kApp), DP_OK);
    guestPlayer = AddPlayer(guest, "guest", guestEvent);
    ASSERT_NE(guestPlayer, 0u);
    ASSERT_NE(guestPlayer, hostPlayer);
    // Taking this message here leaves the host's queue empty, so the next thing a test receives on
    // the host comes from its own actions.
    Received created = ReceiveOne(host, hostEvent);  // the guest's player, as a system message
    ASSERT_EQ(created.result, DP_OK);
    ASSERT_EQ(created.from, DPID_SYSMSG);
  }

  uint16_t port = 0;
  IDirectPlay3A* host = nullptr;
  IDirectPlay3A* guest = nullptr;
  HANDLE hostEvent = nullptr;
  HANDLE guestEvent = nullptr;
  DPID hostPlayer = 0;
  DPID guestPlayer = 0;
};

TEST(DirectPlay, ProviderAndCreation) {
  std::vector<std::string> names;
  // The callback must convert to a plain function pointer, so it captures nothing and reaches the
  // vector through the context argument.
  auto callback = [](LPGUID guid, LPSTR name, DWORD, DWORD, LPVOID context) CALLBACK -> BOOL {
    EXPECT_TRUE(IsEqualGUID(*guid, DPSPGUID_TCPIP));
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    return TRUE;
  };
  ASSERT_EQ(DirectPlayEnumerateA(callback, &names), DP_OK);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "TCP/IP");
  // An application id serves as a provider id that nobody registered.
  GUID unknown = kApp;
  LPDIRECTPLAY dp = nullptr;
  EXPECT_EQ(DirectPlayCreate(&unknown, &dp, nullptr), DPERR_UNAVAILABLE);
  EXPECT_EQ(dp, nullptr);
  IDirectPlay3A* dp3 = CreateTcpIp();
  ASSERT_NE(dp3, nullptr);
  uint8_t buffer[8];
  DWORD size = sizeof(buffer);
  DPID from = 0, to = 0;
  // Asking before any session is open counts as an empty queue and not as an error of its own.
  EXPECT_EQ(dp3->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size), DPERR_NOMESSAGES);
  // Zero confirms that CreateTcpIp left exactly one reference.
  EXPECT_EQ(dp3->Release(), 0u);
}

TEST_F(DirectPlayTest, EnumerationFindsOnlyTheApplicationsSessions) {
  ASSERT_EQ(Host(host, kApp, 2, "match"), DP_OK);
  Found found = Enumerate(guest, kApp);
  ASSERT_EQ(found.sessions.size(), 1u);
  EXPECT_EQ(found.names[0], "match");
  EXPECT_EQ(found.sessions[0].dwMaxPlayers, 2u);
  // Hosting alone adds nobody; the count stays 0 until AddPlayer is called.
  EXPECT_EQ(found.sessions[0].dwCurrentPlayers, 0u);
  EXPECT_TRUE(IsEqualGUID(found.sessions[0].guidApplication, kApp));
  EXPECT_EQ(found.timeouts, 1);
  // The same host is still running, so only the application id can keep its session out of this
  // list.
  Found other = Enumerate(guest, kOtherApp);
  EXPECT_TRUE(other.sessions.empty());
  EXPECT_EQ(other.timeouts, 1);
}

TEST_F(DirectPlayTest, PlayersAndGuaranteedMessages) {
  Connect();
  // The host heard of the guest's player; the guest lists the host's player.
  std::vector<DPID> remote;
  auto collect = [](DPID id, DWORD, LPCDPNAME, DWORD, LPVOID context) CALLBACK -> BOOL {
    static_cast<std::vector<DPID>*>(context)->push_back(id);
    return TRUE;
  };
  // DPENUMPLAYERS_REMOTE leaves out the guest's own player, so just the host's may appear.
  ASSERT_EQ(guest->EnumPlayers(nullptr, collect, &remote, DPENUMPLAYERS_REMOTE), DP_OK);
  ASSERT_EQ(remote, std::vector<DPID>{hostPlayer});

  // All hundred are sent before the host reads one, so they have to queue up and keep their order.
  for (int i = 0; i < 100; ++i) {
    std::string text = "message " + std::to_string(i);
    ASSERT_EQ(guest->Send(guestPlayer, hostPlayer, DPSEND_GUARANTEED, text.data(), static_cast<DWORD>(text.size())),
              DP_OK);
  }
  for (int i = 0; i < 100; ++i) {
    Received r = ReceiveOne(host, hostEvent);
    ASSERT_EQ(r.result, DP_OK);
    EXPECT_EQ(r.from, guestPlayer);
    EXPECT_EQ(r.to, hostPlayer);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "message " + std::to_string(i));
  }
  // Too small a buffer: the size needed, and the message stays queued.
  ASSERT_EQ(host->Send(hostPlayer, guestPlayer, DPSEND_GUARANTEED, const_cast<char*>("0123456789"), 10), DP_OK);
  // Waits on the event directly, because ReceiveOne would take the message out of the queue before
  // the small buffer could be tried.
  ASSERT_EQ(WaitForSingleObject(guestEvent, 5000), WAIT_OBJECT_0);
  uint8_t small[4];
  DWORD size = sizeof(small);
  DPID from = 0, to = 0;
  EXPECT_EQ(guest->Receive(&from, &to, DPRECEIVE_ALL, small, &size), DPERR_BUFFERTOOSMALL);
  // The size argument works both ways: it went in as 4 and comes back as the 10 bytes needed.
  EXPECT_EQ(size, 10u);
  // The wait above already used up the signal. ReceiveOne still gets the message at once because
  // it tries the queue first.
  Received r = ReceiveOne(guest, guestEvent);
  EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "0123456789");
  size = sizeof(small);
  // An empty queue shows that the failed attempt had not left a second copy.
  EXPECT_EQ(guest->Receive(&from, &to, DPRECEIVE_ALL, small, &size), DPERR_NOMESSAGES);
  // Sending as a player that is not local, or beyond the largest message.
  std::vector<uint8_t> huge(100000);
  // Only 4 bytes are sent here, so the size cannot be the reason for the refusal.
  EXPECT_EQ(guest->Send(hostPlayer, guestPlayer, 0, huge.data(), 4), DPERR_INVALIDPLAYER);
  EXPECT_EQ(guest->Send(guestPlayer, hostPlayer, 0, huge.data(), static_cast<DWORD>(huge.size())),
            DPERR_SENDTOOBIG);
}

TEST_F(DirectPlayTest, SystemMessageNamesTheNewPlayer) {
  // The session is set up step by step because Connect would take the very message this test
  // examines.
  ASSERT_EQ(Host(host, kApp, 4, "match"), DP_OK);
  hostPlayer = AddPlayer(host, "host", hostEvent);
  ASSERT_EQ(Join(guest, kApp), DP_OK);
  guestPlayer = AddPlayer(guest, "Guest Name", guestEvent);
  ASSERT_EQ(WaitForSingleObject(hostEvent, 5000), WAIT_OBJECT_0);
  // Aligned because the message is read in place through a structure that contains pointers.
  alignas(8) uint8_t buffer[512];
  DWORD size = sizeof(buffer);
  // DPID_SYSMSG is zero, so from starts at another value to show that Receive wrote it.
  DPID from = 99, to = 0;
  ASSERT_EQ(host->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size), DP_OK);
  EXPECT_EQ(from, DPID_SYSMSG);
  EXPECT_EQ(to, hostPlayer);
  auto* msg = reinterpret_cast<DPMSG_CREATEPLAYERORGROUP*>(buffer);
  EXPECT_EQ(msg->dwType, DPSYS_CREATEPLAYERORGROUP);
  EXPECT_EQ(msg->dpId, guestPlayer);
  // The name is read through a pointer in the message while the buffer is still alive and
  // unchanged.
  EXPECT_STREQ(msg->dpnName.lpszShortNameA, "Guest Name");
}

TEST_F(DirectPlayTest, HostRefusesAFullSessionAndAnotherApplication) {
  Connect();
  IDirectPlay3A* third = CreateTcpIp();
  ASSERT_NE(third, nullptr);
  DPSESSIONDESC2 sd{};
  sd.dwSize = sizeof(sd);
  sd.guidApplication = kApp;
  Found all;
  // The session is full after Connect, so it has to be listed with DPENUMSESSIONS_ALL to get a
  // descriptor for the attempts below.
  ASSERT_EQ(third->EnumSessions(&sd, 300, &OnSession, &all, DPENUMSESSIONS_ALL), DP_OK);
  ASSERT_EQ(all.sessions.size(), 1u);  // listed with ALL, but not AVAILABLE
  EXPECT_TRUE(Enumerate(third, kApp).sessions.empty());
  DPSESSIONDESC2 full = all.sessions[0];
  EXPECT_EQ(third->Open(&full, DPOPEN_JOIN), DPERR_NONEWPLAYERS);
  DPSESSIONDESC2 wrongApp = all.sessions[0];
  // The instance id stays right and only the application differs. The session is full as well, so
  // DPERR_NOSESSIONS and not DPERR_NONEWPLAYERS means that the application is what counts first.
  wrongApp.guidApplication = kOtherApp;
  EXPECT_EQ(third->Open(&wrongApp, DPOPEN_JOIN), DPERR_NOSESSIONS);
  third->Release();
}

TEST_F(DirectPlayTest, VanishedPeerBecomesASystemMessage) {
  Connect();
  guest->Release();
  // TearDown would otherwise release the object a second time.
  guest = nullptr;
  Received r = ReceiveOne(host, hostEvent);
  ASSERT_EQ(r.result, DP_OK);
  EXPECT_EQ(r.from, DPID_SYSMSG);
  ASSERT_GE(r.data.size(), sizeof(DPMSG_DESTROYPLAYERORGROUP));
  DPMSG_DESTROYPLAYERORGROUP msg;
  std::memcpy(&msg, r.data.data(), sizeof(msg));
  EXPECT_EQ(msg.dwType, DPSYS_DESTROYPLAYERORGROUP);
  // The guest never destroyed its player, so the host has to report this by itself when the
  // connection goes.
  EXPECT_EQ(msg.dpId, guestPlayer);
}

TEST_F(DirectPlayTest, HostVanishingEndsTheGuestsSession) {
  Connect();
  host->Release();
  host = nullptr;
  // The order is fixed: first the host's player is reported destroyed, then the session is
  // reported lost.
  Received r = ReceiveOne(guest, guestEvent);
  ASSERT_EQ(r.result, DP_OK);
  DPMSG_GENERIC type;
  std::memcpy(&type, r.data.data(), sizeof(type));
  EXPECT_EQ(type.dwType, DPSYS_DESTROYPLAYERORGROUP);
  r = ReceiveOne(guest, guestEvent);
  std::memcpy(&type, r.data.data(), sizeof(type));
  EXPECT_EQ(type.dwType, DPSYS_SESSIONLOST);
  // The loss lasts: the guest's player id is still its own, yet sending fails with the session
  // error and not DPERR_INVALIDPLAYER.
  EXPECT_EQ(guest->Send(guestPlayer, DPID_ALLPLAYERS, 0, const_cast<char*>("x"), 1), DPERR_SESSIONLOST);
}

TEST_F(DirectPlayTest, MalformedFramesCloseOnlyThatConnection) {
  Connect();
  // Each case names the debug text it must cause, so a connection closed for another reason fails
  // the test. The oversized frame consists of a header alone, so it must be refused before any
  // body arrives. The truncated join is a complete frame whose 3 bytes are too few for a join
  // request.
  struct Case {
    const char* name;
    std::string bytes;
    const char* debug;
  } cases[] = {
      {"oversized", FrameHeader(8, 0x7FFFFFFF), "beyond the maximum"},
      {"unknown kind", FrameHeader(77, 0), "unknown frame kind 77"},
      {"data before joining", FrameHeader(8, 4) + "abcd", "malformed or unexpected frame"},
      {"truncated join", FrameHeader(1, 3) + "abc", "malformed or unexpected frame"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or the text left by the one before could satisfy the search.
    velmor::testing::ClearDebugSink();
    int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0) << c.name;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the test program.
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(ClosedByPeer(fd, 5000)) << c.name;
    close(fd);
    EXPECT_NE(velmor::testing::ReadDebugSink().find(c.debug), std::string::npos) << c.name;
  }
  // A frame cut short by a vanishing peer, and garbage datagrams on the
  // enumeration port, are harmless too.
  int fd = ConnectLoopback(port);
  // The header promises 100 bytes and 3 follow, so the connection ends in the middle of a frame.
  std::string partial = FrameHeader(8, 100) + "abc";
  send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
  close(fd);
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  sendto(udp, "VDPQ garbage", 12, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(udp);
  // The session itself goes on.
  ASSERT_EQ(guest->Send(guestPlayer, hostPlayer, DPSEND_GUARANTEED, const_cast<char*>("still here"), 10), DP_OK);
  // ReceiveOne does not skip system messages, so getting the text first also shows that none of
  // the bad connections left one in the host's queue.
  Received r = ReceiveOne(host, hostEvent);
  ASSERT_EQ(r.result, DP_OK);
  EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "still here");
}

TEST_F(DirectPlayTest, GuestThatStopsReadingIsDroppedAsGone) {
  // Three places: the host, the guest and the copy that will stop reading.
  ASSERT_EQ(Host(host, kApp, 3, "match"), DP_OK);
  hostPlayer = AddPlayer(host, "host", hostEvent);
  ASSERT_EQ(Join(guest, kApp), DP_OK);
  guestPlayer = AddPlayer(guest, "guest", guestEvent);
  // Used twice: for the guest's player, then for the stuck one. Each call of TakeSystemMessages
  // starts with empty lists, so one new player is enough both times.
  auto oneCreated = [](const SystemMessages& m) { return m.created.size() == 1; };
  ASSERT_EQ(TakeSystemMessages(host, hostEvent, oneCreated).created, std::vector<DPID>{guestPlayer});
  // A third copy joins by hand, creates a player, and never reads again.
  IDirectPlay3A* third = CreateTcpIp();
  ASSERT_NE(third, nullptr);
  // The third object only serves to learn the session's instance id, which the handmade join
  // request has to carry.
  Found found = Enumerate(third, kApp);
  third->Release();
  ASSERT_EQ(found.sessions.size(), 1u);
  int stuck = ConnectLoopback(port, 4096);
  ASSERT_GE(stuck, 0);
  // Both frames go out in one write, so the host has to handle a request that arrives right behind
  // the join.
  ASSERT_TRUE(SendAll(stuck, wire::JoinRequest(kApp, found.sessions[0].guidInstance) + wire::CreatePlayer(1, "stuck")));
  const std::vector<DPID> created = TakeSystemMessages(host, hostEvent, oneCreated).created;
  ASSERT_EQ(created.size(), 1u);
  const DPID stuckPlayer = created[0];

  // The host's sends to it never wait; the honest guest gets its messages
  // all along; the stuck copy's output overflows and it is dropped.
  velmor::testing::ClearDebugSink();
  std::vector<uint8_t> large(8000, 'x');
  HRESULT result = DP_OK;
  // The limit only keeps a failure from running forever: 20000 sends of 8000 bytes would be 160
  // MB, and the host must give up on the connection long before memory becomes the end of it.
  for (int sends = 0; sends < 20000 && result == DP_OK; ++sends) {
    result = host->Send(hostPlayer, stuckPlayer, DPSEND_GUARANTEED, large.data(), static_cast<DWORD>(large.size()));
    // Every 200 sends, which is 1.6 MB for the stuck copy, the guest gets one message and reads it
    // at once. That keeps the guest's own output short and shows that the backlog of one peer does
    // not hold up another.
    if (sends % 200 == 0) {
      std::string text = "to the guest " + std::to_string(sends);
      ASSERT_EQ(host->Send(hostPlayer, guestPlayer, DPSEND_GUARANTEED, text.data(), static_cast<DWORD>(text.size())),
                DP_OK);
      Received r = ReceiveData(guest, guestEvent);
      ASSERT_EQ(r.result, DP_OK);
      EXPECT_EQ(std::string(r.data.begin(), r.data.end()), text);
    }
  }
  EXPECT_EQ(result, DPERR_INVALIDPLAYER);  // gone from the session
  // The lambda accepts any destroyed player; the next check makes sure that it was the stuck one
  // and that the guest was not dropped with it.
  SystemMessages gone = TakeSystemMessages(host, hostEvent, [](const SystemMessages& m) { return !m.destroyed.empty(); });
  EXPECT_EQ(gone.destroyed, std::vector<DPID>{stuckPlayer});
  EXPECT_NE(velmor::testing::ReadDebugSink().find("closing a connection: its peer stopped reading"),
            std::string::npos);
  close(stuck);
}

TEST_F(DirectPlayTest, ConnectionsThatNeverAskToJoinAreClosedAndShutNobodyOut) {
  ASSERT_EQ(Host(host, kApp, 2, "match"), DP_OK);
  hostPlayer = AddPlayer(host, "host", hostEvent);
  // The session is looked up before the crowd arrives, so the join below tests only the
  // connection.
  Found found = Enumerate(guest, kApp);
  ASSERT_EQ(found.sessions.size(), 1u);
  // A crowd of connections that say nothing, or half a frame.
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    // Ten of the 40 announce a join request of 36 bytes and send just 4. A started frame must not
    // count as having asked to join.
    if (i % 4 == 0) {
      ASSERT_TRUE(SendAll(fd, FrameHeader(wire::kJoinRequest, 36) + "half"));
    }
    idle.push_back(fd);
  }
  // A player who asks at once gets in past them.
  ASSERT_EQ(guest->Open(&found.sessions[0], DPOPEN_JOIN), DP_OK);
  guestPlayer = AddPlayer(guest, "guest", guestEvent);
  ASSERT_NE(guestPlayer, 0u);
  // The few seconds the host waits for a join request pass quickly here.
  velmor::testing::SetTimeScale(20);
  // Each connection has to be closed from the host's side; closing it here first would prove
  // nothing.
  for (int fd : idle) {
    EXPECT_TRUE(ClosedByPeer(fd, 10000));
    close(fd);
  }
  // One more, opened after the guest joined: once it is closed, the joined
  // guest has outlived the wait and is still served.
  int late = ConnectLoopback(port);
  ASSERT_GE(late, 0);
  EXPECT_TRUE(ClosedByPeer(late, 10000));
  close(late);
  EXPECT_NE(velmor::testing::ReadDebugSink().find("closing a connection: no join request in time"), std::string::npos);
  // Back to normal speed, so that the last exchange has its full waiting time.
  velmor::testing::SetTimeScale(1);
  ASSERT_EQ(guest->Send(guestPlayer, hostPlayer, DPSEND_GUARANTEED, const_cast<char*>("still in"), 8), DP_OK);
  // The message about the guest's new player is still in the host's queue, so it has to be
  // skipped.
  Received r = ReceiveData(host, hostEvent);
  ASSERT_EQ(r.result, DP_OK);
  EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "still in");
}

// A host played by hand: the guest's new player must be in place before the
// next frame after the host's answer, and a host that announces more
// players than the session holds is refused.
TEST(DirectPlayGuest, NewPlayerInPlaceAtOnceAndAFloodOfPlayersRefused) {
  // A maximum of 4 is taken as it stands, while 0 and 1000 both end up as 16 players. The value of
  // holds counts the host's player and the guest's own.
  struct Case {
    uint32_t advertisedMax;
    size_t holds;
  } cases[] = {{4, 4}, {0, 16}, {1000, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("advertised maximum " + std::to_string(c.advertisedMax));
    const uint16_t port = UseFreshDirectPlayPort();
    ASSERT_NE(port, 0);
    FakeHost fake(port, kApp, c.advertisedMax);
    ASSERT_TRUE(fake.Ready());
    IDirectPlay3A* guest = CreateTcpIp();
    ASSERT_NE(guest, nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Join blocks until the host answers, and the host is played on this thread, so the call has
    // to run on another one.
    auto joining = std::async(std::launch::async, [&] { return Join(guest, kApp); });
    const int connection = fake.Accept(10000);
    ASSERT_GE(connection, 0);
    uint16_t kind = 0;
    std::string body;
    ASSERT_TRUE(FakeHost::ReadFrame(connection, &kind, &body, 10000));
    EXPECT_EQ(kind, wire::kJoinRequest);
    // The host's player is announced ahead of the acceptance, so it is known when Join returns and
    // causes no system message later.
    ASSERT_TRUE(SendAll(connection, wire::PlayerAdded(0x100, "host") + wire::JoinAccept()));
    ASSERT_EQ(joining.get(), DP_OK);

    auto creating = std::async(std::launch::async, [&] { return AddPlayer(guest, "me", event); });
    // The first four bytes of this request are sent back in the answer, which lets the guest match
    // it to its waiting call.
    ASSERT_TRUE(FakeHost::ReadFrame(connection, &kind, &body, 10000));
    ASSERT_EQ(kind, wire::kCreatePlayer);
    // The answer and, in the same write, a message for the new player.
    ASSERT_TRUE(SendAll(connection, wire::PlayerCreated(wire::ReadU32(body, 0), DP_OK, 0x200) +
                                        wire::Data(0x100, 0x200, "first")));
    // The message came in behind the answer, perhaps before AddPlayer returned to its thread. Had
    // the player been added only by the returning call, the message would have had no receiver.
    ASSERT_EQ(creating.get(), 0x200u);
    Received first = ReceiveOne(guest, event);
    ASSERT_EQ(first.result, DP_OK);
    EXPECT_EQ(first.from, 0x100u);
    EXPECT_EQ(std::string(first.data.begin(), first.data.end()), "first");

    velmor::testing::ClearDebugSink();
    std::string flood;
    // The ids start at 0x300, clear of 0x100 and 0x200, so each of the 5000 counts as a new
    // player.
    for (DPID id = 0x300; id < 0x300 + 5000; ++id) flood += wire::PlayerAdded(id, "p");
    SendAll(connection, flood);  // cut short when the guest closes the connection
    SystemMessages seen = TakeSystemMessages(guest, event, [](const SystemMessages& m) { return m.lost; });
    // With room for 4, two of the flood get in; with room for 16, fourteen do.
    EXPECT_EQ(seen.created.size(), c.holds - 2);  // the host's player and our own were there already
    // When the session ends, each player but the guest's own is reported destroyed: 3 of 4, or 15
    // of 16.
    EXPECT_EQ(seen.destroyed.size(), c.holds - 1);
    EXPECT_TRUE(seen.lost);
    EXPECT_NE(velmor::testing::ReadDebugSink().find("refusing a player beyond the session's " + std::to_string(c.holds)),
              std::string::npos);
    EXPECT_TRUE(ClosedByPeer(connection, 10000));
    close(connection);
    guest->Release();
    CloseHandle(event);
  }
}

// VELMOR_DPLAY_FAULTS delay and jitter: each delivered message waits its
// own time, so later ones overtake earlier ones; nothing comes early.
TEST_F(DirectPlayTest, DelayedDeliveryHoldsMessagesAndReordersThem) {
  // The guest made by SetUp has no faults, so it is replaced by one created while the variable is
  // set. The variable is removed right after, and the host, created earlier, delivers without
  // delay.
  guest->Release();
  setenv("VELMOR_DPLAY_FAULTS", "delay=30000,jitter=20000,seed=5", 1);
  guest = CreateTcpIp();
  unsetenv("VELMOR_DPLAY_FAULTS");
  ASSERT_NE(guest, nullptr);
  // Room for three: the guest's player and two of the host's.
  ASSERT_EQ(Host(host, kApp, 3, "match"), DP_OK);
  hostPlayer = AddPlayer(host, "host", hostEvent);
  ASSERT_EQ(Join(guest, kApp), DP_OK);
  guestPlayer = AddPlayer(guest, "guest", guestEvent);
  ASSERT_NE(guestPlayer, 0u);
  // At a thousandth of normal speed the delay of 30000 cannot run out while the test works.
  velmor::testing::SetTimeScale(0.001);  // the clock moves only by SkipClock here
  constexpr uint32_t kCount = 100;
  // Each message carries its own number, which later reveals both the order and any loss or
  // duplicate.
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(host->Send(hostPlayer, guestPlayer, DPSEND_GUARANTEED, &i, sizeof(i)), DP_OK);
  }
  // A new player of the host reaches the guest behind those messages, as a
  // system message that no fault delays: once it is there, so are they.
  HANDLE otherEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const DPID other = AddPlayer(host, "other", otherEvent);
  ASSERT_NE(other, 0u);
  // This also guards against early delivery: TakeSystemMessages stops at an application message,
  // which would leave the list empty.
  EXPECT_EQ(TakeSystemMessages(guest, guestEvent, [](const SystemMessages& m) { return !m.created.empty(); }).created,
            std::vector<DPID>{other});
  uint8_t buffer[16];
  DWORD size = sizeof(buffer);
  DPID from = 0, to = 0;
  // Receive is called directly, without waiting: the messages have arrived but must not be visible
  // yet.
  EXPECT_EQ(guest->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size), DPERR_NOMESSAGES);

  // Delay and jitter together come to at most 30000 + 20000 = 50000, so one step more makes each
  // message due.
  velmor::testing::SkipClock(50001);
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < kCount; ++i) {
    Received r = ReceiveOne(guest, guestEvent);
    ASSERT_EQ(r.result, DP_OK) << "message " << i;
    ASSERT_EQ(r.data.size(), sizeof(uint32_t));
    uint32_t number = 0;
    std::memcpy(&number, r.data.data(), sizeof(number));
    order.push_back(number);
  }
  std::vector<uint32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Sorted, the numbers must be exactly 0 to 99, so a message that was lost or delivered twice
  // shows up as a mismatch.
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(sorted[i], i);  // each once
  // The original order must not be ascending, or the jitter had no effect. The seed in the
  // settings is fixed for this reason.
  EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
  CloseHandle(otherEvent);
}

}  // namespace
