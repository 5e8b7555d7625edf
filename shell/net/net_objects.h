// The program-lifetime network objects. The program defines them in its
// static-object unit, in this order after the display manager, so that they
// are constructed before the entry point runs:
//   DPLIB g_dplib(kVelmorApplicationGuid);
//   PacketBuffer g_receiveBuffer(256);
//   PacketBuffer g_sendBuffer(256);
#pragma once

#include "net/dplib.h"
#include "net/packet_buffer.h"

inline constexpr int32_t kTransportBufferSlots = 256;

extern DPLIB g_dplib;
extern PacketBuffer g_receiveBuffer;
extern PacketBuffer g_sendBuffer;
