// A scripted IDirectPlay3A for the tests of DPLIB and the transport: it
// records what is sent, delivers what a test queues, and signals the event
// handed to CreatePlayer as DirectPlay would.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <deque>
#include <mutex>
#include <vector>

#include "dplay.h"
#include "mmsystem.h"
#include "windows.h"

// Plays the DirectPlay side in memory. Deliver appends to the incoming queue and signals the event
// saved by CreatePlayer, and the code under test then drains the queue through Receive until it
// gets DPERR_NOMESSAGES. Send goes the other way, into a list that the test reads as a copy. One
// mutex guards both queues, since the test and the message thread use them at once. Result fields
// set by the test make single calls fail.
struct FakeMessage {
  DPID from = 0;
  DPID to = 0;
  std::vector<uint8_t> data;
  DWORD flags = 0;
  DWORD time = 0;  // timeGetTime when sent
};

class FakeDirectPlay final : public IDirectPlay3A {
 public:
  HRESULT WINAPI QueryInterface(REFIID, LPVOID* out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return ++refs; }
  // Only counts and never deletes: the test owns the object and can still read refs after the last
  // release.
  ULONG WINAPI Release() override { return --refs; }
  HRESULT WINAPI Close() override { return DP_OK; }
  HRESULT WINAPI CreatePlayer(LPDPID id, LPDPNAME, HANDLE event, LPVOID, DWORD, DWORD) override {
    std::lock_guard<std::mutex> hold(lock);
    // A scripted failure returns before the event is saved, so a later Deliver queues without
    // signalling.
    if (FAILED(createResult)) return createResult;
    playerEvent = event;
    *id = localIds.empty() ? 0 : localIds.front();
    return DP_OK;
  }
  HRESULT WINAPI DestroyPlayer(DPID) override { return DP_OK; }
  HRESULT WINAPI EnumPlayers(LPGUID, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context, DWORD flags) override {
    std::vector<DPID> ids;
    std::vector<std::string> names;
    {
      // The lists are copied under the lock and the callbacks run without it, so a callback may
      // call the fake again without deadlock.
      std::lock_guard<std::mutex> hold(lock);
      const bool remote = (flags & DPENUMPLAYERS_REMOTE) != 0;
      HRESULT result = remote ? enumRemoteResult : enumLocalResult;
      if (FAILED(result)) return result;
      ids = remote ? remoteIds : localIds;
      names = remote ? remoteNames : std::vector<std::string>(ids.size(), "local");
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      DPNAME name{};
      name.dwSize = sizeof(name);
      // Ids beyond the end of the name list get a null name: 20, 21, 22 with only "peer" gives
      // "peer", null, null. The pointers last only for the callback.
      name.lpszShortNameA = i < names.size() ? names[i].data() : nullptr;
      name.lpszLongNameA = name.lpszShortNameA;
      if (!callback(ids[i], DPPLAYERTYPE_PLAYER, &name, 0, context)) break;
    }
    return DP_OK;
  }
  HRESULT WINAPI EnumSessions(LPDPSESSIONDESC2, DWORD, LPDPENUMSESSIONSCALLBACK2, LPVOID, DWORD) override {
    return DP_OK;
  }
  HRESULT WINAPI Open(LPDPSESSIONDESC2, DWORD) override { return DP_OK; }
  HRESULT WINAPI Receive(LPDPID from, LPDPID to, DWORD, LPVOID data, LPDWORD size) override {
    std::lock_guard<std::mutex> hold(lock);
    if (FAILED(receiveResult)) {
      HRESULT r = receiveResult;
      // Clears itself, so one setting fails one Receive; the queue is untouched and the next call
      // returns the waiting message.
      receiveResult = DP_OK;
      return r;
    }
    if (incoming.empty()) return DPERR_NOMESSAGES;
    FakeMessage& m = incoming.front();
    // A 600-byte message against a 512-byte buffer reports 600 and stays at the front, so the
    // caller must retry with more room to get past it.
    if (*size < m.data.size()) {
      *size = static_cast<DWORD>(m.data.size());
      return DPERR_BUFFERTOOSMALL;
    }
    if (!m.data.empty()) std::memcpy(data, m.data.data(), m.data.size());
    *size = static_cast<DWORD>(m.data.size());
    *from = m.from;
    *to = m.to;
    incoming.pop_front();
    return DP_OK;
  }
  HRESULT WINAPI Send(DPID from, DPID to, DWORD flags, LPVOID data, DWORD size) override {
    std::lock_guard<std::mutex> hold(lock);
    FakeMessage m;
    m.from = from;
    m.to = to;
    m.flags = flags;
    m.time = timeGetTime();
    m.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    sent.push_back(std::move(m));
    return DP_OK;
  }

  // Queues a message and signals the player's event.
  void Deliver(DPID from, DPID to, const void* data, size_t size) {
    HANDLE event;
    {
      std::lock_guard<std::mutex> hold(lock);
      FakeMessage m;
      m.from = from;
      m.to = to;
      m.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      incoming.push_back(std::move(m));
      event = playerEvent;
    }
    // Signalled after the message is queued, so the woken thread finds it, and outside the lock,
    // so that thread need not wait for it.
    if (event != nullptr) SetEvent(event);
  }
  std::vector<FakeMessage> Sent() {
    std::lock_guard<std::mutex> hold(lock);
    return sent;
  }
  size_t Pending() {
    std::lock_guard<std::mutex> hold(lock);
    return incoming.size();
  }

  std::mutex lock;
  std::atomic<ULONG> refs{1};  // DPLIB takes and drops references from several threads
  std::vector<DPID> localIds{10};
  std::vector<DPID> remoteIds{20};
  std::vector<std::string> remoteNames{"peer"};
  // The create and enumeration results stay in force until the test changes them, unlike
  // receiveResult.
  HRESULT createResult = DP_OK;
  HRESULT enumRemoteResult = DP_OK;
  HRESULT enumLocalResult = DP_OK;
  HRESULT receiveResult = DP_OK;
  HANDLE playerEvent = nullptr;
  std::deque<FakeMessage> incoming;
  std::vector<FakeMessage> sent;
};

// Waits (bounded, on real time) until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition, int realMs = 5000) {
  for (int i = 0; i < realMs; ++i) {
    if (condition()) return true;
    usleep(1000);
  }
  // One last check after the final sleep, which also gives a zero limit a single try.
  return condition();
}
