// The Direct3D object and the device as drivers find them: the interfaces
// behind DirectDraw's QueryInterface, the device search and enumeration, the
// description and what the test control changes of it, and the named calls a
// test can make fail.
#include <functional>

#include "d3d_fixture.h"

namespace d3d_test {
namespace {

using Direct3D = World;

// Checks which device the Direct3D object finds, what that device reports, how its interfaces
// relate and how armed failures come through. Search and Result build zeroed records with their
// size fields set, which FindDevice checks before it answers. The tests work on the World
// fixture's objects, and further references are either kept there or released on the spot. Changes
// made through the test control last until ResetDevice, which the fixture also calls after each
// test.
D3DFINDDEVICESEARCH Search(DWORD flags, DWORD textureCaps = 0) {
  D3DFINDDEVICESEARCH s{};
  s.dwSize = sizeof s;
  s.dwFlags = flags;
  s.bHardware = TRUE;
  s.dpcPrimCaps.dwTextureCaps = textureCaps;
  return s;
}

// Taken afresh before a search, so that no value from an earlier answer can satisfy a check.
D3DFINDDEVICERESULT Result() {
  D3DFINDDEVICERESULT r{};
  r.dwSize = sizeof r;
  return r;
}

TEST_F(Direct3D, SearchesOfBothDriversFindTheHardwareDevice) {
  IDirect3D2* d3d2 = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d2)), D3D_OK);
  Keep(d3d2);
  // The two searches differ in interface as well as in flags: second sends the search through
  // IDirect3D2 instead of IDirect3D.
  struct Case {
    D3DFINDDEVICESEARCH search;
    bool second;
  } cases[] = {
      {Search(D3DFDS_HARDWARE | D3DFDS_TRIANGLES, D3DPTEXTURECAPS_PERSPECTIVE), false},
      {Search(D3DFDS_HARDWARE), true},
  };
  for (Case& c : cases) {
    D3DFINDDEVICERESULT r = Result();
    ASSERT_EQ(c.second ? d3d2->FindDevice(&c.search, &r) : d3d->FindDevice(&c.search, &r), D3D_OK);
    EXPECT_EQ(r.guid, IID_IDirect3DHALDevice);
    // The field is a mask of supported depths, so the test looks for the 16-bit flag and lets
    // others be set.
    EXPECT_NE(r.ddHwDesc.dwDeviceRenderBitDepth & DDBD_16, 0u);
    EXPECT_NE(r.ddHwDesc.dpcTriCaps.dwTextureFilterCaps & D3DPTFILTERCAPS_LINEAR, 0u);
    EXPECT_EQ(r.ddHwDesc.dwSize, sizeof(D3DDEVICEDESC));
    EXPECT_EQ(r.ddSwDesc.dcmColorModel, 0u);  // no software emulation
  }
}

TEST_F(Direct3D, SearchMatchesOnlyWhatTheDeviceHas) {
  // The flags choose which fields are compared. Square-only textures are refused when
  // D3DFDS_TEXTURECAPS names them, yet the same caps do no harm in the last case, where only the z
  // compare caps are named. The software case keeps D3DFDS_HARDWARE but turns bHardware off, which
  // asks for a device that is not hardware.
  struct Case {
    const char* name;
    D3DFINDDEVICESEARCH search;
    HRESULT result;
  } cases[] = {
      {"software device", [] { auto s = Search(D3DFDS_HARDWARE); s.bHardware = FALSE; return s; }(), DDERR_NOTFOUND},
      {"square-only textures", Search(D3DFDS_TRIANGLES | D3DFDS_TEXTURECAPS, D3DPTEXTURECAPS_SQUAREONLY),
       DDERR_NOTFOUND},
      {"other guid", [] { auto s = Search(D3DFDS_GUID); s.guid = IID_IDirect3DRGBDevice; return s; }(),
       DDERR_NOTFOUND},
      {"its guid", [] { auto s = Search(D3DFDS_GUID); s.guid = IID_IDirect3DHALDevice; return s; }(), D3D_OK},
      {"mono colour", [] { auto s = Search(D3DFDS_COLORMODEL); s.dcmColorModel = D3DCOLOR_MONO; return s; }(),
       DDERR_NOTFOUND},
      // A named field counts alone: the texture caps asked for are beside the point.
      {"named field", [] { auto s = Search(D3DFDS_TRIANGLES | D3DFDS_ZCMPCAPS, D3DPTEXTURECAPS_SQUAREONLY);
                           s.dpcPrimCaps.dwZCmpCaps = D3DPCMPCAPS_LESSEQUAL; return s; }(), D3D_OK},
  };
  for (Case& c : cases) {
    D3DFINDDEVICERESULT r = Result();
    EXPECT_EQ(d3d->FindDevice(&c.search, &r), c.result) << c.name;
  }
  // Records of the wrong size are refused.
  D3DFINDDEVICESEARCH s = Search(D3DFDS_HARDWARE);
  D3DFINDDEVICERESULT r = Result();
  r.dwSize = 400;
  EXPECT_EQ(d3d->FindDevice(&s, &r), DDERR_INVALIDPARAMS);
  // The result record is made good before the search record is spoiled, so each refusal has a
  // single cause.
  r = Result();
  s.dwSize = 88;
  EXPECT_EQ(d3d->FindDevice(&s, &r), DDERR_INVALIDPARAMS);
  EXPECT_EQ(d3d->FindDevice(nullptr, &r), DDERR_INVALIDPARAMS);
}

TEST_F(Direct3D, TestControlChangesWhatTheDeviceReports) {
  // Starting from the default description means that only the three fields changed below differ
  // from a normal device.
  D3DDEVICEDESC hw = velmor::testing::DefaultDeviceDescription();
  hw.dwDeviceRenderBitDepth = DDBD_8;
  hw.dwMaxBufferSize = 10000;
  // Added to the default caps rather than replacing them, so the search for perspective textures
  // below still finds the device.
  hw.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
  velmor::testing::SetDeviceDescription(hw);
  D3DFINDDEVICESEARCH s = Search(D3DFDS_HARDWARE | D3DFDS_TRIANGLES, D3DPTEXTURECAPS_PERSPECTIVE);
  D3DFINDDEVICERESULT r = Result();
  ASSERT_EQ(d3d->FindDevice(&s, &r), D3D_OK);
  EXPECT_EQ(r.ddHwDesc.dwDeviceRenderBitDepth, DWORD(DDBD_8));
  EXPECT_EQ(r.ddHwDesc.dwMaxBufferSize, 10000u);
  // The existing device reports it too, and holds to its buffer limit.
  D3DDEVICEDESC got{}, emulated{};
  // GetCaps reads dwSize to learn how much it may write, so both records need it before the call.
  got.dwSize = emulated.dwSize = sizeof got;
  ASSERT_EQ(device->GetCaps(&got, &emulated), D3D_OK);
  EXPECT_NE(got.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY, 0u);
  D3DEXECUTEBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = D3DDEB_BUFSIZE;
  // One byte over the limit of 10000 is refused, and exactly 10000 is accepted below.
  desc.dwBufferSize = 10001;
  IDirect3DExecuteBuffer* b = nullptr;
  EXPECT_EQ(device->CreateExecuteBuffer(&desc, &b, nullptr), DDERR_INVALIDPARAMS);
  desc.dwBufferSize = 10000;
  ASSERT_EQ(device->CreateExecuteBuffer(&desc, &b, nullptr), D3D_OK);
  b->Release();
  // Reset in the middle of the test to show that the same Direct3D object goes back to reporting
  // 16 bits without being created again.
  velmor::testing::ResetDevice();
  r = Result();
  ASSERT_EQ(d3d->FindDevice(&s, &r), D3D_OK);
  EXPECT_EQ(r.ddHwDesc.dwDeviceRenderBitDepth, DWORD(DDBD_16));
}

TEST_F(Direct3D, EnumDevicesOffersTheOneDevice) {
  struct Seen {
    int calls = 0;
    GUID guid{};
    DWORD bits = 0;
  } seen;
  // The callback captures nothing, so that it converts to a plain function pointer; what it sees
  // goes out through the context pointer.
  auto callback = [](LPGUID guid, LPSTR description, LPSTR name, LPD3DDEVICEDESC hw, LPD3DDEVICEDESC,
                     LPVOID context) CALLBACK -> HRESULT {
    auto* s = static_cast<Seen*>(context);
    ++s->calls;
    s->guid = *guid;
    s->bits = hw->dwDeviceRenderBitDepth;
    EXPECT_NE(description[0], '\0');
    EXPECT_NE(name[0], '\0');
    // This value asks for the next device, so a count of 1 means there was no other, not that the
    // enumeration was stopped early.
    return D3DENUMRET_OK;
  };
  ASSERT_EQ(d3d->EnumDevices(callback, &seen), D3D_OK);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.guid, IID_IDirect3DHALDevice);
  EXPECT_EQ(seen.bits, DWORD(DDBD_16));
  EXPECT_EQ(d3d->EnumDevices(nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(Direct3D, GetCapsCopiesWhatTheRecordHoldsAndNoMore) {
  D3DDEVICEDESC hw, emulated;
  // The fill pattern shows where the copy ends, since a byte that GetCaps does not write keeps
  // 0xAB.
  std::memset(&hw, 0xAB, sizeof hw);
  hw.dwSize = 100;  // an older, shorter record
  emulated.dwSize = sizeof emulated;
  ASSERT_EQ(device->GetCaps(&hw, &emulated), D3D_OK);
  // The caller's size is kept and not replaced by the size of the full record.
  EXPECT_EQ(hw.dwSize, 100u);
  // The line caps start at byte 44 and take 56 bytes, so they end exactly at byte 100 and are the
  // last part a record of this size can hold.
  EXPECT_EQ(hw.dpcLineCaps.dwSize, sizeof(D3DPRIMCAPS));  // inside the first 100 bytes
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&hw)[100], 0xAB);   // beyond them: untouched
  EXPECT_EQ(emulated.dcmColorModel, 0u);
  hw.dwSize = 0;
  EXPECT_EQ(device->GetCaps(&hw, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->GetCaps(nullptr, nullptr), DDERR_INVALIDPARAMS);
}

// One device serves a surface through both interface families: texture
// handles and render states are shared.
TEST_F(Direct3D, OneDeviceBehindBothFamilies) {
  // The lambda returns a pointer, so it uses EXPECT; a failed ASSERT returns without a value and
  // would not compile here.
  IDirect3D2* d3d2 = Keep([&] {
    IDirect3D2* p = nullptr;
    EXPECT_EQ(d3d->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&p)), D3D_OK);
    return p;
  }());
  IDirect3DDevice2* device2 = nullptr;
  // The target already has a device from the fixture, so this call hands out that device's second
  // interface and does not make another device.
  ASSERT_EQ(d3d2->CreateDevice(IID_IDirect3DHALDevice, target, &device2), D3D_OK);
  Keep(device2);
  IDirect3DDevice2* viaQuery = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IDirect3DDevice2, reinterpret_cast<void**>(&viaQuery)), D3D_OK);
  Keep(viaQuery);
  // Both routes give the same pointer, yet each call added a reference, which is why each result
  // is kept separately.
  EXPECT_EQ(viaQuery, device2);
  IDirect3DDevice* again = nullptr;
  ASSERT_EQ(target->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&again)), D3D_OK);
  Keep(again);
  EXPECT_EQ(again, device);
  // A new device compares with LESSEQUAL, so reading GREATER back cannot be the default showing
  // through.
  ASSERT_EQ(device2->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER), D3D_OK);
  DWORD value = 0;
  ASSERT_EQ(viaQuery->GetRenderState(D3DRENDERSTATE_ZFUNC, &value), D3D_OK);
  EXPECT_EQ(value, DWORD(D3DCMP_GREATER));

  // Other device kinds and z-buffers are not offered.
  IDirect3DDevice2* other = nullptr;
  // The same two refusals are checked on both routes: CreateDevice answers with invalid
  // parameters, and QueryInterface below with no interface.
  EXPECT_EQ(d3d2->CreateDevice(IID_IDirect3DRGBDevice, target, &other), DDERR_INVALIDPARAMS);
  EXPECT_EQ(d3d2->CreateDevice(IID_IDirect3DHALDevice, depth, &other), DDERR_INVALIDPARAMS);
  IDirect3DDevice* none = nullptr;
  EXPECT_EQ(depth->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  EXPECT_EQ(target->QueryInterface(IID_IDirect3DRGBDevice, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

TEST_F(Direct3D, DeviceOutlivesTheClientsSurfaceReference) {
  IDirect3DDevice* dev = nullptr;
  LPDIRECTDRAWSURFACE s = Surface(8, 8, Format565(), DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY);
  ASSERT_EQ(s->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&dev)), D3D_OK);
  // Released by hand and not kept, so from here on only the device's own reference keeps the
  // surface alive.
  s->Release();
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  // A count of 0 shows that no counted reference to the device is left, not even one from its
  // surface.
  EXPECT_EQ(dev->Release(), 0u);
}

// The result of asking an object for an interface, which is let go again.
template <typename T>
HRESULT Got(IUnknown* object, REFIID iid) {
  T* p = nullptr;
  const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&p));
  // Goes by the pointer and not by the result, because an armed call can report success and still
  // give no interface.
  if (p != nullptr) p->Release();
  return hr;
}

TEST_F(Direct3D, NamedCallsFailAsTestsAsk) {
  const HRESULT kFail = DDERR_GENERIC;
  D3DFINDDEVICESEARCH s = Search(D3DFDS_HARDWARE);
  D3DFINDDEVICERESULT r = Result();
  // The call text is the name under which a failure is armed, so it must match the name the device
  // uses. The functions refer to s, r and the fixture's objects, and can run more than once.
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
  } cases[] = {
      {"QueryInterface(IID_IDirect3D)", [&] { return Got<IDirect3D>(dd, IID_IDirect3D); }},
      {"QueryInterface(IID_IDirect3D2)", [&] { return Got<IDirect3D2>(dd, IID_IDirect3D2); }},
      {"QueryInterface(IID_IDirect3DHALDevice)", [&] { return Got<IDirect3DDevice>(target, IID_IDirect3DHALDevice); }},
      {"IDirect3D::FindDevice", [&] { return d3d->FindDevice(&s, &r); }},
      {"IDirect3D::CreateViewport",
       [&] {
         IDirect3DViewport* v = nullptr;
         const HRESULT hr = d3d->CreateViewport(&v, nullptr);
         if (v != nullptr) v->Release();
         return hr;
       }},
      {"IDirect3DDevice::BeginScene", [&] { return device->BeginScene(); }},
      {"IDirect3DDevice::GetCaps",
       [&] { D3DDEVICEDESC d{}; d.dwSize = sizeof d; return device->GetCaps(&d, nullptr); }},
      {"IDirect3DDevice::EnumTextureFormats",
       [&] { return device->EnumTextureFormats([](LPDDSURFACEDESC, LPVOID) CALLBACK -> HRESULT { return 1; }, nullptr); }},
      {"IDirect3DViewport::GetViewport",
       [&] { D3DVIEWPORT v{}; v.dwSize = sizeof v; return viewport->GetViewport(&v); }},
  };
  for (Case& c : cases) {
    // Armed for one call only: the first run gets the failure and the second goes through to the
    // device. The second run has to differ from kFail, not to succeed.
    velmor::testing::FailCall(c.call, 1, kFail);
    EXPECT_EQ(c.run(), kFail) << c.call;
    EXPECT_NE(c.run(), kFail) << c.call << " fails once only";
  }
  EXPECT_EQ(device->EndScene(), D3D_OK);  // the second BeginScene above opened a scene

  // Success without an interface, as a broken runtime might answer.
  velmor::testing::FailCall("QueryInterface(IID_IDirect3D)", 1, S_OK);
  // Starts as a non-null value that is never followed, so the check for null proves that the call
  // cleared the pointer.
  IDirect3D* none = reinterpret_cast<IDirect3D*>(1);
  EXPECT_EQ(dd->QueryInterface(IID_IDirect3D, reinterpret_cast<void**>(&none)), S_OK);
  EXPECT_EQ(none, nullptr);

  // The DirectDraw calls of texture creation, by their bare names.
  LPDIRECTDRAWSURFACE tex = Keep(Surface(2, 2, Indexed8(), DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY));
  DDCOLORKEY key{0, 0};
  // Armed after the texture exists, so the failure meets the first call below and the repeat shows
  // that it has been used up.
  velmor::testing::FailCall("SetColorKey", 1, kFail);
  EXPECT_EQ(tex->SetColorKey(DDCKEY_SRCBLT, &key), kFail);
  EXPECT_EQ(tex->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  PALETTEENTRY entries[256] = {};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr), DD_OK);
  Keep(palette);
  velmor::testing::FailCall("GetEntries", 1, kFail);
  EXPECT_EQ(palette->GetEntries(0, 0, 256, entries), kFail);
  EXPECT_EQ(palette->GetEntries(0, 0, 256, entries), DD_OK);
}

}  // namespace
}  // namespace d3d_test
