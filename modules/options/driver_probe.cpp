// Render driver and Direct3D probes (see driver_probe.h).
#include "driver_probe.h"

#include <cstdio>
#include <cstring>

#include "d3d.h"
#include "rdv.h"
#include "windows.h"

// Finds out what a driver library and the display can do, and holds on to neither. A library is
// loaded, checked against kRdvExportNames, asked two questions and freed; the Direct3D interface
// is released once its devices have been enumerated. Each probe returns a struct whose defaults
// mean failure, so an early return needs no error code. OnDevice fills in the Direct3D result
// through the context pointer.
DriverProbe ProbeDriver(const char* libraryName) {
  DriverProbe probe;
  HMODULE library = LoadLibraryA(libraryName);
  if (library == nullptr) return probe;
  probe.loaded = true;
  probe.complete = true;
  for (const char* name : kRdvExportNames) {
    if (GetProcAddress(library, name) != nullptr) continue;
    probe.complete = false;
    std::snprintf(probe.missing, sizeof probe.missing, "%s", name);
    break;
  }
  // Asked only when no export was missing; otherwise both answers stay at -1.
  if (probe.complete) {
    auto usingHardware = reinterpret_cast<RdvVoidFn>(GetProcAddress(library, "RDV_UsingHardware"));
    auto getCaps = reinterpret_cast<RdvVoidFn>(GetProcAddress(library, "RDV_GetCaps"));
    probe.usingHardware = usingHardware();
    probe.getCapsResult = getCaps();
  }
  FreeLibrary(library);
  return probe;
}

namespace {

HRESULT CALLBACK OnDevice(LPGUID, LPSTR, LPSTR name, LPD3DDEVICEDESC hardware, LPD3DDEVICEDESC, LPVOID context) {
  auto* probe = static_cast<Direct3DProbe*>(context);
  // The first device with a hardware description is the one the drivers take.
  if (hardware == nullptr || hardware->dcmColorModel == 0) return D3DENUMRET_OK;
  probe->hardware = true;
  probe->renders16 = (hardware->dwDeviceRenderBitDepth & DDBD_16) != 0;
  probe->maxTextureWidth = hardware->dwMaxTextureWidth;
  probe->maxTextureHeight = hardware->dwMaxTextureHeight;
  std::snprintf(probe->name, sizeof probe->name, "%s", name != nullptr ? name : "");
  // Cancelling ends the enumeration, so a later device cannot overwrite this one.
  return D3DENUMRET_CANCEL;
}

}  // namespace

Direct3DProbe ProbeDirect3D(LPDIRECTDRAW directDraw) {
  Direct3DProbe probe;
  if (directDraw == nullptr) return probe;
  IDirect3D* d3d = nullptr;
  if (FAILED(directDraw->QueryInterface(IID_IDirect3D, reinterpret_cast<void**>(&d3d))) || d3d == nullptr)
    return probe;
  probe.present = true;
  d3d->EnumDevices(&OnDevice, &probe);
  d3d->Release();
  return probe;
}
