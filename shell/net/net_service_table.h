// The network services handed to state modules: 17 plain C entry points
// (the caller removes the arguments), in this order, inside ModuleContext.
#pragma once

#include <cstddef>
#include <cstdint>

// A table of C function pointers is the whole interface between a module and the network code. A
// module opens a provider, hosts or joins a session, creates a player and names it as the local
// one, then exchanges packets of at most 256 payload bytes. DPID is declared here as well as by
// the platform's dplay.h, and both must name the same type wherever the two headers meet.
typedef uint32_t DPID;

extern "C" {
typedef int32_t (*NetGetProviderCountFn)(void);
typedef const char* (*NetGetProviderNameFn)(int32_t index);
typedef bool (*NetOpenProviderFn)(int32_t providerIndex);
typedef void (*NetCloseProviderFn)(void);
typedef int32_t (*NetEnumerateSessionsFn)(void);
typedef bool (*NetCreateSessionFn)(int32_t maxPlayers, const char* sessionName);
typedef bool (*NetJoinSessionFn)(int32_t sessionIndex);
typedef int32_t (*NetGetSessionCountFn)(void);
typedef const char* (*NetGetSessionNameFn)(int32_t index);
typedef int32_t (*NetEnumeratePlayersFn)(void);
typedef DPID (*NetCreatePlayerFn)(const char* shortName, const char* longName);
typedef int32_t (*NetGetPlayerCountFn)(void);
typedef bool (*NetSendPacketFn)(const void* payload, int32_t length);
// No capacity is passed, so destination needs room for a full 256-byte payload. length is output
// only and may be null.
typedef void (*NetReceivePacketFn)(void* destination, int32_t* length);
// Gives 1 when the next packet in sequence is waiting, so a module can poll before the receive
// call, which otherwise blocks.
typedef int32_t (*NetPacketReadyFn)(void);
typedef void (*NetSetLocalPlayerFn)(DPID player);
typedef int32_t (*NetSetResendFn)(int32_t flag);
}

// Callers find an entry by its offset, so moving or inserting one breaks modules built against the
// old order.
struct NetServiceTable {
  NetGetProviderCountFn GetProviderCount;    // 1
  NetGetProviderNameFn GetProviderName;      // 2
  NetOpenProviderFn OpenProvider;            // 3
  NetCloseProviderFn CloseProvider;          // 4
  NetEnumerateSessionsFn EnumerateSessions;  // 5
  NetCreateSessionFn CreateSession;          // 6
  NetJoinSessionFn JoinSession;              // 7
  NetGetSessionCountFn GetSessionCount;      // 8
  NetGetSessionNameFn GetSessionName;        // 9
  NetEnumeratePlayersFn EnumeratePlayers;    // 10
  NetCreatePlayerFn CreatePlayer;            // 11
  NetGetPlayerCountFn GetPlayerCount;        // 12
  NetSendPacketFn SendPacket;                // 13
  NetReceivePacketFn ReceivePacket;          // 14
  NetPacketReadyFn PacketReady;              // 15
  NetSetLocalPlayerFn SetLocalPlayer;        // 16
  NetSetResendFn SetResend;                  // 17
};

// This catches an added or missing entry, but not two entries that changed places.
static_assert(sizeof(NetServiceTable) == 17 * sizeof(void (*)(void)), "17 entry points, no padding");
#if defined(__i386__)
static_assert(sizeof(NetServiceTable) == 68, "NetServiceTable is 68 bytes");
// Twelve 4-byte pointers come before SendPacket: 12 * 4 = 48.
static_assert(offsetof(NetServiceTable, SendPacket) == 48, "entry 13 at byte 48");
#endif
