// DPLIB: the session layer over the one DirectPlay object of the program.
#include "net/dplib.h"

#include <cstdio>
#include <cstring>

#include "winuser.h"

namespace {

// Scoped lock over one of the named mutexes: the constructor waits without time limit and the
// destructor releases, so an early return or continue cannot leave the mutex held. Copying is
// deleted because a second copy would release the mutex twice. A Win32 mutex may be taken again by
// the thread that owns it, but other threads wait until the last matching release.
class Hold {
 public:
  explicit Hold(HANDLE mutex) : itsMutex(mutex) { WaitForSingleObject(itsMutex, INFINITE); }
  ~Hold() { ReleaseMutex(itsMutex); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  HANDLE itsMutex;
};

// Clears the handle through the reference, so a second call does nothing.
void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

// Copies a name whole or not at all. A source that does not fit with its terminator gives an empty
// string, not a cut one: with a limit of 32, 31 characters are copied and 32 leave "". A null
// source also gives "". False is returned only for a null destination; a limit of 0 or less writes
// nothing and returns true.
bool DPLIB::CopyName(char* destination, const char* source, int32_t limit) {
  if (destination == nullptr) return false;
  if (source == nullptr || limit <= 0) {
    if (limit > 0) destination[0] = '\0';
    return true;
  }
  // The scan stops at limit, so a source without a terminator in that range is not read further; a
  // result equal to limit means too long.
  const size_t length = strnlen(source, static_cast<size_t>(limit));
  if (length >= static_cast<size_t>(limit)) {
    destination[0] = '\0';
    return true;
  }
  // The extra byte is the terminator.
  std::memcpy(destination, source, length + 1);
  return true;
}

// Builds the mutexes, then the empty tables, then the provider list, and starts the thread last,
// because the thread uses the mutexes and fields as soon as it wakes.
DPLIB::DPLIB(const GUID& applicationGuid) {
  itsDriverDataMutex = CreateMutexA(nullptr, FALSE, "DPLIB: Driver Data");
  itsGameDataMutex = CreateMutexA(nullptr, FALSE, "DPLIB: Game Data");
  itsPlayerDataMutex = CreateMutexA(nullptr, FALSE, "DPLIB: Player Data");
  itsBuffersMutex = CreateMutexA(nullptr, FALSE, "DPLIB: Buffers");
  itsSendReceiveMutex = CreateMutexA(nullptr, FALSE, "DPLIB: DirectPlay Send/Receive");
  itsTerminateMutex = CreateMutexA(nullptr, FALSE, "DPLIB: Terminate RXThread Flag");

  itsProviderCount = 0;
  itsSessionCount = 0;
  itsLocalPlayers = 0;
  itsRemotePlayers = 0;
  itsWriteIndex = 0;
  // ProviderCallback leaves an entry's guid untouched when it is given none, so the tables must be
  // zeroed before the enumeration.
  std::memset(itsProviders, 0, sizeof(itsProviders));
  std::memset(itsSessions, 0, sizeof(itsSessions));
  std::memset(itsPlayers, 0, sizeof(itsPlayers));
  itsThreadId = 0;
  itsThread = nullptr;
  itsMessageReady = nullptr;
  itsNotifyEvent = nullptr;
  itsTerminate = 0;
  itsDirectPlayTemp = nullptr;
  itsDirectPlay = nullptr;
  itsApplicationGuid = applicationGuid;
  for (MessageSlot& slot : itsMessages) slot.inUse = 0;

  // The callback runs inside this call and fills itsProviders through the context pointer. Nothing
  // else fills the list, so provider indices stay the same for the life of the object.
  DirectPlayEnumerateA(&DPLIB::ProviderCallback, this);
  itsNotifyEvent = nullptr;
  StartMessageThread();
}

// The order matters: DirectPlay goes first, so that a drain still running finds a null pointer and
// returns; the thread is then joined, and only after that are the mutexes it locks closed.
DPLIB::~DPLIB() {
  ReleaseDirectPlay();
  {
    Hold hold(itsBuffersMutex);
    for (MessageSlot& slot : itsMessages) slot.inUse = 0;
  }
  itsProviderCount = 0;
  itsSessionCount = 0;
  {
    Hold hold(itsPlayerDataMutex);
    itsLocalPlayers = 0;
    itsRemotePlayers = 0;
  }
  StopMessageThread();
  CloseIfOpen(itsTerminateMutex);
  CloseIfOpen(itsSendReceiveMutex);
  CloseIfOpen(itsBuffersMutex);
  CloseIfOpen(itsPlayerDataMutex);
  CloseIfOpen(itsGameDataMutex);
  CloseIfOpen(itsDriverDataMutex);
}

// Appends one provider. Returning FALSE ends the enumeration, which happens as soon as the
// sixteenth entry is filled.
BOOL CALLBACK DPLIB::ProviderCallback(LPGUID guid, LPSTR name, DWORD, DWORD, LPVOID context) {
  DPLIB* self = static_cast<DPLIB*>(context);
  if (self->itsProviderCount >= 16) return FALSE;
  ProviderEntry& entry = self->itsProviders[self->itsProviderCount];
  if (guid != nullptr) entry.guid = *guid;
  CopyName(entry.name, name);
  self->itsProviderCount += 1;
  return self->itsProviderCount < 16 ? TRUE : FALSE;
}

// Creates the wake-up event and the thread that waits on it. If either fails, both handles end up
// null and StopMessageThread has nothing to do. The event is auto-reset and starts unsignalled, so
// the thread sleeps until the first message or the stop request.
void DPLIB::StartMessageThread() {
  itsMessageReady = CreateEventA(nullptr, FALSE, FALSE, "DPLIB: Message Ready Event");
  if (itsMessageReady == nullptr) return;
  itsThread = CreateThread(nullptr, 0, &DPLIB::MessageThreadFunc, this, 0, &itsThreadId);
  if (itsThread == nullptr) {
    CloseIfOpen(itsMessageReady);
    itsThreadId = 0;
    return;
  }
  SetThreadPriority(itsThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void DPLIB::StopMessageThread() {
  if (itsThread == nullptr) return;
  {
    Hold hold(itsTerminateMutex);
    // The flag must be set before the event. Signalled the other way round, the thread could wake,
    // see 0, and go back to waiting while the join below waits for it forever.
    itsTerminate = 1;
  }
  SetEvent(itsMessageReady);
  WaitForSingleObject(itsThread, INFINITE);
  CloseIfOpen(itsThread);
  CloseIfOpen(itsMessageReady);
  itsThreadId = 0;
}

int32_t DPLIB::GetProviderCount() const { return itsProviderCount; }

const char* DPLIB::GetProviderName(int32_t index) const {
  if (index < 0 || index >= itsProviderCount) return nullptr;
  return itsProviders[index].name;
}

// Opens the provider at an index from the provider list. The previous object is released first, so
// after any failure, a bad index included, no provider is open.
bool DPLIB::CreateDirectPlay(int32_t providerIndex) {
  ReleaseDirectPlay();
  if (providerIndex < 0 || providerIndex >= itsProviderCount) return false;
  itsDirectPlayTemp = nullptr;
  if (FAILED(DirectPlayCreate(&itsProviders[providerIndex].guid, &itsDirectPlayTemp, nullptr)) ||
      itsDirectPlayTemp == nullptr) {
    itsDirectPlayTemp = nullptr;
    return false;
  }
  IDirectPlay3A* directPlay = nullptr;
  // The session calls need the IDirectPlay3A interface. The query yields a reference of its own,
  // so the first interface can be released on both paths.
  if (FAILED(itsDirectPlayTemp->QueryInterface(IID_IDirectPlay3A, reinterpret_cast<LPVOID*>(&directPlay))) ||
      directPlay == nullptr) {
    itsDirectPlayTemp->Release();
    itsDirectPlayTemp = nullptr;
    return false;
  }
  AdoptDirectPlay(directPlay);
  itsDirectPlayTemp->Release();
  itsDirectPlayTemp = nullptr;
  return true;
}

// Takes over the caller's reference. The pointer is swapped under the send/receive lock, while the
// old object is released after it, so other threads do not wait for that release.
void DPLIB::AdoptDirectPlay(IDirectPlay3A* directPlay) {
  IDirectPlay3A* old;
  {
    Hold hold(itsSendReceiveMutex);
    old = itsDirectPlay;
    itsDirectPlay = directPlay;
  }
  if (old != nullptr) old->Release();
}

// Calls outside the send/receive lock hold their own reference, so that a
// ReleaseDirectPlay on another thread (the resend thread's peer lookup runs
// while the module closes the provider) never frees the object under them.
IDirectPlay3A* DPLIB::AcquireDirectPlay() {
  Hold hold(itsSendReceiveMutex);
  if (itsDirectPlay != nullptr) itsDirectPlay->AddRef();
  return itsDirectPlay;
}

// Releases under the lock, so no Send or Receive of this class is in progress at that moment;
// later ones find null and do nothing.
void DPLIB::ReleaseDirectPlay() {
  Hold hold(itsSendReceiveMutex);
  if (itsDirectPlay != nullptr) itsDirectPlay->Release();
  itsDirectPlay = nullptr;
}

// Rebuilds the session table and returns its size, or -1 without a provider or on failure; 0 means
// the search worked and found nothing. Session indices and name pointers handed out earlier refer
// to the old contents afterwards.
int32_t DPLIB::EnumerateSessions() {
  IDirectPlay3A* directPlay = AcquireDirectPlay();
  if (directPlay == nullptr) return -1;
  DPSESSIONDESC2 description;
  std::memset(&description, 0, sizeof(description));
  description.dwSize = sizeof(DPSESSIONDESC2);
  description.dwFlags = 1;
  description.guidApplication = itsApplicationGuid;
  itsSessionCount = 0;
  HRESULT result = directPlay->EnumSessions(&description, 0, &DPLIB::SessionCallback, this,
                                            DPENUMSESSIONS_AVAILABLE);
  directPlay->Release();
  if (FAILED(result)) return -1;
  return itsSessionCount;
}

BOOL CALLBACK DPLIB::SessionCallback(LPCDPSESSIONDESC2 description, LPDWORD, DWORD, LPVOID context) {
  DPLIB* self = static_cast<DPLIB*>(context);
  if (description == nullptr) return FALSE;  // the time-out notice
  if (self->itsSessionCount >= 16) return FALSE;
  SessionEntry& entry = self->itsSessions[self->itsSessionCount];
  // The copied description still holds DirectPlay's string pointers, which are good only during
  // the callback. The name and password are therefore copied separately, and JoinSession points to
  // those copies.
  std::memcpy(&entry.description, description, sizeof(DPSESSIONDESC2));
  CopyName(entry.name, description->lpszSessionNameA);
  CopyName(entry.password, description->lpszPasswordA);
  self->itsSessionCount += 1;
  return self->itsSessionCount < 16 ? TRUE : FALSE;
}

int32_t DPLIB::GetSessionCount() const { return itsSessionCount; }

const char* DPLIB::GetSessionName(int32_t index) const {
  if (index < 0 || index >= itsSessionCount) return nullptr;
  return itsSessions[index].name;
}

// Opens a new session as its creator, without a password. The flags let the host role pass to
// another player when the host leaves, and have DirectPlay watch for lost connections.
bool DPLIB::CreateSession(int32_t maxPlayers, const char* sessionName) {
  IDirectPlay3A* directPlay = AcquireDirectPlay();
  if (directPlay == nullptr) return false;
  DPSESSIONDESC2 description;
  std::memset(&description, 0, sizeof(description));
  description.dwSize = sizeof(DPSESSIONDESC2);
  description.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
  description.guidApplication = itsApplicationGuid;
  description.dwMaxPlayers = static_cast<DWORD>(maxPlayers);
  description.dwCurrentPlayers = 0;
  description.lpszSessionNameA = const_cast<LPSTR>(sessionName);
  description.lpszPasswordA = nullptr;
  const bool opened = SUCCEEDED(directPlay->Open(&description, DPOPEN_CREATE));
  directPlay->Release();
  return opened;
}

bool DPLIB::JoinSession(int32_t sessionIndex) {
  if (sessionIndex < 0 || sessionIndex >= itsSessionCount) return false;
  IDirectPlay3A* directPlay = AcquireDirectPlay();
  if (directPlay == nullptr) return false;
  SessionEntry& entry = itsSessions[sessionIndex];
  // Works on a local copy, so the table entry is left as enumerated; its two string pointers are
  // replaced by the entry's own buffers before the call.
  DPSESSIONDESC2 description = entry.description;
  description.lpszSessionNameA = entry.name;
  description.lpszPasswordA = entry.password;
  const bool joined = SUCCEEDED(directPlay->Open(&description, DPOPEN_JOIN));
  directPlay->Release();
  return joined;
}

// Remote players fill the upper half of itsPlayers, from index 16, and local ones the lower half,
// from 0. Both callbacks run inside EnumeratePlayers, which already holds the player lock.
BOOL CALLBACK DPLIB::RemotePlayerCallback(DPID id, DWORD, LPCDPNAME name, DWORD, LPVOID context) {
  DPLIB* self = static_cast<DPLIB*>(context);
  if (self->itsRemotePlayers >= 16) return FALSE;
  PlayerEntry& entry = self->itsPlayers[16 + self->itsRemotePlayers];
  entry.id = id;
  CopyName(entry.shortName, name != nullptr ? name->lpszShortNameA : nullptr);
  CopyName(entry.longName, name != nullptr ? name->lpszLongNameA : nullptr);
  self->itsRemotePlayers += 1;
  return self->itsRemotePlayers < 16 ? TRUE : FALSE;
}

BOOL CALLBACK DPLIB::LocalPlayerCallback(DPID id, DWORD, LPCDPNAME name, DWORD, LPVOID context) {
  DPLIB* self = static_cast<DPLIB*>(context);
  if (self->itsLocalPlayers >= 16) return FALSE;
  PlayerEntry& entry = self->itsPlayers[self->itsLocalPlayers];
  entry.id = id;
  CopyName(entry.shortName, name != nullptr ? name->lpszShortNameA : nullptr);
  CopyName(entry.longName, name != nullptr ? name->lpszLongNameA : nullptr);
  self->itsLocalPlayers += 1;
  return self->itsLocalPlayers < 16 ? TRUE : FALSE;
}

// Rebuilds both halves of the player table under one hold of the lock, so that GetPlayerId and the
// message thread's AcceptSender never see it half filled. Returns local plus remote players, or -1
// when either enumeration fails; the counts may then cover only part of the players.
int32_t DPLIB::EnumeratePlayers() {
  IDirectPlay3A* directPlay = AcquireDirectPlay();
  if (directPlay == nullptr) return -1;
  int32_t count = -1;
  {
    Hold hold(itsPlayerDataMutex);
    GUID none = GUID_NULL_DP;
    itsRemotePlayers = 0;
    if (SUCCEEDED(directPlay->EnumPlayers(&none, &DPLIB::RemotePlayerCallback, this, DPENUMPLAYERS_REMOTE))) {
      itsLocalPlayers = 0;
      if (SUCCEEDED(directPlay->EnumPlayers(&none, &DPLIB::LocalPlayerCallback, this, DPENUMPLAYERS_LOCAL))) {
        count = itsLocalPlayers + itsRemotePlayers;
      }
    }
  }
  directPlay->Release();
  return count;
}

// Creates a local player and refreshes the table so that it appears there. Returns 0 on failure. A
// failed refresh does not change the result, since the player exists by then.
DPID DPLIB::AddPlayer(const char* shortName, const char* longName) {
  IDirectPlay3A* directPlay = AcquireDirectPlay();
  if (directPlay == nullptr) return 0;
  DPNAME name;
  name.dwSize = sizeof(DPNAME);
  name.dwFlags = 0;
  name.lpszShortNameA = const_cast<LPSTR>(shortName);
  name.lpszLongNameA = const_cast<LPSTR>(longName);
  DPID id = 0;
  // Handing over itsMessageReady makes DirectPlay signal it when a message for this player
  // arrives; this is what wakes the message thread.
  const HRESULT result = directPlay->CreatePlayer(&id, &name, itsMessageReady, nullptr, 0, 0);
  directPlay->Release();
  if (FAILED(result)) return 0;
  EnumeratePlayers();
  return id;
}

int32_t DPLIB::GetPlayerCount() {
  Hold hold(itsPlayerDataMutex);
  return itsLocalPlayers + itsRemotePlayers;
}

// Presents the two halves as one list, local players first. With 2 local and 3 remote players,
// index 3 is the second remote one: 16 + (3 - 2) = slot 17. An index out of range gives 0. The
// numbering can change with each EnumeratePlayers.
DPID DPLIB::GetPlayerId(int32_t index) {
  Hold hold(itsPlayerDataMutex);
  if (index < 0 || index >= itsLocalPlayers + itsRemotePlayers) return 0;
  if (index < itsLocalPlayers) return itsPlayers[index].id;
  return itsPlayers[16 + (index - itsLocalPlayers)].id;
}

// Returns true in every case, also when no provider is open or DirectPlay refuses the message, so
// the result says nothing about delivery.
bool DPLIB::Send(DPID sender, DPID addressee, const void* data, int32_t size, bool guaranteed) {
  Hold hold(itsSendReceiveMutex);
  if (itsDirectPlay != nullptr && size >= 0) {
    itsDirectPlay->Send(sender, addressee, guaranteed ? DPSEND_GUARANTEED : 0, const_cast<void*>(data),
                        static_cast<DWORD>(size));
  }
  return true;
}

int32_t DPLIB::CountMessages(DPID addressee) {
  Hold hold(itsBuffersMutex);
  int32_t count = 0;
  for (const MessageSlot& slot : itsMessages) {
    if (slot.inUse != 0 && slot.addressee == addressee) ++count;
  }
  return count;
}

// Hands over the first stored message for the addressee, lowest slot first, and frees its slot. On
// entry *size is the buffer's capacity, on success the message length, which may be 0.
bool DPLIB::FetchMessage(DPID addressee, DPID* sender, void* buffer, int32_t* size) {
  Hold hold(itsBuffersMutex);
  for (MessageSlot& slot : itsMessages) {
    if (slot.inUse == 0 || slot.addressee != addressee) continue;
    // A message that does not fit stays stored and *size is unchanged. With room for 100 bytes and
    // a first message of 300, each call fails until a larger buffer is offered, even if smaller
    // messages follow.
    if (size == nullptr || slot.size > *size) return false;
    if (slot.size > 0) std::memcpy(buffer, slot.data, static_cast<size_t>(slot.size));
    if (sender != nullptr) *sender = slot.sender;
    *size = slot.size;
    slot.inUse = 0;
    return true;
  }
  return false;
}

// Sets the event signalled after each drain; null turns this off. The caller keeps ownership of
// the handle. Because the thread signals under the same lock, it no longer uses the old event once
// this returns.
void DPLIB::SetNotifyEvent(HANDLE event) {
  Hold hold(itsBuffersMutex);
  itsNotifyEvent = event;
}

// Moves the used slots to the front, keeping their order, and leaves itsWriteIndex on the last
// used one. Slots 0, 3 and 5 become 0, 1 and 2, and the index 2; an empty store gives -1, so that
// the next step lands on 0. The caller must hold the buffers lock.
void DPLIB::CompactMessages() {
  int32_t packed = 0;
  for (int32_t i = 0; i < kDPLibMessageSlots; ++i) {
    if (itsMessages[i].inUse == 0) continue;
    if (i != packed) {
      std::memcpy(&itsMessages[packed], &itsMessages[i], sizeof(MessageSlot));
      itsMessages[i].inUse = 0;
    }
    ++packed;
  }
  itsWriteIndex = packed - 1;
}

void DPLIB::StoreMessage(const void* data, int32_t size, DPID sender, DPID addressee) {
  // The store holds at most one DirectPlay receive buffer per slot.
  if (size < 0 || size > kDPLibMessageBytes) return;
  Hold hold(itsBuffersMutex);
  // Slots are written in rising order and compacted only on wrapping to 0. While a slot is free,
  // this keeps lower slots older, which FetchMessage relies on to deliver in order of arrival. The
  // index starts at 0, so the very first message goes to slot 1.
  itsWriteIndex = (itsWriteIndex + 1) % kDPLibMessageSlots;
  if (itsWriteIndex == 0) {
    CompactMessages();
    itsWriteIndex = (itsWriteIndex + 1) % kDPLibMessageSlots;
  }
  MessageSlot& slot = itsMessages[itsWriteIndex];
  slot.inUse = 1;
  slot.sender = sender;
  slot.addressee = addressee;
  slot.size = size;
  if (size > 0) std::memcpy(slot.data, data, static_cast<size_t>(size));
}

// Tells whether a message comes from a known remote player. With an empty remote table any sender
// is accepted; otherwise a player who joined later is refused until EnumeratePlayers runs again.
// The two outputs serve the error text: 3 remote players and no match give examined 3 and
// remoteCount 3.
bool DPLIB::AcceptSender(DPID sender, int32_t* examined, int32_t* remoteCount) {
  Hold hold(itsPlayerDataMutex);
  *remoteCount = itsRemotePlayers;
  *examined = 0;
  if (itsRemotePlayers <= 0) return true;
  for (int32_t i = 0; i < itsRemotePlayers; ++i) {
    *examined = i + 1;
    if (itsPlayers[16 + i].id == sender) return true;
  }
  return false;
}

// A message too large for the store would stay first in DirectPlay's queue
// and stop every later one: it is taken out and dropped.
bool DPLIB::DiscardMessage(DWORD size) {
  uint8_t scratch[kDPLibDiscardBytes];
  if (size > sizeof(scratch)) return false;
  DPID sender = 0;
  DPID addressee = 0;
  DWORD taken = sizeof(scratch);
  HRESULT result;
  {
    Hold hold(itsSendReceiveMutex);
    if (itsDirectPlay == nullptr) return false;
    // The lock was released since the failed Receive, but only the message thread receives, so the
    // first message in the queue is still the oversized one.
    result = itsDirectPlay->Receive(&sender, &addressee, DPRECEIVE_ALL, scratch, &taken);
  }
  if (FAILED(result)) return false;
  char text[120];
  std::snprintf(text, sizeof(text), "DPLIB: dropped a message of %u bytes from %d.\n", static_cast<unsigned>(taken),
                static_cast<int>(sender));
  OutputDebugStringA(text);
  return true;
}

// Empties DirectPlay's queue into the message store. The send/receive lock is taken anew for each
// message and dropped before storing, so senders can get in between and are not held up by the
// store.
void DPLIB::DrainDirectPlay() {
  uint8_t buffer[kDPLibMessageBytes];
  for (;;) {
    DPID sender = 0;
    DPID addressee = 0;
    DWORD size = sizeof(buffer);
    HRESULT result;
    {
      Hold hold(itsSendReceiveMutex);
      if (itsDirectPlay == nullptr) return;
      result = itsDirectPlay->Receive(&sender, &addressee, DPRECEIVE_ALL, buffer, &size);
    }
    if (result != DP_OK && result != DPERR_NOMESSAGES && !itsWarning.Raise() && result != DPERR_BUFFERTOOSMALL) {
      // The box is open, or was just closed: the failure is only noted.
      char text[96];
      std::snprintf(text, sizeof(text), "DPLIB: Error in DPLIB Message Thread Function (0x%08X).\n",
                    static_cast<unsigned>(result));
      OutputDebugStringA(text);
    }
    // On this error size holds the length the message needs. If it cannot be discarded either, the
    // next line ends the drain.
    if (result == DPERR_BUFFERTOOSMALL && DiscardMessage(size)) continue;
    // The normal way out: an empty queue reports DPERR_NOMESSAGES, which is a failure code.
    if (FAILED(result)) return;
    // DirectPlay's own notices are dropped, so players joining or leaving do not update the player
    // table here.
    if (sender == DPID_SYSMSG) continue;
    int32_t examined = 0;
    int32_t remoteCount = 0;
    if (AcceptSender(sender, &examined, &remoteCount)) {
      if (size <= sizeof(buffer)) StoreMessage(buffer, static_cast<int32_t>(size), sender, addressee);
    } else {
      char text[160];
      std::snprintf(text, sizeof(text),
                    "DPLAY RECEIVE THREAD ERROR: Received message from %d.  i (%d) < itsRemotePlayers (%d).\n",
                    static_cast<int>(sender), static_cast<int>(examined), static_cast<int>(remoteCount));
      OutputDebugStringA(text);
    }
  }
}

// The receive thread: sleeps until signalled, ends if asked to, otherwise drains the queue and
// signals the notify event, even when nothing was stored.
DWORD WINAPI DPLIB::MessageThreadFunc(LPVOID object) {
  DPLIB* self = static_cast<DPLIB*>(object);
  for (;;) {
    WaitForSingleObject(self->itsMessageReady, INFINITE);
    // The reset comes before the drain, so a signal lost here does no harm: its message is already
    // queued and is picked up below.
    ResetEvent(self->itsMessageReady);
    {
      Hold hold(self->itsTerminateMutex);
      if (self->itsTerminate != 0) {
        // Cleared so that a thread started afterwards would not end at its first wake-up.
        self->itsTerminate = 0;
        return 0;
      }
    }
    self->DrainDirectPlay();
    Hold hold(self->itsBuffersMutex);
    if (self->itsNotifyEvent != nullptr) SetEvent(self->itsNotifyEvent);
  }
}
