// netpeer soak host|join <seconds> <seed>: one side of the network soak. For
// the given time it sends payloads as fast as the transport takes them, each
// numbered, stamped with the moment it was sent and sealed with a hash of
// its own, then a last payload that says how many there were. It checks
// everything that arrives from the other side against those, and prints
//   REPORT sent=<n> received=<n> lost=<n> duplicated=<n> corrupted=<n>
//          worst_delay_ms=<x> mean_delay_ms=<x> longest_gap_ms=<x>
// once the other side's last payload is in (the delays are measured between
// the two processes on the machine's monotonic clock). It goes on serving
// the connection until standard input closes.
#include <chrono>
#include <cstring>
#include <random>

#include "peer_common.h"
#include "peer_modes.h"
#include "windows.h"

namespace {

constexpr uint32_t kLastPayload = 0xFFFFFFFFu;
constexpr int32_t kSealBytes = 4;
constexpr int32_t kHeadBytes = 12;  // number, then the moment of sending

uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// FNV-1a: a seal the transport's own checksum knows nothing of.
uint32_t Seal(const uint8_t* bytes, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

struct Payload {
  uint8_t bytes[256];
  int32_t length;
};

Payload Make(uint32_t number, uint64_t stamp, int32_t length, std::mt19937& random) {
  Payload p;
  p.length = length;
  std::memcpy(p.bytes, &number, 4);
  std::memcpy(p.bytes + 4, &stamp, 8);
  for (int32_t i = kHeadBytes; i < length - kSealBytes; ++i) p.bytes[i] = static_cast<uint8_t>(random());
  const uint32_t seal = Seal(p.bytes, length - kSealBytes);
  std::memcpy(p.bytes + length - kSealBytes, &seal, 4);
  return p;
}

void Stamp(Payload* p) {
  const uint64_t now = NowNs();
  std::memcpy(p->bytes + 4, &now, 8);
  const uint32_t seal = Seal(p->bytes, p->length - kSealBytes);
  std::memcpy(p->bytes + p->length - kSealBytes, &seal, 4);
}

struct Tally {
  uint32_t expected = 0;
  long received = 0;
  long lost = 0;
  long duplicated = 0;
  long corrupted = 0;
  double worstDelayMs = 0;
  double delaySumMs = 0;
  double longestGapMs = 0;
  uint64_t lastArrivalNs = 0;
  bool peerDone = false;
  uint32_t peerSent = 0;

  void Take(const uint8_t* bytes, int32_t length) {
    uint32_t seal = 0;
    if (length < kHeadBytes + kSealBytes) {
      ++corrupted;
      return;
    }
    std::memcpy(&seal, bytes + length - kSealBytes, 4);
    if (seal != Seal(bytes, length - kSealBytes)) {
      ++corrupted;
      return;
    }
    uint32_t number = 0;
    uint64_t stamp = 0;
    std::memcpy(&number, bytes, 4);
    std::memcpy(&stamp, bytes + 4, 8);
    const uint64_t now = NowNs();
    if (number == kLastPayload) {
      peerDone = true;
      peerSent = static_cast<uint32_t>(stamp);
      if (peerSent > expected) lost += peerSent - expected;
      return;
    }
    if (number < expected) {
      ++duplicated;
      return;
    }
    lost += number - expected;  // a gap: the transport delivers in order, so those never come
    expected = number + 1;
    ++received;
    const double delay = static_cast<double>(now - stamp) / 1e6;
    delaySumMs += delay;
    if (delay > worstDelayMs) worstDelayMs = delay;
    if (lastArrivalNs != 0 && static_cast<double>(now - lastArrivalNs) / 1e6 > longestGapMs) {
      longestGapMs = static_cast<double>(now - lastArrivalNs) / 1e6;
    }
    lastArrivalNs = now;
  }
};

}  // namespace

int RunSoak(bool host, long seconds, uint32_t seed) {
  NetServiceTable net = OpenServices();
  if (OpenMatch(net, host, "soak", 2, host ? "host" : "guest", host ? "Soak host" : "Soak guest") == 0) return 2;
  Say("READY");

  std::mt19937 random(seed * 2654435761u + (host ? 0u : 1u));
  const uint64_t endNs = NowNs() + static_cast<uint64_t>(seconds) * 1000000000ull;
  uint32_t sent = 0;
  bool lastSent = false;
  bool reported = false;
  Tally tally;
  Payload pending{};
  bool havePending = false;
  for (unsigned round = 0;; ++round) {
    bool idle = true;
    if (!lastSent) {
      if (!havePending) {
        if (NowNs() < endNs) {
          const int32_t length = kHeadBytes + kSealBytes + static_cast<int32_t>(random() % (257 - kHeadBytes - kSealBytes));
          pending = Make(sent, NowNs(), length, random);
        } else {
          pending = Make(kLastPayload, sent, kHeadBytes + kSealBytes, random);
        }
        havePending = true;
      }
      uint32_t number = 0;
      std::memcpy(&number, pending.bytes, 4);
      if (number != kLastPayload) Stamp(&pending);  // the delay counts from the send that the transport took
      if (net.SendPacket(pending.bytes, pending.length)) {
        if (number == kLastPayload) {
          lastSent = true;
        } else {
          ++sent;
        }
        havePending = false;
        idle = false;
      }
    }
    while (net.PacketReady() != 0) {
      uint8_t buffer[256];
      int32_t length = 0;
      net.ReceivePacket(buffer, &length);
      tally.Take(buffer, length);
      idle = false;
    }
    if (lastSent && tally.peerDone && !reported) {
      Say("REPORT sent=%u received=%ld lost=%ld duplicated=%ld corrupted=%ld worst_delay_ms=%.1f mean_delay_ms=%.1f "
          "longest_gap_ms=%.1f",
          sent, tally.received, tally.lost, tally.duplicated, tally.corrupted, tally.worstDelayMs,
          tally.received > 0 ? tally.delaySumMs / static_cast<double>(tally.received) : 0.0, tally.longestGapMs);
      reported = true;
    }
    if ((idle || (round & 255) == 0) && StdinClosed()) break;
    if (idle) Sleep(1);
  }
  net.CloseProvider();
  return reported ? 0 : Fail("stopped before the other side's last payload came");
}
