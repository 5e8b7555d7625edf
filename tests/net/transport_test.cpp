// The transport's send, receive and acknowledgement rules and its resend
// thread, over DPLIB with a scripted DirectPlay object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_directplay.h"
#include "net/dpwrap.h"
#include "net/net_objects.h"
#include "net/net_services.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/debug.h"
#include "velmor_testing/kernel.h"

DPLIB g_dplib(kVelmorApplicationGuid);
PacketBuffer g_receiveBuffer(kTransportBufferSlots);
PacketBuffer g_sendBuffer(kTransportBufferSlots);

namespace {

constexpr DPID kLocal = 10;
constexpr DPID kPeer = 20;

Packet DataPacket(uint32_t sequence, const std::string& payload, uint32_t ack = 0) {
  Packet p;
  std::memset(&p, 0, sizeof(p));
  p.sequence = sequence;
  p.length = static_cast<int32_t>(payload.size());
  std::memcpy(p.payload, payload.data(), payload.size());
  if (ack != 0) {
    p.flags = kPacketFlagAck;
    p.ack = ack;
  }
  p.checksum = PacketChecksum(p);
  return p;
}

Packet ExplicitAck(uint32_t ack) {
  Packet p;
  std::memset(&p, 0, sizeof(p));
  p.flags = kPacketFlagExplicitAck;
  p.ack = ack;
  p.checksum = PacketChecksum(p);
  return p;
}

Packet Parse(const FakeMessage& m) {
  Packet p;
  std::memset(&p, 0, sizeof(p));
  std::memcpy(&p, m.data.data(), std::min(m.data.size(), sizeof(p)));
  return p;
}

bool HasDebug(const std::string& text) { return velmor::testing::ReadDebugSink().find(text) != std::string::npos; }

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmor::testing::SetTimeScale(20);
    velmor::testing::ClearDebugSink();
    fake.AddRef();
    DPWrapStart();
    g_dplib.AdoptDirectPlay(&fake);
    ASSERT_EQ(g_dplib.AddPlayer("me", "Me"), kLocal);
    DPWrapSetLocalPlayer(kLocal);
  }
  void TearDown() override {
    g_dplib.ReleaseDirectPlay();
    DPWrapStop();
    velmor::testing::SetTimeScale(1);
  }
  void Deliver(const Packet& p, size_t bytes = 0, DPID from = kPeer) {
    fake.Deliver(from, kLocal, &p, bytes != 0 ? bytes : static_cast<size_t>(kPacketHeaderBytes + p.length));
  }
  std::string ReceiveNext() {
    EXPECT_TRUE(WaitFor([] { return DPWrapPacketReady() == 1; }));
    uint8_t buffer[256];
    int32_t length = -1;
    DPWrapReceive(buffer, &length);
    return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
  }
  // The data packets sent so far (explicit acknowledgements left out).
  std::vector<Packet> DataSent() {
    std::vector<Packet> out;
    for (const FakeMessage& m : fake.Sent()) {
      Packet p = Parse(m);
      if ((p.flags & kPacketFlagExplicitAck) == 0) out.push_back(p);
    }
    return out;
  }
  // Returns once the resend thread has made `passes` whole passes that began
  // after the call (the one under way, if any, does not count).
  void WaitPasses(int passes) {
    const uint32_t until = DPWrapGetState().resendPasses + static_cast<uint32_t>(passes) + 1;
    ASSERT_TRUE(WaitFor([&] { return DPWrapGetState().resendPasses >= until; }, 60000));
  }

  FakeDirectPlay fake;
};

TEST_F(TransportTest, FirstPacketAndPiggybackedAcknowledgement) {
  DPWrapSetResend(0);  // the sends counted below are the test's own, however late this thread runs
  ASSERT_TRUE(DPWrapSend("abc", 3));
  std::vector<FakeMessage> sent = fake.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].from, kLocal);
  EXPECT_EQ(sent[0].to, kPeer);  // found by the lookup before the first send
  EXPECT_EQ(+sent[0].flags, DPSEND_GUARANTEED);
  ASSERT_EQ(sent[0].data.size(), 18u);
  Packet first = Parse(sent[0]);
  EXPECT_EQ(+first.sequence, 1u);
  EXPECT_EQ(+first.flags, 0);
  EXPECT_EQ(+first.ack, 0u);
  EXPECT_EQ(+first.checksum, 5234);

  Deliver(DataPacket(1, "xyz"));
  EXPECT_EQ(ReceiveNext(), "xyz");
  ASSERT_TRUE(DPWrapSend("abc", 3));
  Packet second = Parse(fake.Sent().back());
  EXPECT_EQ(+second.sequence, 2u);
  EXPECT_EQ(+second.flags, kPacketFlagAck);
  EXPECT_EQ(+second.ack, 1u);
  EXPECT_EQ(+second.checksum, 10468);
  EXPECT_EQ(DPWrapGetState().lastAckSent, 1u);
}

TEST_F(TransportTest, DeliversInOrderOnceAcrossGapsAndDuplicates) {
  ASSERT_TRUE(DPWrapSend("x", 1));  // finds the peer; until then only the last message of a drain counts
  Deliver(DataPacket(1, "one"));
  Deliver(DataPacket(1, "one"));
  Deliver(DataPacket(2, "two"));
  EXPECT_EQ(ReceiveNext(), "one");
  EXPECT_EQ(ReceiveNext(), "two");
  Deliver(DataPacket(5, "five"));
  Deliver(DataPacket(1, "one"));  // old: not stored
  // Both taken in (five valid packets so far, the old copy of 1 counted);
  // neither can be handed out before 3 and 4.
  ASSERT_TRUE(WaitFor([] { return DPWrapGetState().validPacketsReceived == 5; }));
  EXPECT_TRUE(g_receiveBuffer.Contains(5));
  EXPECT_EQ(DPWrapPacketReady(), 0);
  Deliver(DataPacket(3, "three"));
  EXPECT_EQ(ReceiveNext(), "three");
  EXPECT_EQ(DPWrapPacketReady(), 0);
  Deliver(DataPacket(4, "four"));
  EXPECT_EQ(ReceiveNext(), "four");
  EXPECT_EQ(ReceiveNext(), "five");
  EXPECT_EQ(DPWrapGetState().nextExpectedSequence, 6u);
  EXPECT_EQ(DPWrapGetState().validPacketsReceived, 7);
}

TEST_F(TransportTest, DamagedAndForeignMessagesAreDropped) {
  struct Case {
    const char* name;
    Packet packet;
    size_t bytes;
    const char* debug;
  };
  Packet badChecksum = DataPacket(1, "abc");
  badChecksum.checksum ^= 1;
  Packet tooLong = DataPacket(1, "abc");
  tooLong.length = 300;  // beyond the payload field
  Packet pastMessage = DataPacket(1, "abc");
  pastMessage.length = 100;  // more than the 18 bytes that arrive
  pastMessage.checksum = PacketChecksum(pastMessage);
  Packet negative = DataPacket(1, "abc");
  negative.length = -5;
  const Case cases[] = {
      {"checksum", badChecksum, 18, "Packet Problem: Received a packet with an invalid checksum.\n"},
      {"length > 256", tooLong, 18, "Packet Problem: Received a packet with an invalid length.\n"},
      {"length > message", pastMessage, 18, "Packet Problem: Received a packet with an invalid length.\n"},
      {"negative length", negative, 18, "Packet Problem: Received a packet with an invalid length.\n"},
      {"short header", DataPacket(1, ""), 9, "Packet Problem: Received a packet with an invalid length.\n"},
      {"ack of an unsent packet", DataPacket(1, "abc", 0x01000000), 18, "outside the acknowledgement or sequence window"},
      {"explicit ack of an unsent packet", ExplicitAck(1), 15, "outside the acknowledgement or sequence window"},
      {"sequence beyond the window", DataPacket(257, "abc"), 18, "outside the acknowledgement or sequence window"},
  };
  for (const Case& c : cases) {
    velmor::testing::ClearDebugSink();
    Deliver(c.packet, c.bytes);
    ASSERT_TRUE(WaitFor([&] { return HasDebug(c.debug); })) << c.name;
    EXPECT_EQ(DPWrapPacketReady(), 0) << c.name;
  }
  EXPECT_EQ(DPWrapGetState().validPacketsReceived, 0);

  // A message larger than any packet is taken out of DPLIB's store instead
  // of blocking everything behind it.
  std::vector<uint8_t> large(400, 1);
  fake.Deliver(kPeer, kLocal, large.data(), large.size());
  // Once the peer is known, another sender's packets are reported and dropped.
  ASSERT_TRUE(DPWrapSend("x", 1));
  Deliver(DataPacket(1, "foreign"), 0, 30);
  ASSERT_TRUE(WaitFor([] { return HasDebug("DPWrapper: DPlay ERROR!  Received a message from another player!\n"); }));
  Deliver(DataPacket(1, "good"));
  EXPECT_EQ(ReceiveNext(), "good");
  EXPECT_EQ(g_dplib.CountMessages(kLocal), 0);
}

TEST_F(TransportTest, LeftoverCopiesGiveWayToTheMissingPacket) {
  ASSERT_TRUE(DPWrapSend("x", 1));
  Deliver(DataPacket(1, "one"));
  EXPECT_EQ(ReceiveNext(), "one");
  // A copy of 1 that was stored after the module released it, and 255
  // packets waiting behind the gap at 2: the buffer is full.
  ASSERT_TRUE(g_receiveBuffer.Insert(DataPacket(1, "one")));
  for (uint32_t seq = 3; seq <= 257; ++seq) ASSERT_TRUE(g_receiveBuffer.Insert(DataPacket(seq, "later")));
  ASSERT_FALSE(g_receiveBuffer.Insert(DataPacket(300, "")));
  Deliver(DataPacket(2, "two"));
  EXPECT_EQ(ReceiveNext(), "two");
  EXPECT_EQ(ReceiveNext(), "later");
}

TEST_F(TransportTest, AcknowledgementsOnlyRise) {
  for (const char* p : {"1", "2", "3", "4"}) ASSERT_TRUE(DPWrapSend(p, 1));
  Deliver(ExplicitAck(3));
  ASSERT_TRUE(WaitFor([] { return DPWrapGetState().lastAckReceived == 3; }));
  Deliver(DataPacket(1, "a", 2));  // a lower ack changes nothing
  EXPECT_EQ(ReceiveNext(), "a");
  EXPECT_EQ(DPWrapGetState().lastAckReceived, 3u);
  Deliver(DataPacket(2, "b", 4));
  EXPECT_EQ(ReceiveNext(), "b");
  EXPECT_EQ(DPWrapGetState().lastAckReceived, 4u);
  EXPECT_EQ(DPWrapPacketReady(), 0);  // the explicit acknowledgement was never stored
}

TEST_F(TransportTest, ExplicitAcknowledgementOncePerTakenPacket) {
  Deliver(DataPacket(1, "a"));
  EXPECT_EQ(ReceiveNext(), "a");
  auto explicitAcks = [&] {
    std::vector<Packet> acks;
    for (const FakeMessage& m : fake.Sent()) {
      Packet p = Parse(m);
      if ((p.flags & kPacketFlagExplicitAck) != 0) {
        EXPECT_EQ(m.data.size(), 15u);
        acks.push_back(p);
      }
    }
    return acks;
  };
  ASSERT_TRUE(WaitFor([&] { return explicitAcks().size() == 1; }));
  Packet ack = explicitAcks()[0];
  EXPECT_EQ(+ack.ack, 1u);
  EXPECT_EQ(+ack.sequence, 0u);
  EXPECT_EQ(+ack.length, 0);
  EXPECT_EQ(+ack.checksum, PacketChecksum(ack));
  EXPECT_TRUE(HasDebug("ResendThreadFunc(): Sending explicit ACK of 1.\n"));
  WaitPasses(3);
  EXPECT_EQ(explicitAcks().size(), 1u);
  Deliver(DataPacket(2, "b"));
  EXPECT_EQ(ReceiveNext(), "b");
  ASSERT_TRUE(WaitFor([&] { return explicitAcks().size() == 2; }));
  EXPECT_EQ(+explicitAcks()[1].ack, 2u);
  // A resend of a packet already taken shows that the acknowledgement was
  // lost: it is sent again.
  Deliver(DataPacket(2, "b"));
  ASSERT_TRUE(WaitFor([&] { return explicitAcks().size() == 3; }));
  EXPECT_EQ(+explicitAcks()[2].ack, 2u);
  WaitPasses(2);
  EXPECT_EQ(explicitAcks().size(), 3u);
}

TEST_F(TransportTest, ResendScheduleGrows) {
  // On the virtual clock: time passes only while every thread waits, so the
  // times below are exact however loaded the machine is.
  velmor::testing::VirtualClock clock;
  // Measured from the send call: the packet is kept (and its schedule
  // starts) before the first lookup of the peer, which sleeps 500 + 250 ms.
  const DWORD start = timeGetTime();
  ASSERT_TRUE(DPWrapSend("lost", 4));
  // A platform sleep, so that the virtual clock moves on while it waits.
  for (int i = 0; i < 600 && DataSent().size() < 6; ++i) Sleep(100);
  std::vector<FakeMessage> sent = fake.Sent();
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(sent[0].time - start, 750u);
  // The first resend comes on the first pass of the resend thread at least
  // 1000 ms after the send; the passes come every 1000 ms, and from there
  // the waits grow by 1000 ms each time: 1000, 2000, 3000, 4000.
  const DWORD first = sent[1].time - start;
  EXPECT_GE(first, 1000u);
  EXPECT_LT(first, 2000u);
  const DWORD after[] = {0, 1000, 3000, 6000, 10000};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(sent[static_cast<size_t>(k) + 1].time - start, first + after[k]) << "resend " << k + 1;
    Packet p = Parse(sent[static_cast<size_t>(k) + 1]);
    EXPECT_EQ(std::memcmp(&p, sent[0].data.data(), sent[0].data.size()), 0);  // sent unchanged
  }
  EXPECT_TRUE(HasDebug("ResendThreadFunc(): Resending packet 1.  Last ack was for 0.\n"));
}

TEST_F(TransportTest, AcknowledgedPacketsAreNotResent) {
  // Resending waits until the acknowledgement is in: a pass before that
  // would rightly resend 1 and 2.
  DPWrapSetResend(0);
  for (const char* p : {"1", "2", "3"}) ASSERT_TRUE(DPWrapSend(p, 1));
  Deliver(DataPacket(1, "ack", 2));
  ASSERT_TRUE(WaitFor([] { return DPWrapGetState().lastAckReceived == 2; }));
  DPWrapSetResend(1);
  ASSERT_TRUE(WaitFor([&] { return DataSent().size() >= 4; }, 10000));
  WaitPasses(1);
  for (size_t i = 3; i < DataSent().size(); ++i) EXPECT_EQ(+DataSent()[i].sequence, 3u);
}

TEST_F(TransportTest, ResendCanBeSwitchedOff) {
  EXPECT_EQ(DPWrapSetResend(256), 0);  // only the low byte counts
  ASSERT_TRUE(DPWrapSend("a", 1));
  ASSERT_TRUE(DPWrapSend("b", 1));
  WaitPasses(3);
  EXPECT_EQ(DataSent().size(), 2u);
  EXPECT_EQ(DPWrapSetResend(0x101), 1);
  ASSERT_TRUE(WaitFor([&] { return DataSent().size() >= 4; }, 10000));
  EXPECT_EQ(+DataSent()[2].sequence, 1u);
  EXPECT_EQ(+DataSent()[3].sequence, 2u);
}

TEST_F(TransportTest, RefusedSendsUseNoSequenceNumber) {
  // No resends among the packets counted below: from the start, since a pass
  // may come due while the first sends look for the peer.
  DPWrapSetResend(0);
  EXPECT_FALSE(DPWrapSend("x", -1));
  EXPECT_FALSE(DPWrapSend("x", 257));
  EXPECT_TRUE(fake.Sent().empty());
  uint8_t payload[256] = {};
  EXPECT_TRUE(DPWrapSend(payload, 256));
  EXPECT_TRUE(DPWrapSend(payload, 0));
  for (int i = 3; i <= 256; ++i) ASSERT_TRUE(DPWrapSend(payload, 1));
  EXPECT_FALSE(DPWrapSend(payload, 1));  // send buffer full: not sent, not consumed
  EXPECT_EQ(DataSent().size(), 256u);
  EXPECT_EQ(DPWrapGetState().nextSendSequence, 257u);
  Deliver(ExplicitAck(256));
  ASSERT_TRUE(WaitFor([] { return DPWrapSend("y", 1); }, 10000));
  EXPECT_EQ(+DataSent().back().sequence, 257u);
}

TEST_F(TransportTest, EarlyMessagesWaitForTheLocalPlayer) {
  DPWrapSetLocalPlayer(0);
  Deliver(DataPacket(1, "early"));
  ASSERT_TRUE(WaitFor([&] { return g_dplib.CountMessages(kLocal) == 1; }));
  EXPECT_EQ(DPWrapPacketReady(), 0);
  DPWrapSetLocalPlayer(kLocal);
  ASSERT_TRUE(DPWrapSend("x", 1));  // finds the peer again
  Deliver(DataPacket(2, "later"));
  EXPECT_EQ(ReceiveNext(), "early");
  EXPECT_EQ(ReceiveNext(), "later");
}

TEST(NetServiceTable, EntriesForwardAndGuardTheirArguments) {
  NetServiceTable table;
  std::memset(&table, 0, sizeof(table));
  FillNetServiceTable(&table);
  const void* const* entries = reinterpret_cast<const void* const*>(&table);
  for (int i = 0; i < 17; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i + 1;
  DPWrapReset();
  table.CloseProvider();  // nothing open: changes nothing
  EXPECT_FALSE(DPWrapGetState().receiveThreadRunning);
  ASSERT_GE(table.GetProviderCount(), 1);
  EXPECT_STREQ(table.GetProviderName(0), "TCP/IP");
  EXPECT_EQ(table.GetProviderName(-1), nullptr);
  EXPECT_EQ(table.GetProviderName(table.GetProviderCount()), nullptr);
  EXPECT_EQ(table.GetSessionName(0), nullptr);
  EXPECT_EQ(table.SetResend(256), 0);
  EXPECT_EQ(table.SetResend(7), 7);

  ASSERT_TRUE(table.OpenProvider(0));
  table.SetLocalPlayer(42);
  table.SetResend(0);
  ASSERT_TRUE(table.OpenProvider(0));  // keeps the threads and the state, resending on again
  DPWrapState state = DPWrapGetState();
  EXPECT_TRUE(state.receiveThreadRunning);
  EXPECT_EQ(state.localPlayer, 42u);
  EXPECT_EQ(state.resendEnabled, 1);
  EXPECT_FALSE(table.SendPacket("x", 300));
  EXPECT_EQ(table.PacketReady(), 0);
  table.CloseProvider();
  EXPECT_FALSE(DPWrapGetState().receiveThreadRunning);
}

}  // namespace
