// The DirectPlay wire on a session's TCP connection: any byte stream a
// hostile copy sends the platform's host, cut into the chunks its writes
// arrive in, after a valid join request or none. The host answers only
// with well-formed frames, keeps its inbox within the provider's limits, and
// ends every connection whose other side has finished: a connection it
// keeps open for ever would be a way to shut out real players.
#include <cerrno>
#include <cstring>

#include "dplay/wire.h"
#include "dplay_session.h"

namespace {

using velmor::dplay::CutFrame;
using velmor::dplay::CutResult;
using velmor::dplay::Frame;

std::string JoinRequest(const GUID& instance) {
  velmor::dplay::Writer body;
  body.Guid(fuzz::kFuzzApplication);
  body.Guid(instance);
  body.U32(velmor::dplay::kWireVersion);
  std::vector<uint8_t> frame = velmor::dplay::MakeFrame(velmor::dplay::kJoinRequest, body.bytes);
  return std::string(frame.begin(), frame.end());
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the host dropped the connection: a valid outcome
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads what the host sends until it closes; every whole frame in it is
// one the protocol allows.
void ReadUntilClosed(int fd) {
  std::vector<uint8_t> input;
  for (;;) {
    FUZZ_CHECK(fuzz::PollOne(fd, POLLIN, fuzz::kHostAnswerMs) == 1);  // the host never ended a finished connection
    uint8_t chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // closed, or reset by a host that dropped us
    input.insert(input.end(), chunk, chunk + n);
    for (;;) {
      Frame frame;
      std::string why;
      const CutResult cut = CutFrame(input, &frame, &why);
      FUZZ_CHECK(cut != CutResult::kBad);
      if (cut == CutResult::kNeedMore) break;
    }
  }
}

// A connection to the host. libFuzzer's timer signal can interrupt connect
// (EINTR); the connection is then still being made, and is waited for.
int ConnectToHost(const fuzz::HostedSession& session) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  FUZZ_CHECK(fd >= 0);
  const sockaddr_in host = fuzz::Loopback(session.port);
  int error = connect(fd, reinterpret_cast<const sockaddr*>(&host), sizeof host) == 0 ? 0 : errno;
  if (error == EINTR) {
    FUZZ_CHECK(fuzz::PollOne(fd, POLLOUT, fuzz::kHostAnswerMs) == 1);
    socklen_t size = sizeof error;
    FUZZ_CHECK(getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0);
  }
  if (error != 0) std::fprintf(stderr, "connect to the host: %s\n", std::strerror(error));
  FUZZ_CHECK(error == 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::HostedSession* session = new fuzz::HostedSession;
  fuzz::Input input(data, size);
  const uint8_t flags = input.U8();
  // How the stream arrives: whole, or in writes of 1, 3 or 61 bytes.
  static const size_t kChunks[] = {SIZE_MAX, 1, 3, 61};
  const size_t chunk = kChunks[flags & 3];
  std::string stream;
  if ((flags & 4) != 0) stream = JoinRequest(session->instance);
  stream.append(reinterpret_cast<const char*>(input.Here()), input.Remaining());

  const int fd = ConnectToHost(*session);
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  for (size_t at = 0; at < stream.size(); at += chunk) {
    if (!SendAll(fd, bytes + at, std::min(chunk, stream.size() - at))) break;
  }
  shutdown(fd, SHUT_WR);
  ReadUntilClosed(fd);
  // Closed with a reset: a million orderly closes from this side would each
  // hold a local port in TIME_WAIT, and the ports would run out.
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
  session->Drain();
  return 0;
}
