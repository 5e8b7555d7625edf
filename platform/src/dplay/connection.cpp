// One non-blocking TCP connection of a session with its bounded output.
#include "dplay/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmor::dplay {

namespace {

// Bytes written, 0 when the socket takes no more now, -1 when it failed.
ssize_t WriteSome(int fd, const uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace

Connection::Connection(int fd, uint32_t id, uint64_t openedMs) : itsFd(fd), itsId(id), itsOpenedMs(openedMs) {}

Connection::~Connection() {
  if (itsFd >= 0) close(itsFd);
}

void Connection::MarkBroken(const char* why) {
  const char* none = nullptr;
  // The exchange succeeds only while no reason is stored. The reason goes in before the flag, so a
  // thread that sees Broken() can already read it.
  itsWhy.compare_exchange_strong(none, why, std::memory_order_acq_rel);
  itsBroken.store(true, std::memory_order_release);
}

Connection::Sent Connection::Send(const std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> hold(itsWriteLock);
  if (Broken()) return Sent::kBroken;
  size_t done = 0;
  // Writing straight to the socket is allowed only with an empty queue; otherwise this frame would
  // overtake bytes that wait from earlier ones.
  if (itsQueue.empty()) {
    // The common case: nothing waits, and the socket takes the frame now.
    while (done < frame.size()) {
      const ssize_t n = WriteSome(itsFd, frame.data() + done, frame.size() - done);
      if (n < 0) {
        MarkBroken("the connection failed");
        return Sent::kBroken;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == frame.size()) return Sent::kDone;
  }
  const size_t rest = frame.size() - done;
  // The limit counts unsent bytes. With 1048000 of the 1048576 waiting, a rest of 576 still fits
  // and one of 577 breaks the connection.
  if (itsQueuedBytes + rest > kMaxQueuedBytesPerConnection) {
    MarkBroken("its peer stopped reading");
    return Sent::kBroken;
  }
  if (done == 0) {
    itsQueue.push_back(frame);
  } else {
    // The socket already took the start of this frame, so just its tail is queued and the peer
    // still receives the frame whole.
    itsQueue.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(done), frame.end());
  }
  itsQueuedBytes += rest;
  itsHasQueued.store(true, std::memory_order_release);
  return Sent::kQueued;
}

bool Connection::WriteQueuedLocked() {
  while (!itsQueue.empty()) {
    const std::vector<uint8_t>& head = itsQueue.front();
    const ssize_t n = WriteSome(itsFd, head.data() + itsHeadWritten, head.size() - itsHeadWritten);
    if (n < 0) return false;
    // A full socket is no failure: itsHeadWritten keeps the position inside the head frame for the
    // next Flush.
    if (n == 0) return true;
    itsHeadWritten += static_cast<size_t>(n);
    itsQueuedBytes -= static_cast<size_t>(n);
    if (itsHeadWritten == head.size()) {
      itsQueue.pop_front();
      itsHeadWritten = 0;
    }
  }
  return true;
}

bool Connection::Flush() {
  std::lock_guard<std::mutex> hold(itsWriteLock);
  if (Broken()) return false;
  if (!WriteQueuedLocked()) {
    MarkBroken("the connection failed");
    return false;
  }
  // Updated under the write lock, as in Send, so that the flag cannot contradict the queue after a
  // concurrent append.
  itsHasQueued.store(!itsQueue.empty(), std::memory_order_release);
  return true;
}

size_t Connection::QueuedBytes() const {
  std::lock_guard<std::mutex> hold(itsWriteLock);
  return itsQueuedBytes;
}

}  // namespace velmor::dplay
