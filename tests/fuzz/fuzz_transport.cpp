// The transport's receive path: messages of any size and content from the
// peer, a stranger or DirectPlay itself go through DPLIB's message thread
// into its store and from there, as the receive thread takes them, to
// DPWrap; well-checksummed packets with any flags, sequence, acknowledgement
// and length are mixed in, with the module taking and sending payloads and
// resend passes in between. Whatever arrives, the module gets payloads of
// 0..256 bytes in sequence order, an acknowledgement never frees more than
// was sent, and nothing waits for ever.
#include <deque>

#include "fake_directplay.h"
#include "fuzz_support.h"
#include "net/dpwrap.h"
#include "net/net_objects.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/debug.h"

DPLIB g_dplib(kVelmorApplicationGuid);
PacketBuffer g_receiveBuffer(kTransportBufferSlots);
PacketBuffer g_sendBuffer(kTransportBufferSlots);

namespace {

constexpr DPID kLocal = 10;
constexpr DPID kPeer = 20;
constexpr DPID kStranger = 30;

struct World {
  World() {
    // The first send looks for the peer after waits of 750 ms, and resends
    // fall due after a second: on this clock both take no time.
    velmor::testing::SetTimeScale(1000000.0);
    g_dplib.AdoptDirectPlay(&directPlay);
    FUZZ_CHECK(g_dplib.AddPlayer("me", "Me") == kLocal);
    notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  FakeDirectPlay directPlay;
  HANDLE notify = nullptr;
};

// Hands DirectPlay's queue to DPLIB's message thread and waits until it has
// stored all of it.
void Drain(World& world, std::deque<FakeMessage>& queued) {
  if (queued.empty()) return;
  HANDLE wake;
  {
    std::lock_guard<std::mutex> hold(world.directPlay.lock);
    world.directPlay.incoming.swap(queued);
    wake = world.directPlay.playerEvent;
  }
  queued.clear();
  g_dplib.SetNotifyEvent(world.notify);
  SetEvent(wake);
  // No time-out of its own: the platform clock runs a million times faster
  // here, and a drain that never ends is the fuzzer's time-out to report.
  FUZZ_CHECK(WaitForSingleObject(world.notify, INFINITE) == WAIT_OBJECT_0);
  g_dplib.SetNotifyEvent(nullptr);
  FUZZ_CHECK(world.directPlay.Pending() == 0);
  DPWrapTakeMessages();
  FUZZ_CHECK(g_dplib.CountMessages(kLocal) == 0);
}

FakeMessage Message(DPID from, const void* data, size_t size) {
  FakeMessage m;
  m.from = from;
  m.to = kLocal;
  m.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return m;
}

void CheckState() {
  const DPWrapState s = DPWrapGetState();
  FUZZ_CHECK(s.lastAckReceived < s.nextSendSequence);
  FUZZ_CHECK(s.nextExpectedSequence >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  // The debug capture's growth would count as memory this input kept.
  velmor::testing::ClearDebugSink();
  DPWrapReset();
  DPWrapSetLocalPlayer(kLocal);
  world->directPlay.sent.clear();
  fuzz::Input in(data, size);
  std::deque<FakeMessage> queued;
  static const DPID kSenders[] = {kPeer, kPeer, kStranger, DPID_SYSMSG};
  while (!in.Empty()) {
    switch (in.U8() % 6) {
      case 0: {  // raw bytes of any length, even beyond a message slot
        const DPID from = kSenders[in.U8() & 3];
        std::vector<uint8_t> bytes(static_cast<size_t>(in.U16() % 1100));
        in.Bytes(bytes.data(), bytes.size());
        queued.push_back(Message(from, bytes.data(), bytes.size()));
        break;
      }
      case 1: {  // a packet with a good checksum and any fields
        Packet p{};
        p.flags = in.U8();
        p.sequence = in.U32();
        p.ack = in.U32();
        p.length = in.I32();
        in.Bytes(p.payload, in.U8());
        p.checksum = PacketChecksum(p);
        const size_t bytes = static_cast<size_t>(in.Range(0, sizeof(Packet)));
        queued.push_back(Message(kPeer, &p, bytes));
        break;
      }
      case 2: {  // the next packet the peer would send, whole
        const DPWrapState s = DPWrapGetState();
        Packet p{};
        p.sequence = s.nextExpectedSequence + static_cast<uint32_t>(in.U8() % 4);
        p.flags = kPacketFlagAck;
        p.ack = s.nextSendSequence - 1;
        p.length = in.Range(0, kPacketPayloadBytes);
        in.Bytes(p.payload, static_cast<size_t>(p.length));
        p.checksum = PacketChecksum(p);
        queued.push_back(Message(kPeer, &p, static_cast<size_t>(kPacketHeaderBytes + p.length)));
        break;
      }
      case 3:
        Drain(*world, queued);
        break;
      case 4: {  // the module takes what is ready, in order
        Drain(*world, queued);
        while (DPWrapPacketReady() != 0) {
          const uint32_t expected = DPWrapGetState().nextExpectedSequence;
          uint8_t payload[kPacketPayloadBytes + 16];
          std::memset(payload, 0x5a, sizeof payload);
          int32_t length = -1;
          DPWrapReceive(payload, &length);
          FUZZ_CHECK(length >= 0 && length <= kPacketPayloadBytes);
          FUZZ_CHECK(payload[kPacketPayloadBytes] == 0x5a);
          FUZZ_CHECK(DPWrapGetState().nextExpectedSequence == expected + 1);
        }
        break;
      }
      case 5: {  // the module sends, or a resend pass runs
        const int32_t length = in.Range(-2, kPacketPayloadBytes + 2);
        uint8_t payload[kPacketPayloadBytes + 2] = {};
        const bool valid = length >= 0 && length <= kPacketPayloadBytes;
        if ((in.U8() & 1) != 0) {
          DPWrapResendPass();
        } else {
          // A send that fails uses no sequence number.
          const uint32_t before = DPWrapGetState().nextSendSequence;
          const bool sent = DPWrapSend(payload, length);
          FUZZ_CHECK(valid || !sent);
          FUZZ_CHECK(DPWrapGetState().nextSendSequence == before + (sent ? 1 : 0));
        }
        break;
      }
    }
    CheckState();
  }
  Drain(*world, queued);
  CheckState();
  return 0;
}
