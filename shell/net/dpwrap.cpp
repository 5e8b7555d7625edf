// DPWrap: the reliable transport over DPLIB, with its receive and resend threads.
#include "net/dpwrap.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "net/net_objects.h"
#include "windows.h"

namespace {

// Every value is read and written whole by several threads without a lock.
std::atomic<uint32_t> theNextSendSequence{1};
std::atomic<uint32_t> theNextExpectedSequence{1};
std::atomic<uint32_t> theLastAckReceived{0};
std::atomic<uint32_t> theLastAckSent{0};
std::atomic<int32_t> theValidPackets{0};
std::atomic<DPID> theLocalPlayer{0};
std::atomic<DPID> thePeer{0};
std::atomic<uint8_t> theResendEnabled{1};
std::atomic<uint8_t> theTerminate{0};
std::atomic<HANDLE> theMessageReady{nullptr};
std::atomic<uint32_t> theResendPasses{0};
HANDLE theReceiveThread = nullptr;  // the module's thread only
HANDLE theResendThread = nullptr;
DWORD theReceiveThreadId = 0;
DWORD theResendThreadId = 0;

void Debug(const char* text) { OutputDebugStringA(text); }

}  // namespace

void DPWrapReset() {
  theNextSendSequence = 1;
  theNextExpectedSequence = 1;
  theLastAckReceived = 0;
  theLastAckSent = 0;
  theValidPackets = 0;
  g_receiveBuffer.Clear();
  g_sendBuffer.Clear();
  theReceiveThread = nullptr;
  theResendThread = nullptr;
  theReceiveThreadId = 0;
  theResendThreadId = 0;
  theMessageReady = nullptr;
  theLocalPlayer = 0;
  thePeer = 0;
  theResendEnabled = 1;
}

void DPWrapStart() {
  theTerminate = 0;
  theResendEnabled = 1;
  if (theReceiveThread == nullptr) {
    DPWrapReset();
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "DPWrap: Message Ready Event");
    theMessageReady = event;
    g_dplib.SetNotifyEvent(event);
    theReceiveThread = CreateThread(nullptr, 0, &ReceiveThreadFunc, nullptr, 0, &theReceiveThreadId);
  }
  if (theResendThread == nullptr) {
    theResendThread = CreateThread(nullptr, 0, &ResendThreadFunc, nullptr, 0, &theResendThreadId);
  }
}

void DPWrapStop() {
  if (theReceiveThread == nullptr || theResendThread == nullptr) return;
  theTerminate = 1;
  HANDLE event = theMessageReady;
  if (event != nullptr) SetEvent(event);
  WaitForSingleObject(theReceiveThread, INFINITE);
  WaitForSingleObject(theResendThread, INFINITE);
  g_dplib.SetNotifyEvent(nullptr);
  CloseHandle(theReceiveThread);
  if (event != nullptr) CloseHandle(event);
  CloseHandle(theResendThread);
  theReceiveThread = nullptr;
  theMessageReady = nullptr;
  theResendThread = nullptr;
  theReceiveThreadId = 0;
  theResendThreadId = 0;
  theResendEnabled = 1;
}

DPID FindPeer() {
  const DPID local = theLocalPlayer;
  const int32_t count = g_dplib.GetPlayerCount();
  for (int32_t i = 0; i < count; ++i) {
    DPID id = g_dplib.GetPlayerId(i);
    if (id != local) return id;
  }
  return 0;
}

bool SendRaw(const Packet& packet, int32_t byteCount) {
  if (thePeer == 0) {
    Sleep(500);
    g_dplib.EnumeratePlayers();
    Sleep(250);
    thePeer = FindPeer();
  }
  g_dplib.Send(theLocalPlayer, thePeer, &packet, byteCount, true);
  return true;
}

bool DPWrapSend(const void* payload, int32_t length) {
  if (length < 0 || length > kPacketPayloadBytes) return false;
  if (length > 0 && payload == nullptr) return false;
  Packet packet;
  std::memset(&packet, 0, sizeof(packet));
  packet.length = length;
  packet.sequence = theNextSendSequence;
  uint32_t acknowledged = 0;
  if (theValidPackets != 0) {
    acknowledged = theNextExpectedSequence - 1;
    packet.flags = kPacketFlagAck;
    packet.ack = acknowledged;
  }
  if (length > 0) std::memcpy(packet.payload, payload, static_cast<size_t>(length));
  packet.checksum = PacketChecksum(packet);
  // A packet that cannot be kept for resending is not sent at all: the
  // module learns it must try again, and the sequence stays unused.
  if (!g_sendBuffer.Insert(packet)) return false;
  theNextSendSequence += 1;
  if ((packet.flags & kPacketFlagAck) != 0 && theLastAckSent < acknowledged) theLastAckSent = acknowledged;
  return SendRaw(packet, kPacketHeaderBytes + length);
}

void DPWrapAcceptMessage(const Packet& packet, int32_t messageBytes) {
  // Outside input: the length must fit the payload field and the message.
  if (messageBytes < kPacketHeaderBytes || packet.length < 0 || packet.length > kPacketPayloadBytes ||
      packet.length > messageBytes - kPacketHeaderBytes) {
    Debug("Packet Problem: Received a packet with an invalid length.\n");
    return;
  }
  if (packet.checksum != PacketChecksum(packet)) {
    Debug("Packet Problem: Received a packet with an invalid checksum.\n");
    return;
  }
  // The checksum misses many changes in the high bytes of a field, so two
  // values an honest peer never sends are refused: an acknowledgement of a
  // packet not sent yet (it would free packets that were never received),
  // and a sequence beyond what a peer with 256 unacknowledged packets can
  // have in flight (it would hold a receive slot for ever).
  const bool acknowledges = (packet.flags & (kPacketFlagAck | kPacketFlagExplicitAck)) != 0;
  const uint32_t expected = theNextExpectedSequence;
  if ((acknowledges && packet.ack >= theNextSendSequence) ||
      (packet.sequence >= expected && packet.sequence - expected >= static_cast<uint32_t>(kTransportBufferSlots))) {
    Debug("Packet Problem: Received a packet outside the acknowledgement or sequence window.\n");
    return;
  }
  theValidPackets += 1;
  if ((packet.flags & (kPacketFlagAck | kPacketFlagExplicitAck)) != 0) {
    const uint32_t last = theLastAckReceived;
    if (packet.ack > last || last == 0xFFFFFFFFu) theLastAckReceived = packet.ack;
  }
  // A resent packet that was already taken means our acknowledgement was
  // lost. It is repeated by the next resend pass: with both send buffers
  // full no data packet would ever carry it, and both sides would wait for
  // ever.
  if (packet.sequence != 0 && packet.sequence < theNextExpectedSequence) {
    const uint32_t before = packet.sequence - 1;
    if (theLastAckSent > before) theLastAckSent = before;
  }
  // A copy of a packet already waiting is not stored again: copies that pile
  // up behind a gap would fill the buffer and shut out the missing packet.
  if (packet.sequence >= theNextExpectedSequence && !g_receiveBuffer.Contains(packet.sequence)) {
    // A copy stored while the module was taking that very number outlives
    // the module's release; when the buffer is full such leftovers go first.
    if (!g_receiveBuffer.Insert(packet)) {
      g_receiveBuffer.ReleaseBelow(theNextExpectedSequence);
      g_receiveBuffer.Insert(packet);
    }
  }
}

void DPWrapTakeMessages() {
  while (g_dplib.CountMessages(theLocalPlayer) > 0) {
    Packet packet;
    int32_t packetBytes = 0;
    bool havePacket = false;
    bool fetchedAny = false;
    for (;;) {
      Packet fetched;
      std::memset(&fetched, 0, sizeof(fetched));
      DPID sender = 0;
      int32_t size = static_cast<int32_t>(sizeof(Packet));
      if (!g_dplib.FetchMessage(theLocalPlayer, &sender, &fetched, &size)) {
        // A message too large for any packet would stay stored for ever and
        // keep this loop spinning: take it out and drop it.
        uint8_t scratch[kDPLibMessageBytes];
        int32_t scratchSize = sizeof(scratch);
        if (g_dplib.CountMessages(theLocalPlayer) > 0 &&
            g_dplib.FetchMessage(theLocalPlayer, &sender, scratch, &scratchSize)) {
          Debug("Packet Problem: Received a message larger than a packet.\n");
          continue;
        }
        if (thePeer == 0 && fetchedAny) havePacket = true;
        break;
      }
      const DPID peer = thePeer;
      if (peer != 0 && sender == peer) {
        packet = fetched;
        packetBytes = size;
        havePacket = true;
        break;
      }
      Debug("DPWrapper: DPlay ERROR!  Received a message from another player!\n");
      if (peer == 0) {
        packet = fetched;
        packetBytes = size;
        fetchedAny = true;
      }
    }
    if (havePacket) DPWrapAcceptMessage(packet, packetBytes);
  }
}

DWORD WINAPI ReceiveThreadFunc(LPVOID) {
  for (;;) {
    HANDLE event = theMessageReady;
    WaitForSingleObject(event, INFINITE);
    ResetEvent(event);
    if (theTerminate != 0) return 0;
    DPWrapTakeMessages();
  }
}

void DPWrapReceive(void* destination, int32_t* length) {
  while (!g_receiveBuffer.Contains(theNextExpectedSequence)) Sleep(0);
  Packet packet;
  if (!g_receiveBuffer.Take(theNextExpectedSequence, &packet)) packet.length = 0;
  if (packet.length > 0) std::memcpy(destination, packet.payload, static_cast<size_t>(packet.length));
  if (length != nullptr) *length = packet.length;
  theNextExpectedSequence += 1;
  g_receiveBuffer.ReleaseBelow(theNextExpectedSequence);
}

int32_t DPWrapPacketReady() { return g_receiveBuffer.Contains(theNextExpectedSequence) ? 1 : 0; }

void DPWrapSetLocalPlayer(DPID player) {
  theLocalPlayer = player;
  thePeer = 0;
}

int32_t DPWrapSetResend(int32_t flag) {
  const uint8_t low = static_cast<uint8_t>(flag & 0xFF);
  theResendEnabled = low != 0 ? 1 : 0;
  return low;
}

void DPWrapResendPass() {
  g_sendBuffer.ReleaseBelow(theLastAckReceived + 1);
  Packet packet;
  while (theResendEnabled != 0 && g_sendBuffer.GetDue(kResendIntervalMs, &packet)) {
    SendRaw(packet, kPacketHeaderBytes + packet.length);
    char text[120];
    std::snprintf(text, sizeof(text), "ResendThreadFunc(): Resending packet %d.  Last ack was for %d.\n",
                  static_cast<int>(packet.sequence), static_cast<int>(theLastAckReceived.load()));
    Debug(text);
  }
  const uint32_t taken = theNextExpectedSequence - 1;
  if (theLastAckSent < taken && theValidPackets != 0) {
    Packet ack;
    std::memset(&ack, 0, sizeof(ack));
    ack.flags = kPacketFlagExplicitAck;
    ack.ack = taken;
    ack.checksum = PacketChecksum(ack);
    theLastAckSent = taken;
    char text[80];
    std::snprintf(text, sizeof(text), "ResendThreadFunc(): Sending explicit ACK of %d.\n", static_cast<int>(taken));
    Debug(text);
    SendRaw(ack, kPacketHeaderBytes);
  }
}

DWORD WINAPI ResendThreadFunc(LPVOID) {
  for (;;) {
    if (theTerminate != 0) return 0;
    DPWrapResendPass();
    theResendPasses += 1;
    Sleep(kResendIntervalMs);
  }
}

DPWrapState DPWrapGetState() {
  DPWrapState s;
  s.nextSendSequence = theNextSendSequence;
  s.nextExpectedSequence = theNextExpectedSequence;
  s.lastAckReceived = theLastAckReceived;
  s.lastAckSent = theLastAckSent;
  s.validPacketsReceived = theValidPackets;
  s.localPlayer = theLocalPlayer;
  s.peer = thePeer;
  s.resendEnabled = theResendEnabled;
  s.terminate = theTerminate;
  s.receiveThreadRunning = theReceiveThread != nullptr;
  s.resendThreadRunning = theResendThread != nullptr;
  s.resendPasses = theResendPasses;
  return s;
}
