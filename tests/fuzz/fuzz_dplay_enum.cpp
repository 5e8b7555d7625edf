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

// A UDP socket of its own on 127.0.0.1.
int LoopbackSocket() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  FUZZ_CHECK(s >= 0);
  const sockaddr_in any = fuzz::Loopback(0);
  FUZZ_CHECK(bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0);
  return s;
}

// Every answer the host gave so far on this socket is a well-formed advert
// of its session.
void CheckAnswers(const fuzz::HostedSession& session, int fd) {
  for (;;) {
    uint8_t reply[2048];
    const ssize_t n = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    if (n < 0) return;
    SessionAdvert advert;
    FUZZ_CHECK(ParseEnumReply(reply, static_cast<size_t>(n), &advert));
    FUZZ_CHECK(IsEqualGUID(advert.instance, session.instance));
  }
}

// Sends the datagram to the host from one socket, then an honest request
// from another, and waits for the host's one answer to that. The fuzzer's
// datagram may itself be a question the host answers: its answers go to
// the first socket, so the one awaited is always the honest question's.
void CheckHost(const fuzz::HostedSession& session, const uint8_t* data, size_t size) {
  static const int fuzzed = LoopbackSocket();
  static const int honest = LoopbackSocket();
  const sockaddr_in host = fuzz::Loopback(session.port);
  sendto(fuzzed, data, size, 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
  const std::vector<uint8_t> request = MakeEnumRequest(fuzz::kFuzzApplication);
  FUZZ_CHECK(sendto(honest, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&host),
                    sizeof host) == static_cast<ssize_t>(request.size()));
  FUZZ_CHECK(fuzz::PollOne(honest, POLLIN, fuzz::kHostAnswerMs) == 1);  // the host stopped answering
  uint8_t reply[2048];
  const ssize_t n = recv(honest, reply, sizeof reply, MSG_DONTWAIT);
  SessionAdvert advert;
  FUZZ_CHECK(n > 0 && ParseEnumReply(reply, static_cast<size_t>(n), &advert));
  FUZZ_CHECK(IsEqualGUID(advert.instance, session.instance));
  CheckAnswers(session, fuzzed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::HostedSession* session = new fuzz::HostedSession;
  CheckParsers(data, size);
  CheckHost(*session, data, size);
  return 0;
}
