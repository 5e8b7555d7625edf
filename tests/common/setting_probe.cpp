// Reads every platform setting the README lists that a program without a
// window or a network session reads: the backend, the clock, the debugger
// output, the drive map and the font. Prints the backend that started; the
// warnings about unusable values go to stderr.
#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>

#include "velmor_platform.h"

int main() {
  printf("backend %s\n", PlatformBackendName());
  timeGetTime();
  OutputDebugStringA("setting probe\n");
  char drives[256];
  GetLogicalDriveStringsA(sizeof drives, drives);
  HDC dc = CreateCompatibleDC(NULL);
  SIZE size;
  GetTextExtentPoint32A(dc, "probe", 5, &size);
  DeleteDC(dc);
  return 0;
}
