// A stand-in for a state module in the network's end-to-end tests, its
// benchmark and its soak. It builds the program's network objects as the
// shell does and drives them through the service table (or DPLIB itself,
// where a test needs to reach below the transport).
//
//   netpeer host|join <count> <seed> [session name] [max players]
//   netpeer echo <tcp port>
//   netpeer racehost|raceguest <rounds> <count>
//   netpeer soak host|join <seconds> <seed>
//   netpeer hostile <port> <seconds>
//
// Each mode prints "READY" once connected and "FAILED <what>" when something
// goes wrong; see peer_modes.h for what each one checks. Every mode ends when
// its standard input closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net_objects.h"
#include "peer_modes.h"

DPLIB g_dplib(kVelmorApplicationGuid);
PacketBuffer g_receiveBuffer(kTransportBufferSlots);
PacketBuffer g_sendBuffer(kTransportBufferSlots);

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: netpeer host|join <count> <seed> [session name] [max players]\n"
               "       netpeer echo <tcp port>\n"
               "       netpeer racehost|raceguest <rounds> <count>\n"
               "       netpeer soak host|join <seconds> <seed>\n"
               "       netpeer hostile <port> <seconds>\n");
  return 64;
}

long Number(const char* text) { return std::strtol(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "echo" && argc == 3) return RunEcho(static_cast<uint16_t>(Number(argv[2])));
  if (mode == "racehost" && argc == 4) return RunRaceHost(Number(argv[2]), Number(argv[3]));
  if (mode == "raceguest" && argc == 4) return RunRaceGuest(Number(argv[2]), Number(argv[3]));
  if (mode == "soak" && argc == 5 && (std::strcmp(argv[2], "host") == 0 || std::strcmp(argv[2], "join") == 0)) {
    return RunSoak(std::strcmp(argv[2], "host") == 0, Number(argv[3]),
                   static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  }
  if (mode == "hostile" && argc == 4) return RunHostile(static_cast<uint16_t>(Number(argv[2])), Number(argv[3]));
  if ((mode == "host" || mode == "join") && argc >= 4) {
    const char* sessionName = argc > 4 ? argv[4] : "netpeer";
    const int32_t maxPlayers = argc > 5 ? static_cast<int32_t>(Number(argv[5])) : 2;
    return RunStream(mode == "host", Number(argv[2]), static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                     sessionName, maxPlayers);
  }
  return Usage();
}
