// The recording fake DirectDraw and Direct3D objects of both interface
// families (see fake_d3d.h).
#include "fake_d3d.h"

#include <sstream>

namespace faked3d {

// Execute buffers ----------------------------------------------------------------------------

HRESULT FakeExecuteBuffer::Lock(LPD3DEXECUTEBUFFERDESC desc) {
  // Enter comes before the argument checks, so a call with bad arguments is still logged, and a
  // planned failure returns while the buffer is still untouched.
  if (const HRESULT hr = world_->Enter("ExecuteBuffer::Lock"); FAILED(hr)) return hr;
  // As in the real interfaces, the caller has to fill dwSize before the call; a descriptor with
  // any other size is refused without locking.
  if (desc == nullptr || desc->dwSize != sizeof(D3DEXECUTEBUFFERDESC)) return DDERR_INVALIDPARAMS;
  if (locked) return D3DERR_EXECUTE_LOCKED;
  locked = true;
  ++locks;
  desc->dwFlags = D3DDEB_BUFSIZE | D3DDEB_LPDATA;
  // A nonzero reportedSize replaces only the size the caller is told. lpData still points at the
  // real memory, whose length does not change, so the two can differ on purpose.
  desc->dwBufferSize = reportedSize != 0 ? reportedSize : static_cast<DWORD>(memory.size());
  desc->lpData = memory.data();
  return D3D_OK;
}

// Unlock must pair with a successful Lock. Execute refuses a buffer that is still locked, so this
// call has to come between filling the memory and running it.
HRESULT FakeExecuteBuffer::Unlock() {
  if (const HRESULT hr = world_->Enter("ExecuteBuffer::Unlock"); FAILED(hr)) return hr;
  if (!locked) return D3DERR_EXECUTE_NOT_LOCKED;
  locked = false;
  return D3D_OK;
}

HRESULT FakeExecuteBuffer::SetExecuteData(LPD3DEXECUTEDATA data) {
  if (const HRESULT hr = world_->Enter("ExecuteBuffer::SetExecuteData"); FAILED(hr)) return hr;
  if (data == nullptr || data->dwSize != sizeof(D3DEXECUTEDATA)) return DDERR_INVALIDPARAMS;
  // The block is copied, so the caller's structure may go away afterwards. Its offsets and counts
  // are not checked against the buffer here; Execute does that.
  executeData = *data;
  return D3D_OK;
}

// Viewports ----------------------------------------------------------------------------------

HRESULT FakeViewport::GetViewport(LPD3DVIEWPORT out) {
  if (const HRESULT hr = world_->Enter("Viewport::GetViewport"); FAILED(hr)) return hr;
  if (out == nullptr || out->dwSize != sizeof(D3DVIEWPORT)) return DDERR_INVALIDPARAMS;
  *out = data;
  return D3D_OK;
}

HRESULT FakeViewport::SetViewport(LPD3DVIEWPORT in) {
  if (const HRESULT hr = world_->Enter("Viewport::SetViewport"); FAILED(hr)) return hr;
  if (in == nullptr || in->dwSize != sizeof(D3DVIEWPORT)) return DDERR_INVALIDPARAMS;
  data = *in;
  set = true;
  return D3D_OK;
}

HRESULT FakeViewport::GetViewport2(LPD3DVIEWPORT2 out) {
  if (const HRESULT hr = world_->Enter("Viewport::GetViewport2"); FAILED(hr)) return hr;
  if (out == nullptr || out->dwSize != sizeof(D3DVIEWPORT2)) return DDERR_INVALIDPARAMS;
  *out = data2;
  return D3D_OK;
}

HRESULT FakeViewport::SetViewport2(LPD3DVIEWPORT2 in) {
  if (const HRESULT hr = world_->Enter("Viewport::SetViewport2"); FAILED(hr)) return hr;
  if (in == nullptr || in->dwSize != sizeof(D3DVIEWPORT2)) return DDERR_INVALIDPARAMS;
  data2 = *in;
  // The fields both structures share are mirrored into data, so GetViewport and readers of data
  // see the same rectangle and depth range whichever setter was used. The remaining fields of data
  // keep their earlier values.
  data.dwSize = sizeof data;
  data.dwX = in->dwX;
  data.dwY = in->dwY;
  data.dwWidth = in->dwWidth;
  data.dwHeight = in->dwHeight;
  data.dvMinZ = in->dvMinZ;
  data.dvMaxZ = in->dvMaxZ;
  set = true;
  return D3D_OK;
}

// Device -------------------------------------------------------------------------------------

HRESULT FakeDevice::CreateExecuteBuffer(LPD3DEXECUTEBUFFERDESC desc, LPDIRECT3DEXECUTEBUFFER* out, IUnknown*) {
  if (const HRESULT hr = world_->Enter("Device::CreateExecuteBuffer"); FAILED(hr)) return hr;
  // dwBufferSize means something only when D3DDEB_BUFSIZE is flagged, so a descriptor without that
  // flag is refused instead of creating a buffer of unknown size.
  if (desc == nullptr || desc->dwSize != sizeof(D3DEXECUTEBUFFERDESC) || (desc->dwFlags & D3DDEB_BUFSIZE) == 0)
    return DDERR_INVALIDPARAMS;
  bufferSizes.push_back(desc->dwBufferSize);
  *out = world_->MakeExecuteBuffer(desc->dwBufferSize);
  return D3D_OK;
}

HRESULT FakeDevice::Execute(LPDIRECT3DEXECUTEBUFFER buffer, LPDIRECT3DVIEWPORT viewport, DWORD flags) {
  if (const HRESULT hr = world_->Enter("Device::Execute"); FAILED(hr)) return hr;
  // A null buffer stays null through the cast, so the test on the next line covers it.
  auto* fake = static_cast<FakeExecuteBuffer*>(buffer);
  if (fake == nullptr || fake->locked) return D3DERR_EXECUTE_LOCKED;
  const D3DEXECUTEDATA& d = fake->executeData;
  // Both ends are byte positions one past the data. With 3 vertices of 32 bytes at offset 0,
  // vertexEnd is 96; 40 bytes of instructions at offset 96 give instrEnd 136. A 136-byte buffer
  // passes and a 128-byte one fails the check below, which keeps the copies further down inside
  // the memory.
  const size_t vertexEnd = size_t(d.dwVertexOffset) + size_t(d.dwVertexCount) * sizeof(D3DTLVERTEX);
  const size_t instrEnd = size_t(d.dwInstructionOffset) + d.dwInstructionLength;
  if (vertexEnd > fake->memory.size() || instrEnd > fake->memory.size()) return D3DERR_EXECUTE_FAILED;
  // With keepExecutions off the ranges are still checked and the result is the same, but nothing
  // is copied or stored.
  if (!keepExecutions) return D3D_OK;
  Execution e;
  // The bytes are copied out because the caller may lock the same buffer again and overwrite it
  // for the next batch; a kept pointer would then show the later contents for every execution.
  e.vertices.assign(fake->memory.begin() + d.dwVertexOffset, fake->memory.begin() + vertexEnd);
  e.instructions.assign(fake->memory.begin() + d.dwInstructionOffset, fake->memory.begin() + instrEnd);
  e.data = d;
  e.buffer = buffer;
  e.viewport = viewport;
  e.flags = flags;
  executions.push_back(std::move(e));
  return D3D_OK;
}

HRESULT FakeDevice::AddViewport(LPDIRECT3DVIEWPORT viewport) {
  if (const HRESULT hr = world_->Enter("Device::AddViewport"); FAILED(hr)) return hr;
  viewports.push_back(viewport);
  return D3D_OK;
}

HRESULT FakeDevice::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, LPVOID context) {
  if (const HRESULT hr = world_->Enter("Device::EnumTextureFormats"); FAILED(hr)) return hr;
  // Each format is passed as a copy, so a callback that writes to its argument cannot alter the
  // world's list. Cancelling ends the walk early and still counts as success.
  for (DDSURFACEDESC format : world_->textureFormats)
    if (callback(&format, context) == DDENUMRET_CANCEL) break;
  return D3D_OK;
}

// These two only log and give the planned result. Unlike FakeDevice2, this device does not track
// whether a scene is open, so unbalanced calls are not refused here.
HRESULT FakeDevice::BeginScene() { return world_->Enter("Device::BeginScene"); }
HRESULT FakeDevice::EndScene() { return world_->Enter("Device::EndScene"); }

// DrawPrimitive device -----------------------------------------------------------------------

HRESULT FakeDevice2::AddViewport(LPDIRECT3DVIEWPORT2 viewport) {
  if (const HRESULT hr = world_->Enter("Device2::AddViewport"); FAILED(hr)) return hr;
  if (viewport == nullptr) return DDERR_INVALIDPARAMS;
  // The list is what SetCurrentViewport searches, so a viewport has to be added here before it can
  // be made current.
  viewports.push_back(viewport);
  return D3D_OK;
}

HRESULT FakeDevice2::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, LPVOID context) {
  if (const HRESULT hr = world_->Enter("Device2::EnumTextureFormats"); FAILED(hr)) return hr;
  for (DDSURFACEDESC format : world_->textureFormats)
    if (callback(&format, context) == DDENUMRET_CANCEL) break;
  return D3D_OK;
}

HRESULT FakeDevice2::BeginScene() {
  if (const HRESULT hr = world_->Enter("Device2::BeginScene"); FAILED(hr)) return hr;
  // A scene cannot be nested. The refused call leaves the open scene open, and one EndScene still
  // closes it.
  if (inScene) return D3DERR_SCENE_IN_SCENE;
  inScene = true;
  return D3D_OK;
}

HRESULT FakeDevice2::EndScene() {
  if (const HRESULT hr = world_->Enter("Device2::EndScene"); FAILED(hr)) return hr;
  if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
  inScene = false;
  return D3D_OK;
}

HRESULT FakeDevice2::SetCurrentViewport(LPDIRECT3DVIEWPORT2 viewport) {
  if (const HRESULT hr = world_->Enter("Device2::SetCurrentViewport"); FAILED(hr)) return hr;
  // Only a viewport found in the list is accepted. Null is refused as well, since AddViewport does
  // not store it, and a refusal leaves the current viewport as it was.
  bool added = false;
  for (IDirect3DViewport2* v : viewports) added = added || v == viewport;
  if (!added) return DDERR_INVALIDPARAMS;
  current = viewport;
  return D3D_OK;
}

// This getter does not go through Enter: it is not logged, and no failure can be planned for it.
HRESULT FakeDevice2::GetCurrentViewport(LPDIRECT3DVIEWPORT2* out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = current;
  if (current == nullptr) return DDERR_NOTFOUND;
  // The caller gets its own reference and must release it; otherwise Unreleased reports the
  // viewport at the end of the test.
  current->AddRef();
  return D3D_OK;
}

HRESULT FakeDevice2::GetRenderState(D3DRENDERSTATETYPE state, LPDWORD value) {
  if (value == nullptr) return DDERR_INVALIDPARAMS;
  // A state that was never set successfully reads as 0, not as the default a real device would
  // have. Like GetCurrentViewport, this leaves no log entry.
  auto it = states.find(state);
  *value = it != states.end() ? it->second : 0;
  return D3D_OK;
}

HRESULT FakeDevice2::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // The result is carried along instead of returned at once, so that a failed attempt also reaches
  // the calls list below.
  HRESULT hr = world_->Enter("Device2::SetRenderState");
  auto refusal = refused.find(state);
  // Refusals are per state: one state can be rejected while others go through. A failure planned
  // for the whole method takes precedence over them.
  if (SUCCEEDED(hr) && refusal != refused.end()) hr = refusal->second;
  // Only accepted values are stored, so after a refusal GetRenderState still gives the previous
  // value. This happens even when logging is off.
  if (SUCCEEDED(hr)) states[state] = value;
  if (world_->logCalls) calls.push_back(DeviceCall{std::pair{state, value}, std::nullopt, hr});
  return hr;
}

HRESULT FakeDevice2::DrawPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, LPVOID vertices, DWORD count,
                                   DWORD flags) {
  HRESULT hr = world_->Enter("Device2::DrawPrimitive");
  // The checks run in order and the first failure stays: a planned result hides bad arguments, and
  // bad arguments hide a missing scene.
  if (SUCCEEDED(hr) && (vertices == nullptr || count == 0)) hr = DDERR_INVALIDPARAMS;
  if (SUCCEEDED(hr) && !inScene) hr = D3DERR_SCENE_NOT_IN_SCENE;
  // With logging off the checks above still decide the result, but the vertices are not copied.
  if (!world_->logCalls) return hr;
  Primitive p{type, vertexType, flags, {}};
  // Only D3DVT_TLVERTEX data is copied, because the cast below is right for that layout alone.
  // Other vertex types are recorded with an empty vertex list. The copy lets the caller reuse its
  // array for the next polygon.
  if (vertices != nullptr && vertexType == D3DVT_TLVERTEX) {
    const auto* v = static_cast<const D3DTLVERTEX*>(vertices);
    p.vertices.assign(v, v + count);
  }
  calls.push_back(DeviceCall{std::nullopt, std::move(p), hr});
  return hr;
}

// Picks the draws out of the mixed list of state changes and draws, in call order. Refused draws
// are included; their results are found only in calls.
std::vector<Primitive> FakeDevice2::Primitives() const {
  std::vector<Primitive> out;
  for (const DeviceCall& c : calls)
    if (c.draw) out.push_back(*c.draw);
  return out;
}

// Direct3D objects ---------------------------------------------------------------------------

namespace {

// FindDevice of either family: keeps the search and answers with the world's device.
HRESULT FindWorldDevice(FakeWorld* world, LPD3DFINDDEVICESEARCH search, LPD3DFINDDEVICERESULT result,
                        std::vector<uint8_t>* lastSearch, DWORD* lastResultSize) {
  if (search == nullptr || result == nullptr) return DDERR_INVALIDPARAMS;
  // The raw bytes of the request and the size given for the result are kept before the sizes are
  // checked, so a test can inspect a request that was refused.
  const auto* bytes = reinterpret_cast<const uint8_t*>(search);
  lastSearch->assign(bytes, bytes + sizeof *search);
  *lastResultSize = result->dwSize;
  if (search->dwSize != sizeof(D3DFINDDEVICESEARCH) || result->dwSize != sizeof(D3DFINDDEVICERESULT))
    return DDERR_INVALIDPARAMS;
  // This GUID is what the caller has to hand back to get a device: FakeD3D2::CreateDevice and the
  // render surface's QueryInterface both compare against it.
  result->guid = world->deviceGuid;
  result->ddHwDesc = world->hardware;
  return D3D_OK;
}

}  // namespace

HRESULT FakeD3D2::CreateViewport(LPDIRECT3DVIEWPORT2* out, IUnknown*) {
  if (const HRESULT hr = world_->Enter("D3D2::CreateViewport"); FAILED(hr)) return hr;
  *out = world_->MakeViewport();
  return D3D_OK;
}

HRESULT FakeD3D2::FindDevice(LPD3DFINDDEVICESEARCH search, LPD3DFINDDEVICERESULT result) {
  if (const HRESULT hr = world_->Enter("D3D2::FindDevice"); FAILED(hr)) return hr;
  return FindWorldDevice(world_, search, result, &lastSearch, &lastResultSize);
}

HRESULT FakeD3D2::CreateDevice(REFCLSID kind, LPDIRECTDRAWSURFACE surface, LPDIRECT3DDEVICE2* out) {
  if (const HRESULT hr = world_->Enter("D3D2::CreateDevice"); FAILED(hr)) return hr;
  // What was asked for is noted before it is judged, so a test can see the wrong kind or surface
  // behind a refusal.
  createdKind = kind;
  createdOn = surface;
  if (out == nullptr || surface != world_->render.get() || kind != world_->deviceGuid) return DDERR_INVALIDPARAMS;
  // The device is a member of the world and starts with one reference of its own. The caller's
  // reference comes on top, and Unreleased expects the count to be back at 1.
  world_->device2.AddRef();
  *out = &world_->device2;
  return D3D_OK;
}


HRESULT FakeD3D::CreateViewport(LPDIRECT3DVIEWPORT* out, IUnknown*) {
  if (const HRESULT hr = world_->Enter("D3D::CreateViewport"); FAILED(hr)) return hr;
  *out = world_->MakeViewport();
  return D3D_OK;
}

HRESULT FakeD3D::FindDevice(LPD3DFINDDEVICESEARCH search, LPD3DFINDDEVICERESULT result) {
  if (const HRESULT hr = world_->Enter("D3D::FindDevice"); FAILED(hr)) return hr;
  return FindWorldDevice(world_, search, result, &lastSearch, &lastResultSize);
}

// Surfaces -----------------------------------------------------------------------------------

FakeSurface::FakeSurface(FakeWorld* world, Kind kind, const fakedd::SurfaceFormat& format)
    : fakedd::FakeSurface(format), kind(kind), world_(world) {
  // The pixels start with a nonzero pattern, so memory that was never written does not look like
  // texels written as 0.
  Fill(0xEE);
}

// The name is the first half of the log entries and of the keys for Fail. A lock on a texture
// surface is "TextureSurface::Lock", while the same call on a client surface is
// "ClientSurface::Lock", so each kind can be counted and made to fail separately.
std::string FakeSurface::Name() const {
  return kind == Kind::kRender ? "RenderSurface" : (kind == Kind::kTexture ? "TextureSurface" : "ClientSurface");
}

HRESULT FakeSurface::QueryInterface(REFIID riid, LPVOID* out) {
  if (const HRESULT hr = world_->Enter(Name() + "::QueryInterface"); FAILED(hr)) {
    *out = nullptr;
    return hr;
  }
  // In the execute buffer family the device is obtained by querying the render surface with the
  // device GUID. Other surfaces do not answer to it and fall through to the base class.
  if (kind == Kind::kRender && riid == world_->deviceGuid) {
    world_->device.AddRef();
    *out = static_cast<IDirect3DDevice*>(&world_->device);
    return D3D_OK;
  }
  if (kind != Kind::kRender && riid == IID_IDirect3DTexture) {
    // The texture object is made on the first query and reused later, so repeated queries give the
    // same object and the same handle. Each query still adds a reference that the caller must
    // release.
    if (texture == nullptr) texture = world_->MakeTexture(this);
    texture->AddRef();
    *out = static_cast<IDirect3DTexture*>(texture);
    return D3D_OK;
  }
  // The base class has the same name as this one, so the namespace is needed here; without it the
  // call would come back to this method and recurse.
  return fakedd::FakeSurface::QueryInterface(riid, out);
}

HRESULT FakeSurface::GetPalette(LPDIRECTDRAWPALETTE* out) {
  if (const HRESULT hr = world_->Enter(Name() + "::GetPalette"); FAILED(hr)) return hr;
  return fakedd::FakeSurface::GetPalette(out);
}

HRESULT FakeSurface::GetSurfaceDesc(LPDDSURFACEDESC out) {
  if (const HRESULT hr = world_->Enter(Name() + "::GetSurfaceDesc"); FAILED(hr)) return hr;
  return fakedd::FakeSurface::GetSurfaceDesc(out);
}

HRESULT FakeSurface::Lock(LPRECT rect, LPDDSURFACEDESC out, DWORD flags, HANDLE event) {
  if (const HRESULT hr = world_->Enter(Name() + "::Lock"); FAILED(hr)) return hr;
  return fakedd::FakeSurface::Lock(rect, out, flags, event);
}

HRESULT FakeSurface::Unlock(LPVOID memory) {
  if (const HRESULT hr = world_->Enter(Name() + "::Unlock"); FAILED(hr)) return hr;
  return fakedd::FakeSurface::Unlock(memory);
}

HRESULT FakeSurface::SetColorKey(DWORD flags, LPDDCOLORKEY key) {
  if (const HRESULT hr = world_->Enter(Name() + "::SetColorKey"); FAILED(hr)) return hr;
  // The flags are noted before the base class decides, so they show the last request even if it is
  // refused there.
  colourKeyFlags = flags;
  return fakedd::FakeSurface::SetColorKey(flags, key);
}

HRESULT FakeSurface::SetPalette(LPDIRECTDRAWPALETTE p) {
  if (const HRESULT hr = world_->Enter(Name() + "::SetPalette"); FAILED(hr)) return hr;
  return fakedd::FakeSurface::SetPalette(p);
}

// Textures -----------------------------------------------------------------------------------

HRESULT FakeTexture::GetHandle(LPDIRECT3DDEVICE device, LPD3DTEXTUREHANDLE out) {
  if (const HRESULT hr = world_->Enter("Texture::GetHandle"); FAILED(hr)) return hr;
  // A handle is given out only for the world's own device; for another device, or null, the out
  // value is not written.
  if (device != &world_->device) return DDERR_INVALIDPARAMS;
  *out = handle;
  return D3D_OK;
}

HRESULT FakeTexture::Load(LPDIRECT3DTEXTURE source) {
  if (const HRESULT hr = world_->Enter("Texture::Load"); FAILED(hr)) return hr;
  auto* from = static_cast<FakeTexture*>(source);
  if (from == nullptr) return DDERR_INVALIDPARAMS;
  // The source is remembered even when the layouts differ and no pixels are copied.
  loadedFrom = from;
  // Pixels are copied only if row size and height agree, so that one block copy fits both
  // surfaces. Otherwise the call succeeds and the target keeps its old contents.
  const fakedd::SurfaceFormat &to = surface->Format(), &in = from->surface->Format();
  if (to.RowBytes() == in.RowBytes() && to.height == in.height)
    std::memcpy(surface->Pixels(), from->surface->Pixels(), size_t(to.RowBytes()) * size_t(to.height));
  return D3D_OK;
}

HRESULT FakePalette::GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY out) {
  if (const HRESULT hr = world_->Enter("Palette::GetEntries"); FAILED(hr)) return hr;
  return fakedd::FakePalette::GetEntries(flags, base, count, out);
}

// DirectDraw object --------------------------------------------------------------------------

HRESULT FakeDirectDraw::QueryInterface(REFIID riid, LPVOID* out) {
  // On a planned failure the out pointer is cleared, so a caller that ignores the result finds
  // null instead of a stale pointer.
  if (const HRESULT hr = world_->Enter("DirectDraw::QueryInterface"); FAILED(hr)) {
    *out = nullptr;
    return hr;
  }
  if (riid == IID_IDirect3D || riid == IID_IDirect3D2) {
    if (world_->nullD3D) {  // a broken platform: success without an interface
      *out = nullptr;
      return D3D_OK;
    }
    if (riid == IID_IDirect3D2) {
      world_->d3d2.AddRef();
      *out = static_cast<IDirect3D2*>(&world_->d3d2);
    } else {
      world_->d3d.AddRef();
      *out = static_cast<IDirect3D*>(&world_->d3d);
    }
    return D3D_OK;
  }
  return fakedd::FakeDirectDraw::QueryInterface(riid, out);
}

HRESULT FakeDirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown*) {
  if (const HRESULT hr = world_->Enter("DirectDraw::CreateSurface"); FAILED(hr)) return hr;
  if (desc == nullptr || out == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  // The description is stored before the memory check, so a refused video memory request and a
  // later attempt without that flag both appear in the list, in order.
  descriptions.push_back(*desc);
  if (world_->outOfVideoMemory && (desc->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) return DDERR_OUTOFVIDEOMEMORY;
  const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  fakedd::SurfaceFormat f;
  f.width = int(desc->dwWidth);
  f.height = int(desc->dwHeight);
  f.bitsPerPixel = int(pf.dwRGBBitCount);
  f.redMask = pf.dwRBitMask;
  f.greenMask = pf.dwGBitMask;
  f.blueMask = pf.dwBBitMask;
  // Each row is 8 bytes longer than its pixels: 64 texels of 16 bits give 64 * 2 + 8 = 136. Code
  // that steps by width instead of by the reported pitch therefore writes to the wrong place. The
  // bit count must be set before this line, as BytesPerPixel depends on it.
  f.pitch = f.width * f.BytesPerPixel() + 8;
  *out = world_->MakeTextureSurface(f, desc->ddsCaps);
  return DD_OK;
}

// Formats and world --------------------------------------------------------------------------

DDSURFACEDESC PaletteIndexedFormat() {
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_PIXELFORMAT;
  d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  d.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  d.ddpfPixelFormat.dwRGBBitCount = 8;
  return d;
}

namespace {
// The masks alone tell the 16-bit layouts apart; the bit count is 16 for both.
DDSURFACEDESC RgbFormat(DWORD r, DWORD g, DWORD b) {
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_PIXELFORMAT;
  d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  d.ddpfPixelFormat.dwFlags = DDPF_RGB;
  d.ddpfPixelFormat.dwRGBBitCount = 16;
  d.ddpfPixelFormat.dwRBitMask = r;
  d.ddpfPixelFormat.dwGBitMask = g;
  d.ddpfPixelFormat.dwBBitMask = b;
  return d;
}
}  // namespace

// The masks give red 5 bits, green 6 and blue 5, filling all 16. In the 555 format below green has
// 5 bits and the top bit, 0x8000, belongs to no colour.
DDSURFACEDESC Rgb565Format() { return RgbFormat(0xF800, 0x07E0, 0x001F); }
DDSURFACEDESC Rgb555Format() { return RgbFormat(0x7C00, 0x03E0, 0x001F); }

FakeWorld::FakeWorld() {
  hardware.dwSize = sizeof hardware;
  // The flags name the fields of the description that are valid, so a capability filled in below
  // needs its flag here.
  hardware.dwFlags = D3DDD_DEVICERENDERBITDEPTH | D3DDD_MAXBUFFERSIZE | D3DDD_MAXVERTEXCOUNT | D3DDD_TRICAPS;
  hardware.dwDeviceRenderBitDepth = DDBD_16;
  hardware.dwMaxBufferSize = 65536;
  hardware.dwMaxVertexCount = 2048;
  hardware.dpcTriCaps.dwSize = sizeof(D3DPRIMCAPS);
  hardware.dpcTriCaps.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE;
  hardware.dpcTriCaps.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
  // By default the palette format is the only one offered; a test that needs RGB textures has to
  // change the list before the driver enumerates it.
  textureFormats.push_back(PaletteIndexedFormat());
  MakeRenderSurface(fakedd::SurfaceFormat::Rgb565(640, 480));
}

void FakeWorld::MakeRenderSurface(const fakedd::SurfaceFormat& format) {
  // The previous render surface is destroyed here, so pointers to it from before the call must not
  // be used. The new one starts without an attached palette.
  render = std::make_unique<FakeSurface>(this, FakeSurface::Kind::kRender, format);
  render->caps.dwCaps = DDSCAPS_3DDEVICE | DDSCAPS_OFFSCREENPLAIN;
}

void FakeWorld::Fail(const std::string& method, HRESULT result, int skip, int times) {
  // A new plan replaces the earlier one for the same method. With skip 2 and times 1, the first
  // two calls pass, the third returns the result, and later calls pass again.
  plans_[method] = Plan{result, skip, times};
}

HRESULT FakeWorld::Enter(const std::string& method) {
  // The call is logged whether or not it is about to fail, so Calls counts attempts, not
  // successes.
  if (logCalls) log.push_back(method);
  auto it = plans_.find(method);
  // A spent plan stays in the map with times at 0 and has no more effect.
  if (it == plans_.end() || it->second.times <= 0) return S_OK;
  if (it->second.skip > 0) {
    --it->second.skip;
    return S_OK;
  }
  --it->second.times;
  return it->second.result;
}

int FakeWorld::Calls(const std::string& method) const {
  int n = 0;
  // The full name must match exactly. Calls made while logCalls was off are not in the log and do
  // not count.
  for (const std::string& m : log) n += m == method;
  return n;
}

FakeSurface* FakeWorld::MakeClientSurface(int width, int height, int bits) {
  // Any depth other than 8 gives an RGB 565 surface.
  const fakedd::SurfaceFormat f =
      bits == 8 ? fakedd::SurfaceFormat::Indexed8(width, height) : fakedd::SurfaceFormat::Rgb565(width, height);
  // The world owns the surface and the list holds pointers, so its address stays valid when the
  // list grows. It also outlives its last Release, which lets Unreleased read the final count.
  surfaces.push_back(std::make_unique<FakeSurface>(this, FakeSurface::Kind::kClient, f));
  return surfaces.back().get();
}

FakeSurface* FakeWorld::MakeTextureSurface(const fakedd::SurfaceFormat& format, const DDSCAPS& caps) {
  surfaces.push_back(std::make_unique<FakeSurface>(this, FakeSurface::Kind::kTexture, format));
  surfaces.back()->caps = caps;
  return surfaces.back().get();
}

FakeTexture* FakeWorld::MakeTexture(FakeSurface* surface) {
  // Each texture takes the next handle number, so no two textures of a world share one.
  textures.push_back(std::make_unique<FakeTexture>(this, surface, nextHandle_++));
  return textures.back().get();
}

FakeViewport* FakeWorld::MakeViewport() {
  viewports.push_back(std::make_unique<FakeViewport>(this));
  return viewports.back().get();
}

FakeExecuteBuffer* FakeWorld::MakeExecuteBuffer(DWORD size) {
  buffers.push_back(std::make_unique<FakeExecuteBuffer>(this, size));
  // The override is copied when the buffer is made; changing lockedBufferSize later does not
  // affect buffers that already exist.
  buffers.back()->reportedSize = lockedBufferSize;
  return buffers.back().get();
}

// Compares each object's count with what it should be once the driver has let go, and lists the
// differences. An empty string means everything balances.
std::string FakeWorld::Unreleased() const {
  std::ostringstream out;
  auto check = [&](const char* what, long refs, long expected) {
    if (refs != expected) out << what << " holds " << refs << " references (expected " << expected << "); ";
  };
  // A surface with the palette attached holds a reference to it, and that is not a leak. With the
  // palette on the render surface and on one texture surface, the expected count is 1 + 2 = 3.
  long paletteHolders = render->attached == &palette ? 1 : 0;
  for (const auto& s : surfaces) paletteHolders += s->attached == &palette ? 1 : 0;
  // The objects that live inside the world keep their own first reference, so 1 is their resting
  // count. Objects made for the driver must reach 0.
  check("DirectDraw", long(dd.refs), 1);
  check("Direct3D", d3d.refs, 1);
  check("device", device.refs, 1);
  check("Direct3D 2", d3d2.refs, 1);
  check("DrawPrimitive device", device2.refs, 1);
  check("render surface", long(render->refs), 1);
  check("palette", long(palette.refs), 1 + paletteHolders);
  for (const auto& s : surfaces)
    check(s->Name().c_str(), long(s->refs), s->kind == FakeSurface::Kind::kClient ? 1 : 0);
  for (const auto& t : textures) check("texture", t->refs, 0);
  for (const auto& v : viewports) check("viewport", v->refs, 0);
  for (const auto& b : buffers) check("execute buffer", b->refs, 0);
  return out.str();
}

}  // namespace faked3d
