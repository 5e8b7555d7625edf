// End to end: two processes, one hosting and one joining through the
// service table, stream payloads to each other over loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_test_util.h"
#include "peer_process.h"

namespace {

struct PeerRun {
  std::string count;
  std::string faults;  // VELMOR_DPLAY_FAULTS of both copies, empty for none
  std::string timeScale;
};

class NetPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    logBase = "/tmp/netpeer_" + std::to_string(getpid()) + "_";
  }
  std::vector<std::string> Env(const PeerRun& run, const std::string& seed) const {
    std::vector<std::string> env = {"VELMOR_DPLAY_PORT=" + std::to_string(port), "VELMOR_DPLAY_HOSTS=127.0.0.1",
                                    "VELMOR_DEBUG=1", "VELMOR_TIME_SCALE=" + run.timeScale};
    if (!run.faults.empty()) env.push_back("VELMOR_DPLAY_FAULTS=" + run.faults + ",seed=" + seed);
    return env;
  }
  // Runs both copies to the end; both must have received everything.
  void Exchange(const PeerRun& run, std::string* hostErrors, std::string* guestErrors, void (*during)(uint16_t) = nullptr) {
    PeerProcess host({"host", run.count, "7", "e2e", "2"}, Env(run, "11"), logBase + "host");
    ASSERT_TRUE(host.Started());
    PeerProcess guest({"join", run.count, "7", "e2e"}, Env(run, "12"), logBase + "guest");
    ASSERT_TRUE(guest.Started());
    if (during != nullptr) {
      ASSERT_TRUE(WaitForAll({&host, &guest}, "READY", std::chrono::seconds(60)));
      during(port);
    }
    const bool received = WaitForAll({&host, &guest}, "RECEIVED " + run.count, std::chrono::seconds(240));
    EXPECT_TRUE(received) << "host: " << host.Output() << "\nguest: " << guest.Output();
    EXPECT_EQ(host.Finish(std::chrono::seconds(30)), 0) << host.Output();
    EXPECT_EQ(guest.Finish(std::chrono::seconds(30)), 0) << guest.Output();
    *hostErrors = host.Errors();
    *guestErrors = guest.Errors();
  }

  uint16_t port = 0;
  std::string logBase;
};

TEST_F(NetPeers, StreamArrivesInOrderAndIntact) {
  std::string hostErrors, guestErrors;
  Exchange({"1500", "", "10"}, &hostErrors, &guestErrors);
  EXPECT_EQ(hostErrors.find("invalid checksum"), std::string::npos);
}

// A thread-sanitized build runs the same exchange many times slower.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kFaultyStreamLength = "1000";
#else
constexpr const char* kFaultyStreamLength = "10000";
#endif

TEST_F(NetPeers, StreamSurvivesDroppedDuplicatedAndDamagedMessages) {
  // Damage is confined to the checksum field: the transport's 16-bit product
  // checksum cannot see many changes elsewhere (see the README).
  std::string hostErrors, guestErrors;
  Exchange({kFaultyStreamLength, "drop=0.2,dup=0.05,corrupt=0.05,corruptbytes=2", "20"}, &hostErrors, &guestErrors);
  const std::string both = hostErrors + guestErrors;
  EXPECT_NE(both.find("ResendThreadFunc(): Resending packet "), std::string::npos);
  EXPECT_NE(both.find("ResendThreadFunc(): Sending explicit ACK of "), std::string::npos);
  EXPECT_NE(both.find("Packet Problem: Received a packet with an invalid checksum.\n"), std::string::npos);
}

void Misbehave(uint16_t port) {
  const std::string frames[] = {FrameHeader(8, 0x7FFFFFFF), FrameHeader(99, 0), FrameHeader(1, 2) + "ab",
                                FrameHeader(8, 5000) + "truncated"};
  for (const std::string& f : frames) {
    int fd = ConnectLoopback(port);
    if (fd < 0) continue;
    send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    ClosedByPeer(fd, 100);
    close(fd);
  }
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  std::string junk(700, 'Q');
  sendto(udp, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(udp);
}

TEST_F(NetPeers, RoguePeerDoesNotDisturbTheMatch) {
  std::string hostErrors, guestErrors;
  Exchange({"1000", "", "10"}, &hostErrors, &guestErrors, &Misbehave);
  EXPECT_NE(hostErrors.find("closing a connection"), std::string::npos);
}

// A joining copy must have its new player in place before the host can
// address it: the host sends numbered guaranteed messages the moment its
// player list first shows the new player, and none may be lost, round after
// round.
//
// On the real clock: nothing here waits for platform time on the way that
// works, and a faster clock would shorten the host's wait for a join request
// and the guest's wait for the host's answer to a fraction of a second,
// which a loaded machine overruns.
TEST_F(NetPeers, NewPlayerGetsEveryMessageSentTheMomentItIsListed) {
  const std::vector<std::string> env = {"VELMOR_DPLAY_PORT=" + std::to_string(port), "VELMOR_DPLAY_HOSTS=127.0.0.1",
                                        "VELMOR_TIME_SCALE=1"};
  PeerProcess host({"racehost", "300", "20"}, env, logBase + "racehost");
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(WaitForAll({&host}, "READY", std::chrono::seconds(60))) << host.Output();
  PeerProcess guest({"raceguest", "300", "20"}, env, logBase + "raceguest");
  ASSERT_TRUE(guest.Started());
  ASSERT_TRUE(WaitForAll({&guest}, "RACE ", std::chrono::seconds(240))) << guest.Output() << host.Output();
  EXPECT_NE(guest.Output().find("RACE 300 rounds, 0 lost messages in 0 rounds"), std::string::npos) << guest.Output();
  EXPECT_EQ(guest.Finish(std::chrono::seconds(30)), 0);
  EXPECT_EQ(host.Finish(std::chrono::seconds(30)), 0) << host.Output();
}

}  // namespace
