// What the Direct3D area offers inside the platform, and how its objects meet.
//
// The area is reached through DirectDraw's QueryInterface hooks: the Direct3D
// object from the DirectDraw object, a device and a texture interface from a
// surface. One device object serves a render surface, through both the
// execute-buffer and the DrawPrimitive interface, so that texture handles and
// render states are one set whichever family the client uses. All drawing
// goes through the rasterizer core (raster/), one per device.
//
// Locks: every entry point takes the Direct3D lock (the area lock order is in
// common/area_lock.h); it may then call DirectDraw, which takes its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/area_lock.h"
#include "d3d.h"
#include "ddraw/ddraw_internal.h"

namespace velmor::d3d {

AreaLock& Direct3DLock();

// Device settings: what the one device reports and accepts. Tests change them
// through the test-control API; a device reads them when asked.
struct DeviceSettings {
  D3DDEVICEDESC hardware;                  // what FindDevice, EnumDevices and GetCaps report
  std::vector<DDPIXELFORMAT> textureFormats;  // what EnumTextureFormats offers, in order
  struct Refusal {
    D3DRENDERSTATETYPE state;
    HRESULT result;
  };
  std::vector<Refusal> refused;            // render states the device will not take
};

// The settings in force (under the Direct3D lock).
DeviceSettings& Settings();
// The description a device of the defaults reports.
D3DDEVICEDESC DefaultDescription();

// The result a refused render state gives, or D3D_OK (under the lock).
HRESULT RefusalOf(D3DRENDERSTATETYPE state);

// Fails a call as a test asked (FailCall with the call's name).
bool Forced(const char* call, HRESULT* hr);

// Registers the Direct3D interfaces with DirectDraw; runs once, when the
// platform is loaded.
void RegisterDirect3D();

// COM plumbing of the area's objects.

// Answers QueryInterface with one of the object's interfaces, with a new reference.
template <typename Interface, typename Object>
HRESULT Hand(Object* object, LPVOID* out) {
  object->AddRef();
  *out = static_cast<Interface*>(object);
  return D3D_OK;
}

// References are dropped as DirectDraw drops them (ddraw::DropReference: an
// extra Release is ignored). For an object a registry hands out under the
// Direct3D lock, the last reference goes, and `leave` takes the object out of
// its registries, under the lock, so that nobody finds it between the two.
// True when the caller deletes the object.
template <typename Leave>
bool DropRegistered(std::atomic<ULONG>& refs, ULONG* left, Leave&& leave) {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  if (!ddraw::DropReference(refs, left)) return false;
  leave();
  return true;
}

}  // namespace velmor::d3d
