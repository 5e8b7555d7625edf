// DPWrap: an ordered, checksummed, acknowledged stream of payloads between
// the local player and one peer, over DPLIB, with its receive and resend
// threads running from DPWrapStart to DPWrapStop.
#pragma once

#include <cstdint>

#include "dplay.h"
#include "net/packet.h"

void DPWrapReset();
void DPWrapStart();
void DPWrapStop();
// False, with nothing sent and no sequence number used, for a length outside
// 0..256 or when the send buffer is full (the packet could never be resent).
bool DPWrapSend(const void* payload, int32_t length);
// Waits for the next packet in sequence (no time-out), copies its payload.
void DPWrapReceive(void* destination, int32_t* length);
int32_t DPWrapPacketReady();
void DPWrapSetLocalPlayer(DPID player);
int32_t DPWrapSetResend(int32_t flag);

bool SendRaw(const Packet& packet, int32_t byteCount);
DPID FindPeer();

// The pass interval of the resend thread and of GetDue.
inline constexpr int32_t kResendIntervalMs = 1000;
DWORD WINAPI ResendThreadFunc(LPVOID unused);
DWORD WINAPI ReceiveThreadFunc(LPVOID unused);

// Handles one message fetched for the local player: validation, the
// acknowledgement rule and storing. Used by the receive thread.
void DPWrapAcceptMessage(const Packet& packet, int32_t messageBytes);
// What the receive thread does each time it wakes: takes every message
// stored for the local player and accepts the peer's.
void DPWrapTakeMessages();
// One pass of the resend thread: frees what the peer acknowledged, resends
// what is due, and sends an explicit acknowledgement when one is owed.
void DPWrapResendPass();

// The transport state, read by the resend thread and by tests.
struct DPWrapState {
  uint32_t nextSendSequence;
  uint32_t nextExpectedSequence;
  uint32_t lastAckReceived;
  uint32_t lastAckSent;
  int32_t validPacketsReceived;
  DPID localPlayer;
  DPID peer;
  uint8_t resendEnabled;
  uint8_t terminate;
  bool receiveThreadRunning;
  bool resendThreadRunning;
  uint32_t resendPasses;  // passes the resend thread has finished since it started
};
DPWrapState DPWrapGetState();
