// The definitions of the program-lifetime objects, in their construction
// order: one translation unit, so the order is the order of the lines below.
#include "core/shell_objects.h"

BitmapIndex& g_bitmapIndex = ShellBitmapIndex();  // constructs the index first
ModuleContext g_moduleContext;                    // palette buffer, drive scan
MusicStream g_musicStream;
ClassRegistry g_classRegistry;
WindowObject g_mainWindow;
DisplayManager g_display;
DPLIB g_dplib(kVelmorApplicationGuid);  // enumerates providers, starts its thread
PacketBuffer g_receiveBuffer(kTransportBufferSlots);
PacketBuffer g_sendBuffer(kTransportBufferSlots);

ParameterStructures g_parameterStructures;
ModuleHost g_moduleHost(g_moduleContext, g_parameterStructures, g_musicStream);
