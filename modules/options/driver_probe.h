// What OPTIONS finds out about a render driver before offering it: whether
// its library loads by its bare name, whether it has all 41 exports, what
// RDV_UsingHardware and RDV_GetCaps answer, and, for the hardware drivers,
// which Direct3D device the display offers them.
#pragma once

#include <cstdint>

#include "ddraw.h"

struct DriverProbe {
  bool loaded = false;          // the library loaded
  bool complete = false;        // and every export was found
  char missing[40] = "";        // the first export that was not
  int32_t usingHardware = -1;   // RDV_UsingHardware
  int32_t getCapsResult = -1;   // RDV_GetCaps's result code
};

// Loads the library, binds the exports by name, asks, and frees it again.
DriverProbe ProbeDriver(const char* libraryName);

struct Direct3DProbe {
  bool present = false;         // the DirectDraw object offers Direct3D
  bool hardware = false;        // a device with a hardware description
  bool renders16 = false;       // that renders to 16-bit surfaces
  char name[48] = "";
  uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
};

// The Direct3D devices behind the display's DirectDraw object.
Direct3DProbe ProbeDirect3D(LPDIRECTDRAW directDraw);
