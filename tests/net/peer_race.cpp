// netpeer racehost|raceguest: the moment a player joins. The guest joins the
// host's session "race" `rounds` times, each time with a fresh DirectPlay
// object and a fresh player. The host watches the player list as tightly as
// it can and, the moment it first shows a new player, sends it `count`
// numbered guaranteed messages. The guest checks that every round brings all
// of them, in order, and prints "RACE <rounds> rounds, <n> lost messages in
// <m> rounds" at the end.
//
// Both sides use DPLIB directly: the transport's own peer lookup sleeps
// before the first send and would hide the moment being tested.
#include <cstdint>
#include <cstring>
#include <set>

#include "mmsystem.h"
#include "net/net_objects.h"
#include "peer_common.h"
#include "peer_modes.h"
#include "windows.h"

namespace {

constexpr int32_t kRaceMaxPlayers = 8;
// How long a guest waits for a round's messages, on the platform clock.
constexpr DWORD kRoundWaitMs = 3000;

bool OpenTcpIp() {
  NetServiceTable net = OpenServices();
  const int32_t provider = TcpIpProvider(net);
  return provider >= 0 && g_dplib.CreateDirectPlay(provider);
}

// A remote player the host has not served yet, or 0.
DPID FreshPlayer(DPID me, const std::set<DPID>& served) {
  const int32_t count = g_dplib.EnumeratePlayers();
  for (int32_t i = 0; i < count; ++i) {
    const DPID id = g_dplib.GetPlayerId(i);
    if (id != me && served.count(id) == 0) return id;
  }
  return 0;
}

}  // namespace

int RunRaceHost(long rounds, long count) {
  if (!OpenTcpIp() || !g_dplib.CreateSession(kRaceMaxPlayers, "race")) return Fail("create session");
  const DPID me = g_dplib.AddPlayer("host", "Host");
  if (me == 0) return Fail("create player");
  Say("READY");
  std::set<DPID> served;
  for (long round = 0; round < rounds; ++round) {
    DPID fresh = 0;
    for (unsigned spins = 0; fresh == 0; ++spins) {
      fresh = FreshPlayer(me, served);
      if (fresh == 0 && (spins & 1023) == 1023 && StdinClosed()) return Fail("stopped before the last round");
    }
    served.insert(fresh);
    for (uint32_t number = 0; number < static_cast<uint32_t>(count); ++number) {
      g_dplib.Send(me, fresh, &number, sizeof(number), true);
    }
  }
  Say("SERVED %ld", rounds);
  while (!StdinClosed()) Sleep(10);
  g_dplib.ReleaseDirectPlay();
  return 0;
}

int RunRaceGuest(long rounds, long count) {
  if (!OpenTcpIp()) return Fail("open provider");
  NetServiceTable net = OpenServices();
  const int32_t session = FindSession(net, "race");
  if (session < 0) return Fail("find session");
  Say("READY");
  long lostMessages = 0;
  long lostRounds = 0;
  for (long round = 0; round < rounds; ++round) {
    // The host may still count the previous round's connection for a moment.
    bool joined = false;
    for (int attempt = 0; attempt < 100 && !joined; ++attempt) {
      joined = g_dplib.JoinSession(session);
      if (!joined) Sleep(10);
    }
    if (!joined) return Fail("join session");
    const DPID me = g_dplib.AddPlayer("guest", "Guest");
    if (me == 0) return Fail("create player");
    const DWORD start = timeGetTime();
    while (g_dplib.CountMessages(me) < count && timeGetTime() - start < kRoundWaitMs) Sleep(1);
    long next = 0;
    long lost = 0;
    uint8_t buffer[kDPLibMessageBytes];
    int32_t size = sizeof(buffer);
    DPID sender = 0;
    while (g_dplib.FetchMessage(me, &sender, buffer, &size)) {
      uint32_t number = 0;
      if (size == sizeof(number)) std::memcpy(&number, buffer, sizeof(number));
      if (size != sizeof(number) || number < static_cast<uint32_t>(next) || number >= static_cast<uint32_t>(count)) {
        Say("ROUND %ld: message %ld came as %u (%d bytes)", round, next, number, size);
        return 3;
      }
      lost += static_cast<long>(number) - next;  // skipped numbers never come: guaranteed messages keep order
      next = static_cast<long>(number) + 1;
      size = sizeof(buffer);
    }
    lost += count - next;
    if (lost != 0) {
      Say("ROUND %ld: %ld of %ld messages lost", round, lost, count);
      lostMessages += lost;
      ++lostRounds;
    }
    g_dplib.ReleaseDirectPlay();
    if (!OpenTcpIp()) return Fail("open provider again");
  }
  Say("RACE %ld rounds, %ld lost messages in %ld rounds", rounds, lostMessages, lostRounds);
  while (!StdinClosed()) Sleep(10);
  g_dplib.ReleaseDirectPlay();
  return 0;
}
