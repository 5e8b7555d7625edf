// The network service table handed to state modules: each entry forwards to DPLIB or DPWrap.
#include "net/net_services.h"

#include "net/dpwrap.h"
#include "net/net_objects.h"

namespace {

extern "C" {

// Thin C functions carry module calls to two layers: provider, session and player calls go to
// g_dplib, packet calls to DPWrap. Opening a provider also starts the transport's threads and
// closing it stops them, so packet calls belong between the two. FillNetServiceTable publishes the
// functions, which are otherwise private to this unit.
int32_t NetGetProviderCount(void) { return g_dplib.GetProviderCount(); }
const char* NetGetProviderName(int32_t index) { return g_dplib.GetProviderName(index); }
bool NetOpenProvider(int32_t providerIndex) {
  // The transport resets its sequence numbers only if its receive thread is not running, so a
  // second open without a close keeps them. The threads stay up even when CreateDirectPlay returns
  // false, until NetCloseProvider.
  DPWrapStart();
  return g_dplib.CreateDirectPlay(providerIndex);
}
void NetCloseProvider(void) {
  g_dplib.ReleaseDirectPlay();
  // Waits for both threads to end; the resend thread may first have to finish a sleep of 1000 ms.
  DPWrapStop();
}
int32_t NetEnumerateSessions(void) { return g_dplib.EnumerateSessions(); }
bool NetCreateSession(int32_t maxPlayers, const char* sessionName) {
  return g_dplib.CreateSession(maxPlayers, sessionName);
}
bool NetJoinSession(int32_t sessionIndex) { return g_dplib.JoinSession(sessionIndex); }
int32_t NetGetSessionCount(void) { return g_dplib.GetSessionCount(); }
const char* NetGetSessionName(int32_t index) { return g_dplib.GetSessionName(index); }
int32_t NetEnumeratePlayers(void) { return g_dplib.EnumeratePlayers(); }
DPID NetCreatePlayer(const char* shortName, const char* longName) { return g_dplib.AddPlayer(shortName, longName); }
int32_t NetGetPlayerCount(void) { return g_dplib.GetPlayerCount(); }
bool NetSendPacket(const void* payload, int32_t length) { return DPWrapSend(payload, length); }
void NetReceivePacket(void* destination, int32_t* length) { DPWrapReceive(destination, length); }
int32_t NetPacketReady(void) { return DPWrapPacketReady(); }
// Also forgets the peer, so the next send sleeps 750 ms in SendRaw while it looks for one again.
void NetSetLocalPlayer(DPID player) { DPWrapSetLocalPlayer(player); }
// Only the low byte counts, and it is also the result: 256 turns resending off and returns 0.
int32_t NetSetResend(int32_t flag) { return DPWrapSetResend(flag); }

}  // extern "C"

}  // namespace

void FillNetServiceTable(NetServiceTable* table) {
  if (table == nullptr) return;
  // Entries are assigned by name, so a new table field needs its own line here or it keeps
  // whatever the caller's memory held.
  table->GetProviderCount = &NetGetProviderCount;
  table->GetProviderName = &NetGetProviderName;
  table->OpenProvider = &NetOpenProvider;
  table->CloseProvider = &NetCloseProvider;
  table->EnumerateSessions = &NetEnumerateSessions;
  table->CreateSession = &NetCreateSession;
  table->JoinSession = &NetJoinSession;
  table->GetSessionCount = &NetGetSessionCount;
  table->GetSessionName = &NetGetSessionName;
  table->EnumeratePlayers = &NetEnumeratePlayers;
  table->CreatePlayer = &NetCreatePlayer;
  table->GetPlayerCount = &NetGetPlayerCount;
  table->SendPacket = &NetSendPacket;
  table->ReceivePacket = &NetReceivePacket;
  table->PacketReady = &NetPacketReady;
  table->SetLocalPlayer = &NetSetLocalPlayer;
  table->SetResend = &NetSetResend;
}
