// Where the "TCP/IP" provider listens, asks and connects: the VELMOR_DPLAY_
// settings, and sockets bound and connected within bounded time.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::dplay {

// VELMOR_DPLAY_PORT, or the default port.
uint16_t SettingPort();
// VELMOR_DPLAY_BIND as an IPv4 address (127.0.0.1 by default); false with
// the text in *text when it is not one.
bool BindAddress(in_addr* address, std::string* text);
// Where EnumSessions asks: VELMOR_DPLAY_HOSTS, entries "host" or "host:port"
// separated by commas or spaces; the word "broadcast" adds the local
// broadcast address and sets *broadcast.
std::vector<sockaddr_in> EnumTargets(bool* broadcast);
// A non-blocking socket bound to address:port (listening, for TCP); -1 on
// failure with errno set.
int BindSocket(int type, const in_addr& address, uint16_t port);
// A non-blocking TCP connection to the address, made within `platformMs`;
// -1 when it cannot be made.
int ConnectWithin(const sockaddr_in& address, uint32_t platformMs);

}  // namespace velmor::dplay
