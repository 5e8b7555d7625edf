// DirectPlay (DirectX 5): service providers, sessions, players and messages.
// Only what the system uses is declared. The "TCP/IP" provider is real
// networking; see the README for the VELMOR_DPLAY_ settings.
#pragma once

#include "unknwn.h"
#include "velmor_api.h"
#include "windef.h"
#include "winerror.h"

typedef DWORD DPID;
typedef DPID* LPDPID;

// Shares the value 0 with DPID_ALLPLAYERS; the direction decides. As the sender reported by
// Receive it marks a system message, as the target of Send it means everyone in the session.
#define DPID_SYSMSG 0u
#define DPID_ALLPLAYERS 0u
#define DPID_SERVERPLAYER 1u
#define DPID_UNKNOWN 0xFFFFFFFFu

// Interface and provider identifiers ----------------------------------------------
inline constexpr GUID IID_IDirectPlay = {0x5454e9a0, 0xdb65, 0x11ce, {0x92, 0x1c, 0x00, 0xaa, 0x00, 0x6c, 0x49, 0x72}};
// Being inline, the constant is one object across all source files and needs no separate
// definition. The A interface takes its names as char strings, as the LPSTR fields below show.
inline constexpr GUID IID_IDirectPlay3A = {0x133efe41, 0xcca5, 0x11d0, {0x9c, 0xa3, 0x00, 0xa0, 0xc9, 0x05, 0x42, 0x5e}};
inline constexpr GUID DPSPGUID_TCPIP = {0x36e95ee0, 0x8577, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0x53, 0x4e, 0x82}};
inline constexpr GUID GUID_NULL_DP = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Result codes ------------------------------------------------------------------------
#define MAKE_DPHRESULT(code) MAKE_HRESULT(1, 0x877, code)
#define DP_OK S_OK
#define DPERR_ALREADYINITIALIZED MAKE_DPHRESULT(5)
// Built like the DirectDraw codes but with facility 0x877, so equal code numbers don't collide: 30
// (0x1E) becomes 0x8877001E.
#define DPERR_BUFFERTOOSMALL MAKE_DPHRESULT(30)
#define DPERR_CANTCREATEPLAYER MAKE_DPHRESULT(60)
#define DPERR_GENERIC E_FAIL
#define DPERR_INVALIDFLAGS MAKE_DPHRESULT(120)
#define DPERR_INVALIDOBJECT MAKE_DPHRESULT(130)
#define DPERR_INVALIDPARAM E_INVALIDARG
// Both spellings end up as E_INVALIDARG, so they can't be told apart.
#define DPERR_INVALIDPARAMS DPERR_INVALIDPARAM
#define DPERR_INVALIDPLAYER MAKE_DPHRESULT(150)
#define DPERR_NOCONNECTION MAKE_DPHRESULT(170)
#define DPERR_NOINTERFACE E_NOINTERFACE
#define DPERR_NOMESSAGES MAKE_DPHRESULT(190)
#define DPERR_NOSESSIONS MAKE_DPHRESULT(220)
#define DPERR_SENDTOOBIG MAKE_DPHRESULT(230)
#define DPERR_UNAVAILABLE MAKE_DPHRESULT(250)
#define DPERR_UNSUPPORTED E_NOTIMPL
#define DPERR_SESSIONLOST MAKE_DPHRESULT(310)
#define DPERR_UNINITIALIZED MAKE_DPHRESULT(320)
#define DPERR_NONEWPLAYERS MAKE_DPHRESULT(330)

// Flags ---------------------------------------------------------------------------------
#define DPOPEN_JOIN 0x00000001u
#define DPOPEN_CREATE 0x00000002u

#define DPENUMPLAYERS_ALL 0x00000000u
// DPENUMPLAYERS_ALL is 0, the absence of a filter, so only this bit and DPENUMPLAYERS_REMOTE can
// be tested with a bitwise and.
#define DPENUMPLAYERS_LOCAL 0x00000008u
#define DPENUMPLAYERS_REMOTE 0x00000010u

#define DPENUMSESSIONS_AVAILABLE 0x00000001u
#define DPENUMSESSIONS_ALL 0x00000002u

#define DPESC_TIMEDOUT 0x00000001u  // enumeration callback: the time-out notice

#define DPSEND_GUARANTEED 0x00000001u

#define DPRECEIVE_ALL 0x00000001u
// With this flag the id that lpidTo points to is read as a filter, and with DPRECEIVE_FROMPLAYER
// the one at lpidFrom; both must then be set before calling Receive.
#define DPRECEIVE_TOPLAYER 0x00000002u
#define DPRECEIVE_FROMPLAYER 0x00000004u
// Leaves the message in the queue, so a loop that only peeks keeps seeing the same one.
#define DPRECEIVE_PEEK 0x00000008u

#define DPSESSION_NEWPLAYERSDISABLED 0x00000001u
#define DPSESSION_MIGRATEHOST 0x00000004u
#define DPSESSION_NOMESSAGEID 0x00000008u
#define DPSESSION_JOINDISABLED 0x00000020u
#define DPSESSION_KEEPALIVE 0x00000040u

// Zero, so compare dwPlayerType for equality instead of testing a bit.
#define DPPLAYERTYPE_GROUP 0x00000000u
#define DPPLAYERTYPE_PLAYER 0x00000001u

// System message types (DPMSG_GENERIC::dwType of a message from DPID_SYSMSG).
#define DPSYS_CREATEPLAYERORGROUP 0x0003u
#define DPSYS_DESTROYPLAYERORGROUP 0x0005u
#define DPSYS_SESSIONLOST 0x0031u

// Records ---------------------------------------------------------------------------------
typedef struct DPSESSIONDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  // Identifies one running session, whereas guidApplication is shared by all sessions of the same
  // program. Joining goes by the instance, searching by the application.
  GUID guidInstance;
  GUID guidApplication;
  DWORD dwMaxPlayers;
  DWORD dwCurrentPlayers;
  union {
    // Two names for one pointer, so setting either sets both; the other string unions here work
    // the same way.
    LPSTR lpszSessionNameA;
    LPSTR lpszSessionName;
  };
  union {
    LPSTR lpszPasswordA;
    LPSTR lpszPassword;
  };
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwUser1;
  DWORD dwUser2;
  DWORD dwUser3;
  DWORD dwUser4;
} DPSESSIONDESC2, *LPDPSESSIONDESC2;
typedef const DPSESSIONDESC2* LPCDPSESSIONDESC2;

typedef struct DPNAME {
  DWORD dwSize;
  DWORD dwFlags;
  union {
    LPSTR lpszShortNameA;
    LPSTR lpszShortName;
  };
  union {
    LPSTR lpszLongNameA;
    LPSTR lpszLongName;
  };
} DPNAME, *LPDPNAME;
typedef const DPNAME* LPCDPNAME;

typedef struct DPMSG_GENERIC {
  // The records below also begin with dwType. Read it through this type first, then cast to the
  // record that matches.
  DWORD dwType;
} DPMSG_GENERIC, *LPDPMSG_GENERIC;

// The name strings of a delivered system message point into the message
// buffer itself, after the record.
typedef struct DPMSG_CREATEPLAYERORGROUP {
  DWORD dwType;
  DWORD dwPlayerType;
  DPID dpId;
  DWORD dwCurrentPlayers;
  LPVOID lpData;
  DWORD dwDataSize;
  // Copying only the 40-byte record leaves these pointers aimed at the old buffer, so copy the
  // strings too if the names must outlive it.
  DPNAME dpnName;
} DPMSG_CREATEPLAYERORGROUP, *LPDPMSG_CREATEPLAYERORGROUP;

typedef struct DPMSG_DESTROYPLAYERORGROUP {
  // The first three fields match the create message, so type, kind and id sit at the same offsets
  // in both.
  DWORD dwType;
  DWORD dwPlayerType;
  DPID dpId;
  LPVOID lpLocalData;
  DWORD dwLocalDataSize;
  LPVOID lpRemoteData;
  DWORD dwRemoteDataSize;
} DPMSG_DESTROYPLAYERORGROUP, *LPDPMSG_DESTROYPLAYERORGROUP;

#if defined(__i386__)
// Two DWORDs (8), two GUIDs (32), two counts (8), two 4-byte pointers (8) and six DWORDs (24) make
// 80. With 8-byte pointers the total changes, so these checks apply to 32-bit builds only.
static_assert(sizeof(DPSESSIONDESC2) == 80, "DPSESSIONDESC2 is 80 bytes");
static_assert(offsetof(DPSESSIONDESC2, dwMaxPlayers) == 40, "dwMaxPlayers at 40");
static_assert(offsetof(DPSESSIONDESC2, lpszSessionNameA) == 48, "session name at 48");
static_assert(offsetof(DPSESSIONDESC2, dwUser4) == 76, "dwUser4 at 76");
static_assert(sizeof(DPNAME) == 16, "DPNAME is 16 bytes");
static_assert(sizeof(DPMSG_CREATEPLAYERORGROUP) == 40, "DPMSG_CREATEPLAYERORGROUP is 40 bytes");
static_assert(sizeof(DPMSG_DESTROYPLAYERORGROUP) == 28, "DPMSG_DESTROYPLAYERORGROUP is 28 bytes");
#endif
// Checked on every target, since no pointer comes before this field: 4 + 4 + 16 = 24 whatever the
// address size.
static_assert(offsetof(DPSESSIONDESC2, guidApplication) == 24, "address-free head of DPSESSIONDESC2");

// Callbacks ---------------------------------------------------------------------------------
typedef BOOL(CALLBACK* LPDPENUMDPCALLBACKA)(LPGUID lpguidSP, LPSTR lpSPName, DWORD dwMajorVersion,
                                            DWORD dwMinorVersion, LPVOID lpContext);
// At the end of the wait DirectPlay calls this with DPESC_TIMEDOUT and no session, so check
// dwFlags before reading lpThisSD. Returning TRUE then goes on searching for the time in
// lpdwTimeOut; FALSE ends it.
typedef BOOL(CALLBACK* LPDPENUMSESSIONSCALLBACK2)(LPCDPSESSIONDESC2 lpThisSD, LPDWORD lpdwTimeOut, DWORD dwFlags,
                                                  LPVOID lpContext);
typedef BOOL(CALLBACK* LPDPENUMPLAYERSCALLBACK2)(DPID dpId, DWORD dwPlayerType, LPCDPNAME lpName, DWORD dwFlags,
                                                 LPVOID lpContext);

// Interfaces ----------------------------------------------------------------------------------
// The object DirectPlayCreate returns; the system only asks it for IDirectPlay3A.
struct IDirectPlay : IUnknown {
 protected:
  // Protected and non-virtual: code holding an interface pointer can't delete through it and has
  // to call Release, while an implementing class can still be destroyed.
  ~IDirectPlay() = default;
};
typedef IDirectPlay* LPDIRECTPLAY;

// The usual order is EnumSessions to find a session, Open to join or create one, CreatePlayer to
// get an id, then Send and Receive with that id, and Close at the end.
struct IDirectPlay3A : IUnknown {
  STDMETHOD(Close)() PURE;
  // The new id is returned through lpidPlayer. hEvent, if given, is signalled when a message for
  // this player arrives, which saves polling.
  STDMETHOD(CreatePlayer)(LPDPID lpidPlayer, LPDPNAME lpPlayerName, HANDLE hEvent, LPVOID lpData, DWORD dwDataSize,
                          DWORD dwFlags) PURE;
  STDMETHOD(DestroyPlayer)(DPID idPlayer) PURE;
  STDMETHOD(EnumPlayers)(LPGUID lpguidInstance, LPDPENUMPLAYERSCALLBACK2 lpEnumPlayersCallback2, LPVOID lpContext,
                         DWORD dwFlags) PURE;
  STDMETHOD(EnumSessions)(LPDPSESSIONDESC2 lpsd, DWORD dwTimeout, LPDPENUMSESSIONSCALLBACK2 lpEnumSessionsCallback2,
                          LPVOID lpContext, DWORD dwFlags) PURE;
  // With DPOPEN_JOIN, guidInstance must name a session that was found; with DPOPEN_CREATE the
  // record describes the new one.
  STDMETHOD(Open)(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) PURE;
  // lpdwDataSize goes in as the buffer's capacity and comes back as the message size. On
  // DPERR_BUFFERTOOSMALL the message stays queued, so enlarge the buffer and call again;
  // DPERR_NOMESSAGES ends a draining loop.
  STDMETHOD(Receive)(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData, LPDWORD lpdwDataSize) PURE;
  // Without DPSEND_GUARANTEED a message may be lost, so use that flag for anything that isn't
  // repeated.
  STDMETHOD(Send)(DPID idFrom, DPID idTo, DWORD dwFlags, LPVOID lpData, DWORD dwDataSize) PURE;

 protected:
  ~IDirectPlay3A() = default;
};
typedef IDirectPlay3A* LPDIRECTPLAY3A;

// Entry points -----------------------------------------------------------------------------------
VELMOR_API HRESULT WINAPI DirectPlayEnumerateA(LPDPENUMDPCALLBACKA lpEnumCallback, LPVOID lpContext);
// lpGUID selects the provider, such as DPSPGUID_TCPIP. After QueryInterface for IDirectPlay3A the
// caller holds two references and must release both.
VELMOR_API HRESULT WINAPI DirectPlayCreate(LPGUID lpGUID, LPDIRECTPLAY* lplpDP, IUnknown* pUnk);
