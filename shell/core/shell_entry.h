// The shell's entry point: the start-up sequence, the message loop and the
// shutdown, over the program-lifetime objects of shell_objects.h.
#pragma once

#include "windows.h"

// The standard GUI entry; only the instance is used. Returns the code of the
// final WM_QUIT; 0 when the window or the display cannot be set up, -1 when
// DirectSound cannot. Without a CD-ROM drive the process ends with code 0.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
