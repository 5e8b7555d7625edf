// netpeer host|join: a two-player match through the service table. Each copy
// streams `count` payloads of random lengths 0..256 to the other while
// checking every payload that arrives from it: once, in order, intact. It
// keeps serving its connection after that until standard input closes, so
// that the other copy gets everything too. Prints "RECEIVED <n>" when all
// payloads arrived; exit code 0 when everything matched.
#include <cstring>
#include <random>

#include "peer_common.h"
#include "peer_modes.h"
#include "windows.h"

namespace {

struct Payload {
  int32_t length = 0;
  uint8_t bytes[256] = {};
};

// The stream one side sends: the other side regenerates it to check.
class PayloadStream {
 public:
  PayloadStream(uint32_t seed, int direction) : itsRandom(seed * 2654435761u + static_cast<uint32_t>(direction)) {}
  Payload Next() {
    Payload p;
    p.length = static_cast<int32_t>(itsRandom() % 257);
    for (int32_t i = 0; i < p.length; ++i) p.bytes[i] = static_cast<uint8_t>(itsRandom());
    return p;
  }

 private:
  std::mt19937 itsRandom;
};

}  // namespace

int RunStream(bool host, long count, uint32_t seed, const char* sessionName, int32_t maxPlayers) {
  NetServiceTable net = OpenServices();
  if (OpenMatch(net, host, sessionName, maxPlayers, host ? "host" : "guest", host ? "Hosting player" : "Joining player") ==
      0) {
    return 2;
  }
  Say("READY");

  PayloadStream outgoing(seed, host ? 0 : 1);
  PayloadStream expected(seed, host ? 1 : 0);
  Payload next = outgoing.Next();
  long sent = 0;
  long received = 0;
  bool reported = false;
  for (;;) {
    bool idle = true;
    if (sent < count) {
      if (net.SendPacket(next.bytes, next.length)) {
        ++sent;
        next = outgoing.Next();
        idle = false;
      }
    }
    while (net.PacketReady() != 0) {
      uint8_t buffer[256];
      int32_t length = -1;
      net.ReceivePacket(buffer, &length);
      if (received >= count) return Fail("a payload beyond the stream");
      Payload want = expected.Next();
      if (length != want.length || std::memcmp(buffer, want.bytes, static_cast<size_t>(length)) != 0) {
        Say("MISMATCH at payload %ld: length %d, expected %d", received, length, want.length);
        return 3;
      }
      ++received;
      idle = false;
    }
    if (received == count && !reported) {
      Say("RECEIVED %ld", received);
      reported = true;
    }
    if (idle || (sent & 255) == 0) {
      if (StdinClosed()) {
        if (!reported || sent < count) return Fail("stopped before the stream was complete");
        break;
      }
    }
    if (idle) Sleep(1);
  }
  net.CloseProvider();
  Say("DONE");
  return 0;
}
