// A DirectPlay "TCP/IP" session hosted on loopback for the network fuzz
// targets: the platform's own host with one local player, and the raw
// connections and datagrams a hostile copy would send it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "dplay.h"
#include "fuzz_support.h"
#include "windows.h"

namespace fuzz {

inline constexpr GUID kFuzzApplication = {0x5eed5eed, 0x0f22, 0x4a11, {0x80, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}};
// How long the host may take to answer before the run counts it as hung
// (real milliseconds; the fuzzer's own time-out is longer).
inline constexpr int kHostAnswerMs = 5000;

// A port free on 127.0.0.1 for both TCP and UDP at the moment of asking.
inline uint16_t FreeLoopbackPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      close(tcp);
      continue;
    }
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const bool both = bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(udp);
    close(tcp);
    if (both) return ntohs(addr.sin_port);
  }
  return 0;
}

// poll on one descriptor, again after a signal until the time is up:
// libFuzzer's own timer interrupts waits now and then. 1 ready, 0 timed out.
inline int PollOne(int fd, short events, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready >= 0) return ready;
    FUZZ_CHECK(errno == EINTR);
  }
}

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

inline IDirectPlay3A* CreateTcpIp() {
  GUID provider = DPSPGUID_TCPIP;
  LPDIRECTPLAY dp = nullptr;
  FUZZ_CHECK(SUCCEEDED(DirectPlayCreate(&provider, &dp, nullptr)));
  IDirectPlay3A* dp3 = nullptr;
  FUZZ_CHECK(SUCCEEDED(dp->QueryInterface(IID_IDirectPlay3A, reinterpret_cast<LPVOID*>(&dp3))));
  dp->Release();
  return dp3;
}

// The host, for the whole run.
class HostedSession {
 public:
  HostedSession() {
    port = FreeLoopbackPort();
    FUZZ_CHECK(port != 0);
    setenv("VELMOR_DPLAY_PORT", std::to_string(port).c_str(), 1);
    setenv("VELMOR_DPLAY_HOSTS", "127.0.0.1", 1);
    host = CreateTcpIp();
    DPSESSIONDESC2 sd{};
    sd.dwSize = sizeof sd;
    sd.guidApplication = kFuzzApplication;
    sd.dwMaxPlayers = 16;
    sd.lpszSessionNameA = const_cast<char*>("fuzz");
    FUZZ_CHECK(host->Open(&sd, DPOPEN_CREATE) == DP_OK);
    event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DPNAME name{};
    name.dwSize = sizeof name;
    name.lpszShortNameA = const_cast<char*>("host");
    name.lpszLongNameA = const_cast<char*>("host");
    FUZZ_CHECK(host->CreatePlayer(&player, &name, event, nullptr, 0, 0) == DP_OK);
    instance = FindInstance();
  }

  // Takes every message waiting for the host's player; each is whole and
  // within the provider's limits.
  void Drain() {
    for (;;) {
      static uint8_t buffer[65536];
      DWORD size = sizeof buffer;
      DPID from = 0, to = 0;
      const HRESULT result = host->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size);
      if (result == DPERR_NOMESSAGES) return;
      FUZZ_CHECK(result == DP_OK);
      FUZZ_CHECK(to == player);
      if (from != DPID_SYSMSG) FUZZ_CHECK(size <= 8192);
    }
  }

  IDirectPlay3A* host = nullptr;
  DPID player = 0;
  HANDLE event = nullptr;
  uint16_t port = 0;
  GUID instance{};

 private:
  static BOOL CALLBACK OnSession(LPCDPSESSIONDESC2 sd, LPDWORD, DWORD, LPVOID context) {
    if (sd != nullptr) *static_cast<GUID*>(context) = sd->guidInstance;
    return FALSE;
  }
  // The instance a guest joins, as a guest finds it.
  static GUID FindInstance() {
    IDirectPlay3A* guest = CreateTcpIp();
    DPSESSIONDESC2 sd{};
    sd.dwSize = sizeof sd;
    sd.guidApplication = kFuzzApplication;
    GUID found{};
    FUZZ_CHECK(guest->EnumSessions(&sd, 2000, &OnSession, &found, DPENUMSESSIONS_AVAILABLE) == DP_OK);
    guest->Release();
    FUZZ_CHECK(found.Data1 != 0 || found.Data2 != 0);
    return found;
  }
};

}  // namespace fuzz
