// One TCP connection of a session. The socket never blocks: the network
// thread reads it and cuts frames from its input, and any thread appends
// whole frames to its ordered output, which the socket takes at once when it
// can and the network thread writes later when it cannot. The output waiting
// is bounded; a peer that stops reading overflows it and the connection
// breaks, so that one slow reader never holds up the others.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace velmor::dplay {

// Output that may wait for one peer: far beyond what a transport with 256
// packets in flight and their resends needs, small enough that a peer that
// never reads costs little.
inline constexpr size_t kMaxQueuedBytesPerConnection = size_t{1} << 20;

class Connection {
 public:
  Connection(int fd, uint32_t id, uint64_t openedMs);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  enum class Sent {
    kDone,    // the socket took the whole frame
    kQueued,  // some of it waits for the network thread
    kBroken,  // the connection is broken: its queue overflowed, or the socket failed
  };
  // Appends a whole frame to the output, after everything appended before.
  Sent Send(const std::vector<uint8_t>& frame);
  // Network thread: writes what waits, as far as the socket takes it; false
  // once the connection is broken.
  bool Flush();
  bool HasQueued() const { return itsHasQueued.load(std::memory_order_acquire); }
  size_t QueuedBytes() const;

  // A broken connection is dropped by the network thread; a closing one once
  // its output is written.
  // `why` (a string that lives for ever) is what the debug output says when
  // the connection is dropped; the first reason given stays.
  void MarkBroken(const char* why);
  bool Broken() const { return itsBroken.load(std::memory_order_acquire); }
  const char* BrokenWhy() const { return itsWhy.load(std::memory_order_acquire); }
  void MarkClosing() { itsClosing.store(true, std::memory_order_release); }
  bool Closing() const { return itsClosing.load(std::memory_order_acquire); }

  int fd() const { return itsFd; }
  uint32_t id() const { return itsId; }
  uint64_t openedMs() const { return itsOpenedMs; }

  std::vector<uint8_t> input;  // the network thread only
  bool joined = false;         // under the object's lock

 private:
  // Under itsWriteLock: writes from the head of the queue; false when the
  // socket failed.
  bool WriteQueuedLocked();

  const int itsFd;
  const uint32_t itsId;
  const uint64_t itsOpenedMs;
  mutable std::mutex itsWriteLock;
  std::deque<std::vector<uint8_t>> itsQueue;  // whole frames; the first may be partly written
  size_t itsHeadWritten = 0;
  size_t itsQueuedBytes = 0;
  std::atomic<bool> itsHasQueued{false};
  std::atomic<bool> itsBroken{false};
  std::atomic<const char*> itsWhy{nullptr};
  std::atomic<bool> itsClosing{false};
};

}  // namespace velmor::dplay
