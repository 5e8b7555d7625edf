// Pieces shared by the modes of netpeer, the stand-in for a state module in
// the network's end-to-end tests, its benchmark and its soak.
#pragma once

#include <cstdint>

#include "net/net_service_table.h"

// True once standard input is closed: the run that started this copy is done
// with it, or gone. A copy never outlives it.
bool StdinClosed();
// Prints "FAILED <what>" and returns the exit code of a failed run.
int Fail(const char* what);
// Prints one line and flushes it, for the test that reads the output.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The service table filled as the shell fills it, with the transport reset.
NetServiceTable OpenServices();
// The index of the "TCP/IP" provider, or -1.
int32_t TcpIpProvider(const NetServiceTable& net);
// Enumerates (a bounded number of times) until a session of that name is
// listed; its index, or -1.
int32_t FindSession(const NetServiceTable& net, const char* name);

// Opens the TCP/IP provider, hosts the session (or finds and joins it),
// creates the local player, hands it to the transport and waits (bounded)
// until the other player is listed. The local player's id, or 0 with
// "FAILED <what>" printed.
DPID OpenMatch(const NetServiceTable& net, bool host, const char* sessionName, int32_t maxPlayers,
               const char* shortName, const char* longName);
