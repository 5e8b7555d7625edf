// DPLIB over a scripted DirectPlay object: names, the message store, the message thread and its warning box.
#include "net/dplib.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "fake_directplay.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/debug.h"
#include "velmor_testing/msgbox.h"

namespace {

// Runs DPLIB against a scripted DirectPlay object. The store tests call StoreMessage and
// FetchMessage directly on the test thread. The thread tests call Attach first, so that Deliver
// queues a message in the fake and signals the event on which DPLIB's message thread wakes; they
// then poll with WaitFor, because the store fills on that other thread. Message boxes, debug text
// and the test clock live outside the fixture, so tests clear or reset them around their use.
TEST(DPLIBCopyName, WholeOrEmpty) {
  // 255 characters and the terminator fill the 256-byte destination exactly; 256 would need 257
  // bytes, and the result is then empty, not cut short.
  std::string exact(255, 'x');
  std::string tooLong(256, 'y');
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {{"TCP/IP", "TCP/IP"}, {nullptr, ""}, {"", ""}, {exact.c_str(), exact.c_str()}, {tooLong.c_str(), ""}};
  for (const Case& c : cases) {
    char destination[256];
    // The fill exposes an untouched buffer: for a null source the terminator must really be
    // written.
    std::memset(destination, '#', sizeof(destination));
    EXPECT_TRUE(DPLIB::CopyName(destination, c.source));
    EXPECT_STREQ(destination, c.expected);
  }
  EXPECT_FALSE(DPLIB::CopyName(nullptr, "name"));
}

class DPLIBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmor::testing::ClearDebugSink();
    dplib = std::make_unique<DPLIB>(kVelmorApplicationGuid);
  }
  void TearDown() override {
    // The flood test destroys dplib itself, so there may be nothing left to release here.
    if (dplib == nullptr) return;
    dplib->ReleaseDirectPlay();
    dplib.reset();
  }
  // Attaches the fake and creates the local player, which hands DPLIB's
  // message-ready event to the fake.
  void Attach() {
    // DPLIB later drops the reference it adopts; this extra one pays for that and leaves the
    // fake's initial count of 1 to the test.
    fake.AddRef();
    dplib->AdoptDirectPlay(&fake);
    ASSERT_EQ(dplib->AddPlayer("me", "Me"), 10u);
  }
  void Store(DPID addressee, uint8_t marker) { dplib->StoreMessage(&marker, 1, 20, addressee); }

  // Declared before dplib, so it is destroyed after it and outlives DPLIB's use of the pointer.
  FakeDirectPlay fake;
  std::unique_ptr<DPLIB> dplib;
};

TEST_F(DPLIBTest, ListsTheTcpIpProvider) {
  ASSERT_GE(dplib->GetProviderCount(), 1);
  EXPECT_STREQ(dplib->GetProviderName(0), "TCP/IP");
  EXPECT_EQ(dplib->GetProviderName(-1), nullptr);
  EXPECT_EQ(dplib->GetProviderName(dplib->GetProviderCount()), nullptr);
  EXPECT_TRUE(dplib->HasMessageThread());
}

// The write index names the slot last written and moves before each store, so from 0 the first
// message goes to slot 1.
TEST_F(DPLIBTest, FirstMessageLandsInSlotOne) {
  Store(1, 0);
  EXPECT_EQ(dplib->WriteIndex(), 1);
  EXPECT_EQ(dplib->Slot(1).inUse, 1);
  EXPECT_EQ(dplib->Slot(0).inUse, 0);
}

TEST_F(DPLIBTest, PackingKeepsOrderAndFreesTheOldSlots) {
  // Fills slots 1 to 255. Once addressee 1 is drained, only 5 and 10 remain; the next store finds
  // the index at the end, moves them to slots 0 and 1 and writes 99 to slot 2.
  for (int slot = 1; slot <= 255; ++slot) Store(slot == 5 || slot == 10 ? 2 : 1, static_cast<uint8_t>(slot));
  uint8_t buffer[512];
  DPID sender = 0;
  // The size is capacity on the way in and message length on the way out, so it is set again
  // before each fetch.
  int32_t size = sizeof(buffer);
  while (dplib->FetchMessage(1, &sender, buffer, &size)) size = sizeof(buffer);
  Store(3, 99);
  EXPECT_EQ(dplib->Slot(0).data[0], 5);
  EXPECT_EQ(dplib->Slot(1).data[0], 10);
  EXPECT_EQ(dplib->Slot(2).data[0], 99);
  EXPECT_EQ(dplib->Slot(5).inUse, 0);
  EXPECT_EQ(dplib->Slot(10).inUse, 0);
  EXPECT_EQ(dplib->WriteIndex(), 2);
  size = sizeof(buffer);
  ASSERT_TRUE(dplib->FetchMessage(2, &sender, buffer, &size));
  EXPECT_EQ(buffer[0], 5);
}

TEST_F(DPLIBTest, EmptiedStoreWrapsToSlotZero) {
  uint8_t buffer[512];
  DPID sender = 0;
  // Each round moves the index on by one although the store is empty again; after 255 rounds it is
  // at the last slot and the next store wraps to 0.
  for (int i = 0; i < 255; ++i) {
    Store(1, static_cast<uint8_t>(i));
    int32_t size = sizeof(buffer);
    ASSERT_TRUE(dplib->FetchMessage(1, &sender, buffer, &size));
  }
  Store(1, 77);
  EXPECT_EQ(dplib->WriteIndex(), 0);
  EXPECT_EQ(dplib->Slot(0).data[0], 77);
}

TEST_F(DPLIBTest, FullStoreReplacesTheOldest) {
  // Two-byte values, since 256 does not fit in one. Values 0 to 254 fill slots 1 to 255; storing
  // 255 packs them down to slots 0 to 254 and takes slot 255. With nothing free, 256 then wraps to
  // slot 0 and overwrites value 0.
  for (uint16_t i = 0; i < 257; ++i) dplib->StoreMessage(&i, 2, 20, 1);
  EXPECT_EQ(dplib->CountMessages(1), 256);
  EXPECT_EQ(dplib->WriteIndex(), 0);
  uint16_t first = 0;
  std::memcpy(&first, dplib->Slot(0).data, 2);
  EXPECT_EQ(first, 256);  // message 0 is gone
  std::memcpy(&first, dplib->Slot(1).data, 2);
  EXPECT_EQ(first, 1);
}

TEST_F(DPLIBTest, FetchTooSmallFailsAndKeepsTheMessage) {
  uint8_t big[40] = {1};
  dplib->StoreMessage(big, sizeof(big), 20, 1);
  dplib->StoreMessage(big, 4, 20, 1);
  uint8_t buffer[16];
  DPID sender = 0;
  int32_t size = sizeof(buffer);
  // Fetch stops at the oldest message for the addressee instead of skipping to one that fits,
  // which keeps delivery in order.
  EXPECT_FALSE(dplib->FetchMessage(1, &sender, buffer, &size));  // the later one would fit
  EXPECT_EQ(dplib->CountMessages(1), 2);
  uint8_t large[64];
  size = sizeof(large);
  ASSERT_TRUE(dplib->FetchMessage(1, &sender, large, &size));
  EXPECT_EQ(size, 40);
  EXPECT_EQ(sender, 20u);
  // Sizes a store slot cannot hold are refused rather than copied.
  std::vector<uint8_t> huge(600);
  dplib->StoreMessage(huge.data(), 600, 20, 1);
  dplib->StoreMessage(huge.data(), -1, 20, 1);
  EXPECT_EQ(dplib->CountMessages(1), 1);
}

TEST_F(DPLIBTest, MessageThreadChecksTheSender) {
  // AddPlayer also fills the player list, so this must precede Attach; otherwise 20 would be
  // listed and sender 33 refused.
  fake.remoteIds.clear();
  Attach();
  const uint8_t m = 1;
  fake.Deliver(0, 10, &m, 1);   // system message: never stored
  fake.Deliver(33, 10, &m, 1);  // nobody listed yet: accepted
  ASSERT_TRUE(WaitFor([&] { return fake.Pending() == 0 && dplib->CountMessages(10) == 1; }));

  fake.remoteIds = {20};
  ASSERT_EQ(dplib->EnumeratePlayers(), 2);
  fake.Deliver(30, 10, &m, 1);
  fake.Deliver(20, 10, &m, 1);
  // Messages are drained in order, so once the one from 20 is stored, the one from 30 has already
  // been judged and its debug line can be read.
  ASSERT_TRUE(WaitFor([&] { return fake.Pending() == 0 && dplib->CountMessages(10) == 2; }));
  EXPECT_NE(velmor::testing::ReadDebugSink().find(
                "DPLAY RECEIVE THREAD ERROR: Received message from 30.  i (1) < itsRemotePlayers (1).\n"),
            std::string::npos);
}

TEST_F(DPLIBTest, ReceiveErrorShowsTheWarningAndAnOversizedMessageIsDropped) {
  velmor::testing::ClearMessageBoxes();
  velmor::testing::SetTimeScale(0.001);  // the clock moves only by SkipClock here
  Attach();
  std::vector<uint8_t> large(600, 1);
  const uint8_t small = 2;
  fake.Deliver(20, 10, large.data(), large.size());
  fake.Deliver(20, 10, &small, 1);
  ASSERT_TRUE(WaitFor([&] { return dplib->CountMessages(10) == 1; }));
  // The box is shown off the message thread, so it may appear later than the stored message and
  // needs its own wait.
  ASSERT_TRUE(WaitFor([] { return velmor::testing::ShownMessageBoxes().size() == 1; }));
  auto boxes = velmor::testing::ShownMessageBoxes();
  EXPECT_EQ(boxes[0].text, "Error in DPLIB Message Thread Function");
  EXPECT_EQ(boxes[0].caption, "DPLIB Error");
  EXPECT_EQ(boxes[0].owner, nullptr);
  // The mask keeps only the icon bits of the type; buttons and other flags are not checked.
  EXPECT_EQ(boxes[0].type & 0xF0u, MB_ICONWARNING);
  // The fake removes a message only on a successful Receive, so an empty queue shows that the
  // oversized one was taken out, not left to block the rest.
  EXPECT_EQ(fake.Pending(), 0u);
  uint8_t buffer[512];
  DPID sender = 0;
  int32_t size = sizeof(buffer);
  ASSERT_TRUE(dplib->FetchMessage(10, &sender, buffer, &size));
  EXPECT_EQ(size, 1);
  // Another failure right after the box closed ends the drain with a debug
  // line only; the next signal drains what is left.
  ASSERT_TRUE(WaitFor([&] { return !dplib->WarningOpen(); }));
  // Set before Deliver so that the drain meets it. It fails one Receive only, and the message
  // stays queued.
  fake.receiveResult = DPERR_GENERIC;
  fake.Deliver(20, 10, &small, 1);
  // Waiting for the line keeps the next signal from merging with this one, which could leave both
  // messages undrained.
  ASSERT_TRUE(WaitFor([] {
    return velmor::testing::ReadDebugSink().find("DPLIB: Error in DPLIB Message Thread Function (0x80004005).\n") !=
           std::string::npos;
  }));
  fake.Deliver(20, 10, &small, 1);
  // The fetch above emptied the store, so 2 means the message left behind and the new one.
  ASSERT_TRUE(WaitFor([&] { return dplib->CountMessages(10) == 2; }));
  EXPECT_EQ(velmor::testing::ShownMessageBoxes().size(), 1u);
  // A few seconds later a failure shows the box again.
  velmor::testing::SkipClock(DPLIBWarning::kQuietMs);
  fake.receiveResult = DPERR_GENERIC;
  fake.Deliver(20, 10, &small, 1);
  EXPECT_TRUE(WaitFor([] { return velmor::testing::ShownMessageBoxes().size() == 2; }));
  velmor::testing::SetTimeScale(1);
}

// A box that stays open until the test lets it close.
struct HeldBox {
  static int WINAPI Show(HWND, LPCSTR, LPCSTR, UINT) {
    std::unique_lock<std::mutex> hold(lock);
    ++shown;
    changed.notify_all();
    // The wait gives up the lock while blocked, so the test can read the counters and set released
    // with the box still open.
    changed.wait(hold, [] { return released; });
    ++closed;
    changed.notify_all();
    return IDOK;
  }
  // Static because the presenter is a plain function without a context, and because Show is still
  // running after the fixture's DPLIB is gone.
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline int shown = 0;
  static inline int closed = 0;
  static inline bool released = false;
};

TEST_F(DPLIBTest, FloodOfOversizedMessagesRaisesOneBoxAndNeverStallsOrHoldsUpExit) {
  dplib->SetWarningPresenter(&HeldBox::Show);
  Attach();
  std::vector<uint8_t> large(600, 1);
  for (uint8_t i = 0; i < 50; ++i) {
    fake.Deliver(20, 10, large.data(), large.size());
    fake.Deliver(20, 10, &i, 1);
  }
  // While the box is open the drain goes on: every small message is stored,
  // every large one dropped with a debug line, and only one box opened.
  ASSERT_TRUE(WaitFor([&] { return dplib->CountMessages(10) == 50; }));
  EXPECT_EQ(fake.Pending(), 0u);
  {
    std::unique_lock<std::mutex> hold(HeldBox::lock);
    ASSERT_TRUE(HeldBox::changed.wait_for(hold, std::chrono::seconds(10), [] { return HeldBox::shown == 1; }));
  }
  const std::string debug = velmor::testing::ReadDebugSink();
  size_t dropped = 0;
  for (size_t at = debug.find("DPLIB: dropped a message of 600 bytes"); at != std::string::npos;
       at = debug.find("DPLIB: dropped a message of 600 bytes", at + 1)) {
    ++dropped;
  }
  EXPECT_EQ(dropped, 50u);
  EXPECT_TRUE(dplib->WarningOpen());
  // The program ends with the box still open.
  dplib->ReleaseDirectPlay();
  dplib.reset();
  std::unique_lock<std::mutex> hold(HeldBox::lock);
  EXPECT_EQ(HeldBox::shown, 1);
  EXPECT_EQ(HeldBox::closed, 0);
  HeldBox::released = true;
  HeldBox::changed.notify_all();
  // Waits for Show to get past its block, so that no box is still held when the test ends.
  ASSERT_TRUE(HeldBox::changed.wait_for(hold, std::chrono::seconds(10), [] { return HeldBox::closed == 1; }));
}

TEST_F(DPLIBTest, NotifyEventIsSignalledAfterADrain) {
  Attach();
  // Auto-reset and initially unsignalled, so only the drain can satisfy the wait; the message is
  // stored by then and the count needs no polling.
  HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  dplib->SetNotifyEvent(notify);
  const uint8_t m = 7;
  fake.Deliver(20, 10, &m, 1);
  EXPECT_EQ(WaitForSingleObject(notify, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(dplib->CountMessages(10), 1);
  // Detached before the handle is closed, so the message thread has no closed handle to signal.
  dplib->SetNotifyEvent(nullptr);
  CloseHandle(notify);
}

TEST_F(DPLIBTest, PlayerListLocalFirstThenRemote) {
  fake.localIds = {10, 11};
  fake.remoteIds = {20, 21, 22};
  Attach();
  EXPECT_EQ(dplib->GetPlayerCount(), 5);
  const DPID expected[] = {10, 11, 20, 21, 22, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dplib->GetPlayerId(i), expected[i]) << i;
  EXPECT_EQ(dplib->GetPlayerId(-1), 0u);

  // Remote players are enumerated first although they are listed last, so 25 is already in when
  // the local call fails. The old five entries are not restored.
  fake.enumLocalResult = DPERR_GENERIC;  // the second call fails
  fake.remoteIds = {25};
  EXPECT_EQ(dplib->EnumeratePlayers(), -1);
  EXPECT_EQ(dplib->GetPlayerCount(), 1);
  EXPECT_EQ(dplib->GetPlayerId(0), 25u);
}

TEST_F(DPLIBTest, FailuresAreResults) {
  EXPECT_EQ(dplib->AddPlayer("a", "b"), 0u);  // no DirectPlay object
  EXPECT_EQ(dplib->EnumerateSessions(), -1);
  EXPECT_FALSE(dplib->JoinSession(0));
  EXPECT_FALSE(dplib->CreateDirectPlay(-1));
  EXPECT_FALSE(dplib->CreateDirectPlay(dplib->GetProviderCount()));
  fake.createResult = DPERR_CANTCREATEPLAYER;
  fake.AddRef();
  dplib->AdoptDirectPlay(&fake);
  EXPECT_EQ(dplib->AddPlayer("a", "b"), 0u);
  // Sending does not depend on AddPlayer having succeeded; the final true reaches DirectPlay as
  // DPSEND_GUARANTEED.
  EXPECT_TRUE(dplib->Send(10, 20, "x", 1, true));
  ASSERT_EQ(fake.Sent().size(), 1u);
  EXPECT_EQ(fake.Sent()[0].flags, DPSEND_GUARANTEED);
  EXPECT_TRUE(dplib->CreateDirectPlay(0));  // the real TCP/IP object replaces the fake
  // The count went from 1 to 2 with AddRef, and replacing the fake gave that one reference back.
  EXPECT_EQ(fake.refs, 1u);
}

}  // namespace
