// DPLIB: the one DirectPlay session layer of the program. It lists the
// service providers, hosts and joins sessions, keeps the player list, sends,
// and drains everything DirectPlay receives into a 256-slot message store
// on its own thread, from construction to destruction.
#pragma once

#include <cstdint>

#include "dplay.h"
#include "net/dplib_warning.h"
#include "windows.h"

// The game's own application GUID: sessions are hosted and found under it.
inline constexpr GUID kVelmorApplicationGuid = {0x7c3e52a1, 0x4b90, 0x11d1, {0x8f, 0x2d, 0x00, 0x60, 0x97, 0x5e, 0x21, 0xb4}};

inline constexpr int32_t kDPLibNameChars = 256;
inline constexpr int32_t kDPLibMessageBytes = 512;
inline constexpr int32_t kDPLibMessageSlots = 256;
// The largest message the message thread can take out of DirectPlay's queue
// to drop it (the platform's largest message).
inline constexpr int32_t kDPLibDiscardBytes = 8192;

class DPLIB {
 public:
  struct ProviderEntry {
    GUID guid;
    char name[kDPLibNameChars];
  };
  struct SessionEntry {
    DPSESSIONDESC2 description;
    char name[kDPLibNameChars];
    char password[kDPLibNameChars];
  };
  struct PlayerEntry {
    DPID id;
    char shortName[kDPLibNameChars];
    char longName[kDPLibNameChars];
  };
  struct MessageSlot {
    uint8_t inUse;
    DPID sender;
    DPID addressee;
    int32_t size;
    uint8_t data[kDPLibMessageBytes];
  };

  explicit DPLIB(const GUID& applicationGuid);
  ~DPLIB();
  DPLIB(const DPLIB&) = delete;
  DPLIB& operator=(const DPLIB&) = delete;

  // A name is stored whole or not at all: a missing name, or one of `limit`
  // characters or more, is stored as an empty string.
  static bool CopyName(char* destination, const char* source, int32_t limit = kDPLibNameChars);

  int32_t GetProviderCount() const;
  const char* GetProviderName(int32_t index) const;
  bool CreateDirectPlay(int32_t providerIndex);
  void ReleaseDirectPlay();
  // Takes over a reference to an IDirectPlay3A object as the one in use (the
  // last step of CreateDirectPlay; tests hand in fakes here).
  void AdoptDirectPlay(IDirectPlay3A* directPlay);

  int32_t EnumerateSessions();
  int32_t GetSessionCount() const;
  const char* GetSessionName(int32_t index) const;
  bool CreateSession(int32_t maxPlayers, const char* sessionName);
  bool JoinSession(int32_t sessionIndex);

  int32_t EnumeratePlayers();
  DPID AddPlayer(const char* shortName, const char* longName);
  int32_t GetPlayerCount();
  DPID GetPlayerId(int32_t index);

  bool Send(DPID sender, DPID addressee, const void* data, int32_t size, bool guaranteed);
  int32_t CountMessages(DPID addressee);
  bool FetchMessage(DPID addressee, DPID* sender, void* buffer, int32_t* size);
  void SetNotifyEvent(HANDLE event);

  // Called by the message thread; public so that the store can be tested.
  void StoreMessage(const void* data, int32_t size, DPID sender, DPID addressee);
  int32_t WriteIndex() const { return itsWriteIndex; }
  const MessageSlot& Slot(int32_t index) const { return itsMessages[index & (kDPLibMessageSlots - 1)]; }
  bool HasMessageThread() const { return itsThread != nullptr; }
  // What shows the warning box (tests hold a box open with their own).
  void SetWarningPresenter(DPLIBWarning::Presenter presenter) { itsWarning.SetPresenter(presenter); }
  bool WarningOpen() const { return itsWarning.IsOpen(); }

 private:
  static BOOL CALLBACK ProviderCallback(LPGUID guid, LPSTR name, DWORD major, DWORD minor, LPVOID context);
  static BOOL CALLBACK SessionCallback(LPCDPSESSIONDESC2 description, LPDWORD timeOut, DWORD flags, LPVOID context);
  static BOOL CALLBACK RemotePlayerCallback(DPID id, DWORD type, LPCDPNAME name, DWORD flags, LPVOID context);
  static BOOL CALLBACK LocalPlayerCallback(DPID id, DWORD type, LPCDPNAME name, DWORD flags, LPVOID context);
  static DWORD WINAPI MessageThreadFunc(LPVOID object);

  void CompactMessages();
  void StartMessageThread();
  void StopMessageThread();
  bool AcceptSender(DPID sender, int32_t* examined, int32_t* remoteCount);
  void DrainDirectPlay();
  IDirectPlay3A* AcquireDirectPlay();
  bool DiscardMessage(DWORD size);

  int32_t itsProviderCount;
  int32_t itsSessionCount;
  int32_t itsLocalPlayers;
  int32_t itsRemotePlayers;
  int32_t itsWriteIndex;
  ProviderEntry itsProviders[16];
  SessionEntry itsSessions[16];
  PlayerEntry itsPlayers[32];
  MessageSlot itsMessages[kDPLibMessageSlots];
  HANDLE itsDriverDataMutex;
  HANDLE itsGameDataMutex;
  HANDLE itsPlayerDataMutex;
  HANDLE itsBuffersMutex;
  HANDLE itsSendReceiveMutex;
  DWORD itsThreadId;
  HANDLE itsThread;
  HANDLE itsMessageReady;
  HANDLE itsNotifyEvent;
  uint8_t itsTerminate;
  HANDLE itsTerminateMutex;
  IDirectPlay* itsDirectPlayTemp;
  IDirectPlay3A* itsDirectPlay;
  GUID itsApplicationGuid;
  DPLIBWarning itsWarning;
};
