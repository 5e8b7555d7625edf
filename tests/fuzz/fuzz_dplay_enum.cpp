// Session enumeration datagrams. The parsers take a datagram only in its
// one canonical form (what the writer makes of the parsed fields is the
// datagram again), and the platform's host, sent any datagram on its
// enumeration port, still answers the next honest question with its session.
#include "dplay/wire.h"
#include "dplay_session.h"

namespace {

using namespace velmor::dplay;

void CheckParsers(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> datagram(data, data + size);
  GUID application{};
  if (ParseEnumRequest(data, size, &application)) FUZZ_CHECK(MakeEnumRequest(application) == datagram);
  SessionAdvert advert;
  if (ParseEnumReply(data, size, &advert)) {
    FUZZ_CHECK(advert.tcpPort != 0 && advert.name.size() <= kMaxNameChars);
    FUZZ_CHECK(MakeEnumReply(advert) == datagram);
  }
}

// Sends the datagram to the host, then an honest request, and waits for the
// host's answer to that one.
void CheckHost(const fuzz::HostedSession& session, int fd, const uint8_t* data, size_t size) {
  const sockaddr_in host = fuzz::Loopback(session.port);
  sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
  const std::vector<uint8_t> request = MakeEnumRequest(fuzz::kFuzzApplication);
  FUZZ_CHECK(sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&host), sizeof host) ==
             static_cast<ssize_t>(request.size()));
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    FUZZ_CHECK(poll(&p, 1, fuzz::kHostAnswerMs) == 1);  // the host stopped answering
    uint8_t reply[2048];
    const ssize_t n = recv(fd, reply, sizeof reply, 0);
    FUZZ_CHECK(n > 0);
    SessionAdvert advert;
    FUZZ_CHECK(ParseEnumReply(reply, static_cast<size_t>(n), &advert));
    FUZZ_CHECK(IsEqualGUID(advert.instance, session.instance));
    // The fuzzer's datagram may itself have been a question the host
    // answered; the honest one's answer is the last.
    pollfd more{fd, POLLIN, 0};
    if (poll(&more, 1, 0) == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::HostedSession* session = new fuzz::HostedSession;
  static int fd = [] {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in any = fuzz::Loopback(0);
    FUZZ_CHECK(bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0);
    return s;
  }();
  CheckParsers(data, size);
  CheckHost(*session, fd, data, size);
  return 0;
}
