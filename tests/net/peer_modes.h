// The modes of netpeer; each returns the process's exit code.
#pragma once

#include <cstdint>

// host|join: streams `count` payloads of random lengths to the other copy
// while checking each one that arrives: once, in order, intact.
int RunStream(bool host, long count, uint32_t seed, const char* sessionName, int32_t maxPlayers);
// echo: joins the benchmark's session and sends back what arrives, over the
// transport and over a plain TCP connection to the benchmark alike.
int RunEcho(uint16_t tcpPort);
// racehost|raceguest: a guest joins `rounds` times with a fresh player; the
// host sends `count` numbered guaranteed messages to each new player the
// moment the player list first shows it, and the guest checks they all come.
int RunRaceHost(long rounds, long count);
int RunRaceGuest(long rounds, long count);
// soak host|join: one side of the network soak (see peer_soak.cpp).
int RunSoak(bool host, long seconds, uint32_t seed);
// hostile: garbage at a session host for the given time (see peer_hostile.cpp).
int RunHostile(uint16_t port, long seconds);
