// Pieces shared by the modes of netpeer.
#include "peer_common.h"

#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mmsystem.h"
#include "net/dpwrap.h"
#include "net/net_services.h"
#include "windows.h"

bool StdinClosed() {
  pollfd p{0, POLLIN, 0};
  // A zero timeout makes this a mere look: an open but silent input gives 0, and a failed poll
  // also counts as still open.
  if (poll(&p, 1, 0) <= 0) return false;
  char buffer[64];
  // Waiting input is read and thrown away, up to 64 bytes a call, so a close behind unread bytes
  // shows only on a later call.
  return read(0, buffer, sizeof(buffer)) <= 0;
}

int Fail(const char* what) {
  Say("FAILED %s", what);
  return 2;
}

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  // Output to a pipe or file is block buffered; unflushed, a line like READY could stay unseen
  // while this copy runs on.
  std::fflush(stdout);
}

NetServiceTable OpenServices() {
  NetServiceTable net;
  std::memset(&net, 0, sizeof(net));
  FillNetServiceTable(&net);
  DPWrapReset();
  return net;
}

int32_t TcpIpProvider(const NetServiceTable& net) {
  for (int32_t i = 0; i < net.GetProviderCount(); ++i) {
    if (std::strcmp(net.GetProviderName(i), "TCP/IP") == 0) return i;
  }
  return -1;
}

int32_t FindSession(const NetServiceTable& net, const char* name) {
  // No sleep between attempts: the total wait is however long 40 enumerations take.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int32_t found = net.EnumerateSessions();
    for (int32_t i = 0; i < found; ++i) {
      if (std::strcmp(net.GetSessionName(i), name) == 0) return i;
    }
  }
  return -1;
}

DPID OpenMatch(const NetServiceTable& net, bool host, const char* sessionName, int32_t maxPlayers,
               const char* shortName, const char* longName) {
  auto failed = [](const char* what) {
    // Fail's exit code is dropped here; 0 tells the caller to choose its own, as RunEcho does with
    // 2.
    Fail(what);
    return DPID{0};
  };
  const int32_t provider = TcpIpProvider(net);
  if (provider < 0 || !net.OpenProvider(provider)) return failed("open provider");
  if (host) {
    if (!net.CreateSession(maxPlayers, sessionName)) return failed("create session");
  } else {
    const int32_t chosen = FindSession(net, sessionName);
    if (chosen < 0 || !net.JoinSession(chosen)) return failed("join session");
  }
  const DPID me = net.CreatePlayer(shortName, longName);
  if (me == 0) return failed("create player");
  net.SetLocalPlayer(me);
  const DWORD waitStart = timeGetTime();
  while (net.EnumeratePlayers() < 2) {
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x100 gives 512 ms.
    if (timeGetTime() - waitStart > 120000 || StdinClosed()) return failed("no other player");
    Sleep(50);
  }
  return me;
}
