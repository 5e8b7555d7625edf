// The "TCP/IP" provider's wire: frames on the session's TCP connections and
// the session enumeration datagrams on UDP. Everything read from a socket is
// checked here before any field is used.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dplay.h"

namespace velmor::dplay {

inline constexpr uint32_t kWireVersion = 1;
inline constexpr uint16_t kDefaultPort = 47624;
// DirectPlay's default enumeration time-out, on the platform clock.
inline constexpr uint32_t kEnumSessionsDefaultTimeoutMs = 1500;
// How long an Open or CreatePlayer waits for the host's answer (platform ms).
inline constexpr uint32_t kHostReplyTimeoutMs = 5000;
// The largest message body a player may send.
inline constexpr uint32_t kMaxMessageBytes = 8192;
inline constexpr uint32_t kMaxNameChars = 255;
// Frame header: kind (u16), reserved (u16, 0), body length (u32).
inline constexpr size_t kFrameHeaderBytes = 8;
inline constexpr uint32_t kMaxFrameBody = 8 + kMaxMessageBytes;

enum FrameKind : uint16_t {
  kJoinRequest = 1,    // app GUID, instance GUID, version
  kJoinAccept = 2,     // version
  kJoinRefuse = 3,     // HRESULT
  kCreatePlayer = 4,   // token, names
  kPlayerCreated = 5,  // token, HRESULT, id
  kPlayerAdded = 6,    // id, names
  kPlayerRemoved = 7,  // id
  kData = 8,           // from, to, bytes
  kDestroyPlayer = 9,  // id
};

// Little-endian writer and bounds-checked reader.
class Writer {
 public:
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    Raw(g.Data4, 8);
  }
  void Raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  // A name of at most kMaxNameChars characters, length first.
  void Name(const std::string& s) {
    const size_t n = s.size() > kMaxNameChars ? 0 : s.size();
    U8(static_cast<uint8_t>(n));
    Raw(s.data(), n);
  }
  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : itsData(data), itsSize(size) {}
  bool U8(uint8_t* v) {
    if (itsSize - itsPos < 1) return Fail();
    *v = itsData[itsPos++];
    return true;
  }
  bool U16(uint16_t* v) {
    uint8_t a, b;
    if (!U8(&a) || !U8(&b)) return false;
    *v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool U32(uint32_t* v) {
    uint16_t a, b;
    if (!U16(&a) || !U16(&b)) return false;
    *v = static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 16);
    return true;
  }
  bool Guid(GUID* g) {
    return U32(&g->Data1) && U16(&g->Data2) && U16(&g->Data3) && Raw(g->Data4, 8);
  }
  bool Raw(void* out, size_t n) {
    if (itsSize - itsPos < n) return Fail();
    std::memcpy(out, itsData + itsPos, n);
    itsPos += n;
    return true;
  }
  bool Name(std::string* s) {
    uint8_t n;
    if (!U8(&n)) return false;
    if (itsSize - itsPos < n) return Fail();
    s->assign(reinterpret_cast<const char*>(itsData + itsPos), n);
    itsPos += n;
    return true;
  }
  size_t Remaining() const { return itsSize - itsPos; }
  const uint8_t* Here() const { return itsData + itsPos; }
  bool AtEnd() const { return itsPos == itsSize; }
  bool ok() const { return itsOk; }

 private:
  bool Fail() {
    itsOk = false;
    return false;
  }
  const uint8_t* itsData;
  size_t itsSize;
  size_t itsPos = 0;
  bool itsOk = true;
};

// One complete frame cut from a connection's input.
struct Frame {
  uint16_t kind = 0;
  std::vector<uint8_t> body;
};

enum class CutResult { kFrame, kNeedMore, kBad };
// Cuts the first frame off the `size` bytes at `data`; on kFrame, *consumed
// is the frame's length on the wire. kBad (with a reason) for a length beyond
// the protocol maximum, a non-zero reserved field or an unknown kind.
CutResult CutFrame(const uint8_t* data, size_t size, Frame* frame, size_t* consumed, std::string* reason);
// The same on a buffer, which loses the frame's bytes.
CutResult CutFrame(std::vector<uint8_t>& input, Frame* frame, std::string* reason);
std::vector<uint8_t> MakeFrame(uint16_t kind, const std::vector<uint8_t>& body);

// Session enumeration datagrams.
inline constexpr uint32_t kEnumRequestMagic = 0x51504456;  // "VDPQ"
inline constexpr uint32_t kEnumReplyMagic = 0x52504456;    // "VDPR"
struct SessionAdvert {
  GUID instance{};
  GUID application{};
  uint32_t flags = 0;
  uint32_t maxPlayers = 0;
  uint32_t currentPlayers = 0;
  uint16_t tcpPort = 0;
  uint8_t joinable = 0;
  uint8_t hasPassword = 0;
  std::string name;
};
std::vector<uint8_t> MakeEnumRequest(const GUID& application);
bool ParseEnumRequest(const uint8_t* data, size_t size, GUID* application);
std::vector<uint8_t> MakeEnumReply(const SessionAdvert& advert);
bool ParseEnumReply(const uint8_t* data, size_t size, SessionAdvert* advert);

}  // namespace velmor::dplay
