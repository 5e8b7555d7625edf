// The packet checksum and the packet buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mmsystem.h"
#include "net/packet.h"
#include "net/packet_buffer.h"
#include "velmor_testing/clock.h"

namespace {

Packet MakePacket(uint32_t sequence, uint8_t marker = 0, uint8_t flags = 0) {
  Packet p;
  std::memset(&p, 0, sizeof(p));
  p.sequence = sequence;
  p.flags = flags;
  p.length = 1;
  p.payload[0] = marker;
  return p;
}

TEST(PacketChecksum, KnownValuesAndCoverage) {
  struct Case {
    uint32_t sequence, ack;
    int32_t length;
    std::string payload;
    uint16_t expected;
  } cases[] = {
      {1, 0, 3, "abc", 5234},
      {2, 1, 3, "abc", 10468},
      {0, 0, 0, "", 1},
      {0, 0, 65536, "", 0},       // a covered field whose low 16 bits are 0
      {1, 0, 3, std::string("a\0c", 3), 28809},  // zero bytes are skipped: 3 * 97 * 99
      // 65535 * 65535 overflows a signed 32-bit product; modulo 65536 it is 1.
      {0xFFFF, 0xFFFF, 0, "", 1},
      {0xFFFF, 0x7FFFFFFF, 0, "", 1},  // only the low 16 bits of each field count
      {0x8001, 0xFFFF, 2, "\xFF\xFF", static_cast<uint16_t>(0xFFFFu * 2u * 0x8001u * 0xFFu * 0xFFu)},
  };
  for (const Case& c : cases) {
    Packet p;
    std::memset(&p, 0, sizeof(p));
    p.sequence = c.sequence;
    p.ack = c.ack;
    p.length = c.length;
    std::memcpy(p.payload, c.payload.data(), c.payload.size());
    EXPECT_EQ(PacketChecksum(p), c.expected) << "sequence " << c.sequence << " ack " << c.ack;
  }
  // Neither the flags nor the checksum field nor bytes beyond the length count.
  Packet p = MakePacket(7, 9);
  const uint16_t base = PacketChecksum(p);
  p.flags = 0xFF;
  p.checksum = 0x1234;
  p.payload[1] = 200;
  EXPECT_EQ(PacketChecksum(p), base);
  // A negative length covers no payload (and its low 16 bits still count).
  p.length = -1;
  EXPECT_EQ(PacketChecksum(p), static_cast<uint16_t>(0xFFFF * 7));
}

TEST(PacketBuffer, InsertFillsLowestFreeSlotAndRefusesWhenFull) {
  PacketBuffer buffer(2);
  EXPECT_TRUE(buffer.Insert(MakePacket(1, 0, kPacketFlagFreeSlot)));  // stored as occupied
  EXPECT_TRUE(buffer.Insert(MakePacket(2)));
  EXPECT_FALSE(buffer.Insert(MakePacket(3)));
  EXPECT_TRUE(buffer.Contains(1));
  EXPECT_TRUE(buffer.Contains(2));
  EXPECT_FALSE(buffer.Contains(3));
  Packet out;
  ASSERT_TRUE(buffer.Take(1, &out));
  EXPECT_EQ(out.flags & kPacketFlagFreeSlot, 0);
  EXPECT_FALSE(buffer.Contains(1));
  EXPECT_TRUE(buffer.Insert(MakePacket(3)));
  buffer.Clear();
  EXPECT_FALSE(buffer.Contains(2));
  EXPECT_FALSE(buffer.Contains(3));
  EXPECT_FALSE(buffer.Take(2, &out));
}

TEST(PacketBuffer, DuplicatesAndSignedRelease) {
  PacketBuffer buffer(8);
  buffer.Insert(MakePacket(4, 'a'));
  buffer.Insert(MakePacket(4, 'b'));
  buffer.Insert(MakePacket(0x80000000u, 'n'));
  buffer.Insert(MakePacket(9, 'k'));
  Packet out;
  ASSERT_TRUE(buffer.Take(4, &out));
  EXPECT_EQ(out.payload[0], 'a');  // the lower slot goes first
  EXPECT_TRUE(buffer.Contains(4));
  buffer.Insert(MakePacket(4, 'c'));
  buffer.ReleaseBelow(5);  // both copies of 4, and 2^31 counts as negative
  EXPECT_FALSE(buffer.Contains(4));
  EXPECT_FALSE(buffer.Contains(0x80000000u));
  EXPECT_TRUE(buffer.Contains(9));
  buffer.Insert(MakePacket(0xFFFFFFF0u));
  buffer.ReleaseBelow(0);
  EXPECT_FALSE(buffer.Contains(0xFFFFFFF0u));
  EXPECT_TRUE(buffer.Contains(9));
}

TEST(PacketBuffer, GetDueFollowsTheGrowingSchedule) {
  velmor::testing::SetTimeScale(0.001);  // the clock moves only by SkipClock here
  PacketBuffer buffer(4);
  Packet out;
  buffer.Insert(MakePacket(1));
  EXPECT_FALSE(buffer.GetDue(1000, &out));
  // Waits before the k-th hand-out: 1000, 1000, 2000, 3000, 4000 ms.
  struct Step {
    uint32_t skip;
    bool due;
  } steps[] = {{990, false}, {10, true}, {0, false}, {995, false}, {5, true}, {1990, false}, {10, true},
               {2990, false}, {10, true}, {3990, false}, {10, true}};
  int i = 0;
  for (const Step& s : steps) {
    velmor::testing::SkipClock(s.skip);
    EXPECT_EQ(buffer.GetDue(1000, &out), s.due) << "step " << i;
    ++i;
  }
  EXPECT_EQ(+out.sequence, 1u);
  EXPECT_TRUE(buffer.Contains(1));  // handing out does not free the slot
  // Interval 0 hands a new packet out at once.
  PacketBuffer other(1);
  other.Insert(MakePacket(2));
  EXPECT_TRUE(other.GetDue(0, &out));
  EXPECT_EQ(+out.sequence, 2u);
  velmor::testing::SetTimeScale(1);
}

TEST(PacketBuffer, SafeUnderThreeThreads) {
  // The receive thread inserts, the module takes and the resend thread
  // sweeps, all at once. Whatever the interleaving, every packet inserted is
  // taken exactly once and arrives whole.
  constexpr uint32_t kPackets = 20000;
  constexpr uint32_t kSequences = 300;
  PacketBuffer buffer(256);
  std::atomic<bool> stop{false};
  std::thread resender([&] {
    Packet out;
    while (!stop) {
      buffer.ReleaseBelow(0);  // frees nothing: every sequence is positive
      buffer.GetDue(0, &out);
    }
  });
  std::atomic<bool> inserted{false};
  std::thread receiver([&] {
    for (uint32_t i = 0; i < kPackets; ++i) {
      const uint32_t sequence = i % kSequences + 1;
      Packet p = MakePacket(sequence, static_cast<uint8_t>(sequence));
      p.length = 2;
      p.payload[1] = static_cast<uint8_t>(sequence >> 8);
      // A full buffer refuses; the taker makes room.
      while (!buffer.Insert(p)) std::this_thread::yield();
    }
    inserted = true;
  });
  uint32_t taken = 0;
  uint32_t broken = 0;
  Packet out;
  for (;;) {
    // Read before the sweep: a sweep that finds nothing after every insert
    // has ended means the buffer is drained.
    const bool last = inserted;
    uint32_t found = 0;
    for (uint32_t sequence = 1; sequence <= kSequences; ++sequence) {
      if (!buffer.Take(sequence, &out)) continue;
      ++taken;
      ++found;
      const bool whole = out.sequence == sequence && out.length == 2 && (out.flags & kPacketFlagFreeSlot) == 0 &&
                         out.payload[0] == static_cast<uint8_t>(sequence) &&
                         out.payload[1] == static_cast<uint8_t>(sequence >> 8);
      if (!whole) ++broken;
    }
    if (last && found == 0) break;
  }
  receiver.join();
  stop = true;
  resender.join();
  EXPECT_EQ(taken, kPackets);
  EXPECT_EQ(broken, 0u);
  for (uint32_t sequence = 1; sequence <= kSequences; ++sequence) EXPECT_FALSE(buffer.Contains(sequence)) << sequence;
}

}  // namespace
