// Frames and enumeration datagrams of the "TCP/IP" provider.
#include "dplay/wire.h"

namespace velmor::dplay {

// Turns a TCP byte stream into frames and back, and builds and parses the UDP datagrams that ask
// for and describe sessions. CutFrame judges the header before waiting for the body, so a bad kind
// or length is refused as soon as eight bytes are in. Each Make function writes its fields in the
// order its reading counterpart expects, so the two must change together.
CutResult CutFrame(const uint8_t* data, size_t size, Frame* frame, size_t* consumed, std::string* reason) {
  if (size < kFrameHeaderBytes) return CutResult::kNeedMore;
  Reader header(data, kFrameHeaderBytes);
  uint16_t kind = 0, reserved = 0;
  uint32_t length = 0;
  header.U16(&kind);
  header.U16(&reserved);
  header.U32(&length);
  if (reserved != 0) {
    *reason = "bad frame header";
    return CutResult::kBad;
  }
  if (kind < kJoinRequest || kind > kDestroyPlayer) {
    *reason = "unknown frame kind " + std::to_string(kind);
    return CutResult::kBad;
  }
  if (length > kMaxFrameBody) {
    *reason = "frame of " + std::to_string(length) + " bytes is beyond the maximum";
    return CutResult::kBad;
  }
  // The size check at the top keeps this subtraction from wrapping. With 12 bytes held and a
  // length of 10, 4 is less than 10 and more input is needed.
  if (size - kFrameHeaderBytes < length) return CutResult::kNeedMore;
  frame->kind = kind;
  frame->body.assign(data + kFrameHeaderBytes, data + kFrameHeaderBytes + length);
  *consumed = kFrameHeaderBytes + length;
  return CutResult::kFrame;
}

// The input shrinks only on kFrame; a partial or bad frame stays in place.
CutResult CutFrame(std::vector<uint8_t>& input, Frame* frame, std::string* reason) {
  size_t consumed = 0;
  const CutResult cut = CutFrame(input.data(), input.size(), frame, &consumed, reason);
  if (cut == CutResult::kFrame) input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(consumed));
  return cut;
}

// The body's size is not checked here: beyond kMaxFrameBody, CutFrame at the other end answers
// kBad.
std::vector<uint8_t> MakeFrame(uint16_t kind, const std::vector<uint8_t>& body) {
  Writer w;
  w.U16(kind);
  w.U16(0);
  w.U32(static_cast<uint32_t>(body.size()));
  w.Raw(body.data(), body.size());
  // The move avoids a copy, since a member of a local is not moved implicitly.
  return std::move(w.bytes);
}

std::vector<uint8_t> MakeEnumRequest(const GUID& application) {
  Writer w;
  w.U32(kEnumRequestMagic);
  w.U32(kWireVersion);
  w.Guid(application);
  return std::move(w.bytes);
}

// *application may be filled even when the result is false, so use it only on true.
bool ParseEnumRequest(const uint8_t* data, size_t size, GUID* application) {
  Reader r(data, size);
  uint32_t magic = 0, version = 0;
  if (!r.U32(&magic) || !r.U32(&version) || !r.Guid(application)) return false;
  return magic == kEnumRequestMagic && version == kWireVersion && r.AtEnd();
}

std::vector<uint8_t> MakeEnumReply(const SessionAdvert& a) {
  Writer w;
  w.U32(kEnumReplyMagic);
  w.U32(kWireVersion);
  w.Guid(a.instance);
  w.Guid(a.application);
  w.U32(a.flags);
  w.U32(a.maxPlayers);
  w.U32(a.currentPlayers);
  w.U16(a.tcpPort);
  w.U8(a.joinable);
  w.U8(a.hasPassword);
  w.Name(a.name);
  return std::move(w.bytes);
}

bool ParseEnumReply(const uint8_t* data, size_t size, SessionAdvert* a) {
  Reader r(data, size);
  uint32_t magic = 0, version = 0;
  bool ok = r.U32(&magic) && r.U32(&version) && r.Guid(&a->instance) && r.Guid(&a->application) &&
            r.U32(&a->flags) && r.U32(&a->maxPlayers) && r.U32(&a->currentPlayers) && r.U16(&a->tcpPort) &&
            r.U8(&a->joinable) && r.U8(&a->hasPassword) && r.Name(&a->name);
  // Trailing bytes and port 0 are refused; on false, *a may be partly filled.
  return ok && magic == kEnumReplyMagic && version == kWireVersion && r.AtEnd() && a->tcpPort != 0;
}

}  // namespace velmor::dplay
