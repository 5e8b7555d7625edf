// The recording fake DirectDraw and Direct3D objects (see fake_d3d.h).
#include "fake_d3d.h"

#include <sstream>

namespace exec3dtest {

// Execute buffers ----------------------------------------------------------------------------

HRESULT FakeExecuteBuffer::Lock(LPD3DEXECUTEBUFFERDESC desc) {
  // Enter comes first in the fakes' methods: it logs the call and returns any failure planned for
  // it. A call refused further down for its arguments is therefore still in the log.
  if (const HRESULT hr = world_->Enter("ExecuteBuffer::Lock"); FAILED(hr)) return hr;
  // As in the real interfaces, the caller has to fill in dwSize before the call; a structure that
  // was only zeroed is refused.
  if (desc == nullptr || desc->dwSize != sizeof(D3DEXECUTEBUFFERDESC)) return DDERR_INVALIDPARAMS;
  // One lock at a time. A second Lock without an Unlock between fails, and so does Execute while
  // the buffer is locked.
  if (locked) return D3DERR_EXECUTE_LOCKED;
  locked = true;
  ++locks;
  desc->dwFlags = D3DDEB_BUFSIZE | D3DDEB_LPDATA;
  // Size and pointer both come from the memory block itself, so the driver writes straight into
  // the bytes that Execute later copies out.
  desc->dwBufferSize = static_cast<DWORD>(memory.size());
  desc->lpData = memory.data();
  return D3D_OK;
}

HRESULT FakeExecuteBuffer::Unlock() {
  if (const HRESULT hr = world_->Enter("ExecuteBuffer::Unlock"); FAILED(hr)) return hr;
  // An Unlock without a Lock is an error too, so unbalanced pairs show in either direction. A
  // planned failure returns before this and leaves the buffer locked.
  if (!locked) return D3DERR_EXECUTE_NOT_LOCKED;
  locked = false;
  return D3D_OK;
}

HRESULT FakeExecuteBuffer::SetExecuteData(LPD3DEXECUTEDATA data) {
  if (const HRESULT hr = world_->Enter("ExecuteBuffer::SetExecuteData"); FAILED(hr)) return hr;
  if (data == nullptr || data->dwSize != sizeof(D3DEXECUTEDATA)) return DDERR_INVALIDPARAMS;
  // Stored as given. Whether the offsets and lengths fit the buffer is checked in Execute.
  executeData = *data;
  return D3D_OK;
}

// Viewports ----------------------------------------------------------------------------------

HRESULT FakeViewport::GetViewport(LPD3DVIEWPORT out) {
  if (const HRESULT hr = world_->Enter("Viewport::GetViewport"); FAILED(hr)) return hr;
  // The size is checked on the caller's structure before it is overwritten, so the caller must set
  // it even though this call only reads the viewport.
  if (out == nullptr || out->dwSize != sizeof(D3DVIEWPORT)) return DDERR_INVALIDPARAMS;
  *out = data;
  return D3D_OK;
}

HRESULT FakeViewport::SetViewport(LPD3DVIEWPORT in) {
  if (const HRESULT hr = world_->Enter("Viewport::SetViewport"); FAILED(hr)) return hr;
  if (in == nullptr || in->dwSize != sizeof(D3DVIEWPORT)) return DDERR_INVALIDPARAMS;
  data = *in;
  // Tells a viewport that was given data from one that still holds its initial values.
  set = true;
  return D3D_OK;
}

// Device -------------------------------------------------------------------------------------

HRESULT FakeDevice::CreateExecuteBuffer(LPD3DEXECUTEBUFFERDESC desc, LPDIRECT3DEXECUTEBUFFER* out, IUnknown*) {
  if (const HRESULT hr = world_->Enter("Device::CreateExecuteBuffer"); FAILED(hr)) return hr;
  // dwBufferSize counts only when the flag says it is filled in, so a description without
  // D3DDEB_BUFSIZE is refused.
  if (desc == nullptr || desc->dwSize != sizeof(D3DEXECUTEBUFFERDESC) || (desc->dwFlags & D3DDEB_BUFSIZE) == 0)
    return DDERR_INVALIDPARAMS;
  // Keeps the size that was asked for, so tests can see how the driver sized its buffers.
  bufferSizes.push_back(desc->dwBufferSize);
  *out = world_->MakeExecuteBuffer(desc->dwBufferSize);
  return D3D_OK;
}

// Checks that the recorded ranges lie inside the buffer and then stores a copy of them as one
// Execution. Nothing is drawn or interpreted.
HRESULT FakeDevice::Execute(LPDIRECT3DEXECUTEBUFFER buffer, LPDIRECT3DVIEWPORT viewport, DWORD flags) {
  if (const HRESULT hr = world_->Enter("Device::Execute"); FAILED(hr)) return hr;
  auto* fake = static_cast<FakeExecuteBuffer*>(buffer);
  // A null buffer gives the same error as a locked one.
  if (fake == nullptr || fake->locked) return D3DERR_EXECUTE_LOCKED;
  const D3DEXECUTEDATA& d = fake->executeData;
  // Widened to size_t before multiplying and adding, so large values can't wrap round in 32 bits
  // and slip past the check below. Three vertices of 32 bytes at offset 0 end at 96.
  const size_t vertexEnd = size_t(d.dwVertexOffset) + size_t(d.dwVertexCount) * sizeof(D3DTLVERTEX);
  const size_t instrEnd = size_t(d.dwInstructionOffset) + d.dwInstructionLength;
  if (vertexEnd > fake->memory.size() || instrEnd > fake->memory.size()) return D3DERR_EXECUTE_FAILED;
  Execution e;
  // The bytes are copied because the driver may write to the buffer again afterwards; the record
  // must keep what was there at the time of the call.
  e.vertices.assign(fake->memory.begin() + d.dwVertexOffset, fake->memory.begin() + vertexEnd);
  e.instructions.assign(fake->memory.begin() + d.dwInstructionOffset, fake->memory.begin() + instrEnd);
  e.data = d;
  // Plain pointers for comparison. No references are taken, so recording doesn't disturb the
  // counts that Unreleased checks.
  e.buffer = buffer;
  e.viewport = viewport;
  e.flags = flags;
  executions.push_back(std::move(e));
  return D3D_OK;
}

HRESULT FakeDevice::AddViewport(LPDIRECT3DVIEWPORT viewport) {
  if (const HRESULT hr = world_->Enter("Device::AddViewport"); FAILED(hr)) return hr;
  // Takes no reference, so the viewport's count depends on the driver's own calls alone.
  viewports.push_back(viewport);
  return D3D_OK;
}

HRESULT FakeDevice::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, LPVOID context) {
  if (const HRESULT hr = world_->Enter("Device::EnumTextureFormats"); FAILED(hr)) return hr;
  // Each format is passed as a copy, so a callback that writes to it leaves the world's list
  // unchanged. Stopping early is not an error: the result is still D3D_OK.
  for (DDSURFACEDESC format : world_->textureFormats)
    if (callback(&format, context) == DDENUMRET_CANCEL) break;
  return D3D_OK;
}

// Scenes aren't tracked: a second BeginScene, or an EndScene on its own, succeeds unless a failure
// is planned. The order can be read from the log.
HRESULT FakeDevice::BeginScene() { return world_->Enter("Device::BeginScene"); }
HRESULT FakeDevice::EndScene() { return world_->Enter("Device::EndScene"); }

// Direct3D object ----------------------------------------------------------------------------

HRESULT FakeD3D::CreateViewport(LPDIRECT3DVIEWPORT* out, IUnknown*) {
  if (const HRESULT hr = world_->Enter("D3D::CreateViewport"); FAILED(hr)) return hr;
  *out = world_->MakeViewport();
  return D3D_OK;
}

HRESULT FakeD3D::FindDevice(LPD3DFINDDEVICESEARCH search, LPD3DFINDDEVICERESULT result) {
  if (const HRESULT hr = world_->Enter("D3D::FindDevice"); FAILED(hr)) return hr;
  if (search == nullptr || result == nullptr) return DDERR_INVALIDPARAMS;
  // The request is kept byte for byte before the sizes are checked, so a test can look at a
  // refused one as well.
  const auto* bytes = reinterpret_cast<const uint8_t*>(search);
  lastSearch.assign(bytes, bytes + sizeof *search);
  lastResultSize = result->dwSize;
  if (search->dwSize != sizeof(D3DFINDDEVICESEARCH) || result->dwSize != sizeof(D3DFINDDEVICERESULT))
    return DDERR_INVALIDPARAMS;
  // The guid handed out here is the one the render surface answers to in QueryInterface, which
  // ties the two steps of finding and getting the device together.
  result->guid = world_->deviceGuid;
  result->ddHwDesc = world_->hardware;
  return D3D_OK;
}

// Surfaces -----------------------------------------------------------------------------------

FakeSurface::FakeSurface(FakeWorld* world, Kind kind, const DDSURFACEDESC& d) : Fake(world), kind(kind), desc(d) {
  // Rounded up to whole bytes: 8 bits take 1 byte, and 15 or 16 bits take 2.
  const DWORD bytes = (desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
  desc.dwSize = sizeof desc;
  // A 640 pixel row of 16 bits gets 1288 bytes instead of 1280, so code that assumes a pitch of
  // width times pixel size writes to the wrong place and is caught.
  desc.lPitch = static_cast<LONG>(desc.dwWidth * bytes + 8);  // rows with a gap, as devices may have
  // A fill other than zero lets tests tell pixels that were never written from ones set to 0.
  pixels.assign(size_t(desc.lPitch) * desc.dwHeight, 0xEE);
}

// The name is the prefix of the log entries and failure plans, so a plan for
// "TextureSurface::Lock" leaves the locks of client surfaces alone.
std::string FakeSurface::Name() const {
  return kind == Kind::kRender ? "RenderSurface" : (kind == Kind::kTexture ? "TextureSurface" : "ClientSurface");
}

// Sixteen-bit texels are put together low byte first: bytes 0x01 and 0xFC give 0xFC01. Other
// depths are read as one byte per texel. The position isn't checked against the size.
uint32_t FakeSurface::Texel(int x, int y) const {
  const uint8_t* row = pixels.data() + size_t(y) * desc.lPitch;
  if (desc.ddpfPixelFormat.dwRGBBitCount == 16) return row[2 * x] | (uint32_t(row[2 * x + 1]) << 8);
  return row[x];
}

HRESULT FakeSurface::QueryInterface(REFIID riid, LPVOID* out) {
  if (const HRESULT hr = world_->Enter(Name() + "::QueryInterface"); FAILED(hr)) {
    *out = nullptr;
    return hr;
  }
  // Only the render surface leads to the device, and only for the world's device guid. The
  // reference added here is the caller's to release.
  if (kind == Kind::kRender && riid == world_->deviceGuid) {
    world_->device.AddRef();
    *out = static_cast<IDirect3DDevice*>(&world_->device);
    return D3D_OK;
  }
  if (kind != Kind::kRender && riid == IID_IDirect3DTexture) {
    // The texture is made on the first query and kept, so later queries on the same surface return
    // the same object with the same handle.
    if (texture == nullptr) texture = world_->MakeTexture(this);
    texture->AddRef();
    *out = static_cast<IDirect3DTexture*>(texture);
    return D3D_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeSurface::GetPalette(LPDIRECTDRAWPALETTE* out) {
  if (const HRESULT hr = world_->Enter(Name() + "::GetPalette"); FAILED(hr)) return hr;
  if (palette == nullptr) return DDERR_NOPALETTEATTACHED;
  // The caller gets its own reference and has to release it, otherwise Unreleased reports the
  // palette.
  palette->AddRef();
  *out = palette;
  return DD_OK;
}

HRESULT FakeSurface::GetSurfaceDesc(LPDDSURFACEDESC out) {
  if (const HRESULT hr = world_->Enter(Name() + "::GetSurfaceDesc"); FAILED(hr)) return hr;
  if (out == nullptr || out->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  *out = desc;
  // The pixels' address is given out by Lock alone, so a driver that writes through this
  // description meets a null pointer.
  out->lpSurface = nullptr;
  return DD_OK;
}

HRESULT FakeSurface::Lock(LPRECT rect, LPDDSURFACEDESC out, DWORD, HANDLE) {
  if (const HRESULT hr = world_->Enter(Name() + "::Lock"); FAILED(hr)) return hr;
  // Only locks of the whole surface are supported. Unlike the execute buffer, the surface keeps no
  // locked state, so balance shows only in the log.
  if (rect != nullptr || out == nullptr || out->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  *out = desc;
  out->lpSurface = pixels.data();
  return DD_OK;
}

HRESULT FakeSurface::Unlock(LPVOID) { return world_->Enter(Name() + "::Unlock"); }

HRESULT FakeSurface::SetColorKey(DWORD flags, LPDDCOLORKEY key) {
  if (const HRESULT hr = world_->Enter(Name() + "::SetColorKey"); FAILED(hr)) return hr;
  hasColourKey = true;
  colourKeyFlags = flags;
  // The key is copied, so the caller's structure may go out of scope. It must not be null.
  colourKey = *key;
  return DD_OK;
}

HRESULT FakeSurface::SetPalette(LPDIRECTDRAWPALETTE p) {
  if (const HRESULT hr = world_->Enter(Name() + "::SetPalette"); FAILED(hr)) return hr;
  // Keeps the bare pointer without a reference. Setting null detaches the palette, and GetPalette
  // then returns DDERR_NOPALETTEATTACHED.
  palette = p;
  return DD_OK;
}

// Textures -----------------------------------------------------------------------------------

HRESULT FakeTexture::GetHandle(LPDIRECT3DDEVICE device, LPD3DTEXTUREHANDLE out) {
  if (const HRESULT hr = world_->Enter("Texture::GetHandle"); FAILED(hr)) return hr;
  // A handle belongs to a device, so any device but the world's own is refused.
  if (device != &world_->device) return DDERR_INVALIDPARAMS;
  *out = handle;
  return D3D_OK;
}

HRESULT FakeTexture::Load(LPDIRECT3DTEXTURE source) {
  if (const HRESULT hr = world_->Enter("Texture::Load"); FAILED(hr)) return hr;
  auto* from = static_cast<FakeTexture*>(source);
  if (from == nullptr) return DDERR_INVALIDPARAMS;
  loadedFrom = from;
  // Pixels are taken over only when both surfaces hold the same number of bytes. Otherwise the
  // call still succeeds and loadedFrom is set, but the pixels stay as they were.
  if (from->surface->pixels.size() == surface->pixels.size()) surface->pixels = from->surface->pixels;
  return D3D_OK;
}

HRESULT FakePalette::GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY out) {
  if (const HRESULT hr = world_->Enter("Palette::GetEntries"); FAILED(hr)) return hr;
  // A request for all 256 entries from 0 just fits; from base 1 it adds up to 257 and is refused.
  if (flags != 0 || base + count > 256) return DDERR_INVALIDPARAMS;
  std::memcpy(out, entries + base, count * sizeof(PALETTEENTRY));
  return DD_OK;
}

// DirectDraw object --------------------------------------------------------------------------

HRESULT FakeDirectDraw::QueryInterface(REFIID riid, LPVOID* out) {
  if (const HRESULT hr = world_->Enter("DirectDraw::QueryInterface"); FAILED(hr)) {
    *out = nullptr;
    return hr;
  }
  if (riid == IID_IDirect3D) {
    // Success together with a null pointer, a case that a planned failure can't produce, for
    // testing what the driver does with it.
    if (world_->nullD3D) {
      *out = nullptr;
      return D3D_OK;
    }
    world_->d3d.AddRef();
    *out = static_cast<IDirect3D*>(&world_->d3d);
    return D3D_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeDirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown*) {
  if (const HRESULT hr = world_->Enter("DirectDraw::CreateSurface"); FAILED(hr)) return hr;
  if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  // Recorded before the video memory check, so attempts that fail there can be examined too.
  created.push_back(*desc);
  // Affects only requests for video memory; surfaces asked for elsewhere can still be made.
  if (world_->outOfVideoMemory && (desc->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) return DDERR_OUTOFVIDEOMEMORY;
  FakeSurface* surface = world_->MakeTextureSurface(*desc);
  *out = surface;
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

// Both formats have 16 bits, so only the masks tell them apart: 5-6-5 gives green a sixth bit,
// while 5-5-5 leaves the top bit unused.
DDSURFACEDESC Rgb565Format() { return RgbFormat(0xF800, 0x07E0, 0x001F); }
DDSURFACEDESC Rgb555Format() { return RgbFormat(0x7C00, 0x03E0, 0x001F); }

// The starting point of a test is a device that meets the driver's needs: 16-bit rendering, a
// stated buffer size and a palette-indexed texture format. Tests change single fields before
// initializing the driver.
FakeWorld::FakeWorld() {
  hardware.dwSize = sizeof hardware;
  hardware.dwFlags = D3DDD_DEVICERENDERBITDEPTH | D3DDD_MAXBUFFERSIZE | D3DDD_MAXVERTEXCOUNT | D3DDD_TRICAPS;
  hardware.dwDeviceRenderBitDepth = DDBD_16;
  hardware.dwMaxBufferSize = 65536;
  hardware.dwMaxVertexCount = 2048;
  hardware.dpcTriCaps.dwSize = sizeof(D3DPRIMCAPS);
  hardware.dpcTriCaps.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE;
  hardware.dpcTriCaps.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
  textureFormats.push_back(PaletteIndexedFormat());
  DDSURFACEDESC rd = Rgb565Format();
  rd.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT | DDSD_CAPS;
  rd.dwWidth = 640;
  rd.dwHeight = 480;
  rd.ddsCaps.dwCaps = DDSCAPS_3DDEVICE | DDSCAPS_OFFSCREENPLAIN;
  render = std::make_unique<FakeSurface>(this, FakeSurface::Kind::kRender, rd);
}

// Lets skip calls through and then fails the next times calls. With skip 2 and times 1, calls one
// and two succeed, the third fails and the fourth succeeds again. A new plan for the same method
// replaces the old one.
void FakeWorld::Fail(const std::string& method, HRESULT result, int skip, int times) {
  plans_[method] = Plan{result, skip, times};
}

HRESULT FakeWorld::Enter(const std::string& method) {
  // Logged before the plan is looked up, so failed calls are counted too.
  log.push_back(method);
  auto it = plans_.find(method);
  // A plan that is used up stays in the map with times at 0 and then counts as no plan.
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
  // The comparison adds 1 or 0. The name has to match in full, surface prefix included.
  for (const std::string& m : log) n += m == method;
  return n;
}

FakeSurface* FakeWorld::MakeClientSurface(DWORD width, DWORD height, DWORD bits) {
  // Any depth other than 8 gives a 16-bit 5-6-5 surface.
  DDSURFACEDESC d = bits == 8 ? PaletteIndexedFormat() : Rgb565Format();
  d.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = width;
  d.dwHeight = height;
  surfaces.push_back(std::make_unique<FakeSurface>(this, FakeSurface::Kind::kClient, d));
  // The world owns the object through a unique_ptr, so the pointer stays valid when the vector
  // grows. The other Make methods work the same way.
  return surfaces.back().get();
}

FakeSurface* FakeWorld::MakeTextureSurface(const DDSURFACEDESC& desc) {
  surfaces.push_back(std::make_unique<FakeSurface>(this, FakeSurface::Kind::kTexture, desc));
  return surfaces.back().get();
}

FakeTexture* FakeWorld::MakeTexture(FakeSurface* surface) {
  // Handles count upwards, so no two textures of one world share a handle.
  textures.push_back(std::make_unique<FakeTexture>(this, surface, nextHandle_++));
  return textures.back().get();
}

FakeViewport* FakeWorld::MakeViewport() {
  viewports.push_back(std::make_unique<FakeViewport>(this));
  return viewports.back().get();
}

FakeExecuteBuffer* FakeWorld::MakeExecuteBuffer(DWORD size) {
  buffers.push_back(std::make_unique<FakeExecuteBuffer>(this, size));
  return buffers.back().get();
}

// Returns an empty string when every count is back where it belongs, and otherwise names each
// object that is off. Since the check is for equality, one release too many is reported just like
// one too few.
std::string FakeWorld::Unreleased() const {
  std::ostringstream out;
  auto check = [&](const char* what, long refs, long expected) {
    if (refs != expected) out << what << " holds " << refs << " references (expected " << expected << "); ";
  };
  // These five belong to the world and keep its one reference throughout.
  check("DirectDraw", dd.refs, 1);
  check("Direct3D", d3d.refs, 1);
  check("device", device.refs, 1);
  check("render surface", render->refs, 1);
  check("palette", palette.refs, 1);
  // Client surfaces belong to the test and keep one reference. Objects made on the driver's
  // request must be down to 0; the world still owns their memory, so the counts can be read after
  // the last release.
  for (const auto& s : surfaces) check(s->Name().c_str(), s->refs, s->kind == FakeSurface::Kind::kClient ? 1 : 0);
  for (const auto& t : textures) check("texture", t->refs, 0);
  for (const auto& v : viewports) check("viewport", v->refs, 0);
  for (const auto& b : buffers) check("execute buffer", b->refs, 0);
  return out.str();
}

}  // namespace exec3dtest
