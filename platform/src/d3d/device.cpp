// The device of a render surface, behind both interface families: its
// description, texture formats, scenes, viewports, execute buffers, render
// states and DrawPrimitive, and the binding of the surface (and its
// z-buffer) to the rasterizer core for each drawing call.
#include "d3d/device.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "d3d/d3d_internal.h"
#include "d3d/execute_buffer.h"
#include "d3d/texture.h"
#include "d3d/viewport.h"
#include "ddraw/ddraw_internal.h"

namespace velmor::d3d {

// Keeps one Device per render surface, found again through the BySurface map, and turns client
// calls into draws on the device's rasterizer. DrawPrimitive and Execute take the Direct3D lock,
// then DirectDraw's state lock, bind the surface's memory with BeginDrawing and only then draw.
// Render states are collected in states_ and reach the rasterizer through Raster, at its first use
// after a change. DrawPrimitive uses the current viewport and needs an open scene, while Execute
// is handed its viewport. The device holds a reference on its surface and on each viewport added
// to it.
static_assert(sizeof(raster::TLVertex) == sizeof(D3DTLVERTEX) && offsetof(D3DTLVERTEX, rhw) == 12 &&
                  offsetof(D3DTLVERTEX, color) == 16 && offsetof(D3DTLVERTEX, tu) == 24,
              "the rasterizer's vertex has the layout of D3DTLVERTEX");

namespace {

// Execute buffers of a device without a size limit stay below this.
constexpr DWORD kLargestBuffer = 16u << 20;

// The entries hold no reference on the device. Release erases a device's entry when the last
// reference goes, so the map does not keep it alive. Used under the Direct3D lock.
std::map<ddraw::Surface*, Device*>& BySurface() {
  static auto* m = new std::map<ddraw::Surface*, Device*>;
  return *m;
}

// The layouts the rasterizer draws into.
bool TargetFormatOf(const DDPIXELFORMAT& f, raster::TargetFormat* out) {
  // Nothing but 16-bit RGB gets past this line, which ClearRects counts on when it takes two bytes
  // a pixel.
  if ((f.dwFlags & DDPF_RGB) == 0 || (f.dwFlags & DDPF_PALETTEINDEXED8) != 0 || f.dwRGBBitCount != 16) return false;
  if (f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x07E0 && f.dwBBitMask == 0x001F) {
    *out = raster::TargetFormat::kRgb565;
    return true;
  }
  if (f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x03E0 && f.dwBBitMask == 0x001F) {
    *out = raster::TargetFormat::kRgb555;
    return true;
  }
  return false;
}

// Lets go of the state lock before returning, so that ForSurface can take the Direct3D lock next
// without breaking the lock order.
bool DepthAttached(ddraw::Surface* s) {
  std::lock_guard<AreaLock> hold(ddraw::StateLock());
  return s->AttachedDepth() != nullptr;
}

// Copies a device description into a client record of the size it names.
HRESULT CopyDescription(const D3DDEVICEDESC& from, LPD3DDEVICEDESC to) {
  // A null record means the client did not ask for this description, which is no error.
  if (to == nullptr) return D3D_OK;
  const DWORD size = to->dwSize;
  // The record must hold at least dwSize and one more DWORD. A shorter record than ours gets the
  // leading fields only, and a longer one keeps its tail as it was. The copy overwrites dwSize, so
  // the client's value is put back afterwards.
  if (size < 2 * sizeof(DWORD)) return DDERR_INVALIDPARAMS;
  std::memcpy(to, &from, std::min<size_t>(size, sizeof from));
  to->dwSize = size;
  return D3D_OK;
}

}  // namespace

// Tells the area's own devices from other COM objects by their dynamic type; null and foreign
// objects both give null.
Device* Device::Of(IUnknown* object) {
  if (object == nullptr) return nullptr;
  if (auto* d = dynamic_cast<Device*>(object)) return d;
  return nullptr;
}

HRESULT Device::FromSurface(IUnknown* object, LPVOID* out) {
  HRESULT hr;
  if (Forced("QueryInterface(IID_IDirect3DHALDevice)", &hr)) return hr;
  auto* surface = dynamic_cast<ddraw::Surface*>(object);
  // A z-buffer surface cannot be drawn into as a colour target, so it has no device interface.
  // *out is left alone on failure.
  if (surface == nullptr || (surface->Caps() & DDSCAPS_ZBUFFER) != 0) return E_NOINTERFACE;
  Device* d = ForSurface(surface);
  if (d == nullptr) return DDERR_OUTOFMEMORY;
  *out = static_cast<IDirect3DDevice*>(d);
  return D3D_OK;
}

Device* Device::ForSurface(ddraw::Surface* surface) {
  const bool depth = DepthAttached(surface);
  // One hold covers the search and the insertion, so two threads asking for the same surface get
  // the same device. Release drops references under this lock too, so a device found here is not
  // about to be deleted.
  std::lock_guard<AreaLock> hold(Direct3DLock());
  auto it = BySurface().find(surface);
  if (it != BySurface().end()) {
    it->second->AddRef();
    return it->second;
  }
  auto* d = new (std::nothrow) Device(surface, depth);
  if (d == nullptr) return nullptr;
  BySurface()[surface] = d;
  return d;
}

Device::Device(ddraw::Surface* target, bool depthAttached) : target_(target), states_(depthAttached) {
  // Keeps the surface alive as long as the device, so that target_ and the key in BySurface stay
  // valid.
  target_->AddRef();
}

Device::~Device() {
  {
    std::lock_guard<AreaLock> hold(Direct3DLock());
    // The back pointers are cleared while the device's references still keep the viewports alive;
    // after the Release below a pointer in viewports_ may dangle.
    for (Viewport* v : viewports_) v->SetOwner(nullptr);
  }
  for (Viewport* v : viewports_) v->Release();
  target_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
  *ppvObj = nullptr;
  // IUnknown goes through IDirect3DDevice whichever interface was asked, because COM identifies an
  // object by one IUnknown pointer and this one has two interface bases.
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice) return Hand<IDirect3DDevice>(this, ppvObj);
  if (riid == IID_IDirect3DDevice2) return Hand<IDirect3DDevice2>(this, ppvObj);
  return E_NOINTERFACE;
}

ULONG Device::AddRef() { return ++refs_; }

ULONG Device::Release() {
  ULONG left;
  // The map entry goes in the same hold as the last reference, so ForSurface cannot hand the
  // device out again. The delete follows after that hold, and left is a local that outlives the
  // object.
  if (DropRegistered(refs_, &left, [&] { BySurface().erase(target_); })) delete this;
  return left;
}

HRESULT Device::GetCaps(LPD3DDEVICEDESC hardware, LPD3DDEVICEDESC emulation) {
  HRESULT hr;
  if (Forced("IDirect3DDevice::GetCaps", &hr)) return hr;
  // Either record may be null, but not both.
  if (hardware == nullptr && emulation == nullptr) return DDERR_INVALIDPARAMS;
  D3DDEVICEDESC hw;
  {
    std::lock_guard<AreaLock> hold(Direct3DLock());
    hw = Settings().hardware;
  }
  // The device is all hardware: its emulation description is empty.
  D3DDEVICEDESC none;
  std::memset(&none, 0, sizeof none);
  none.dwSize = sizeof none;
  // The records are filled in order: a bad hardware record leaves the emulation record untouched,
  // while a bad emulation record is reported after the hardware one has been filled.
  if (FAILED(hr = CopyDescription(hw, hardware))) return hr;
  return CopyDescription(none, emulation);
}

HRESULT Device::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, LPVOID arg) {
  HRESULT hr;
  if (Forced("IDirect3DDevice::EnumTextureFormats", &hr)) return hr;
  if (callback == nullptr) return DDERR_INVALIDPARAMS;
  std::vector<DDPIXELFORMAT> formats;
  {
    std::lock_guard<AreaLock> hold(Direct3DLock());
    // A copy, so that the loop below keeps its list even if the settings change during a callback.
    formats = Settings().textureFormats;
  }
  // The client is called without the lock: it may create surfaces meanwhile.
  for (const DDPIXELFORMAT& f : formats) {
    // Built anew for each format, so that what a callback writes into it does not reach the next
    // one.
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    desc.ddpfPixelFormat = f;
    if (callback(&desc, arg) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  HRESULT hr;
  if (Forced("IDirect3DDevice::BeginScene", &hr)) return hr;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // Scenes do not nest: a second BeginScene fails and leaves the first one open.
  if (inScene_) return D3DERR_SCENE_IN_SCENE;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  HRESULT hr;
  if (Forced("IDirect3DDevice::EndScene", &hr)) return hr;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::CreateExecuteBuffer(LPD3DEXECUTEBUFFERDESC desc, LPDIRECT3DEXECUTEBUFFER* out, IUnknown* outer) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  HRESULT hr;
  if (Forced("IDirect3DDevice::CreateExecuteBuffer", &hr)) return hr;
  if (desc == nullptr || desc->dwSize != sizeof(D3DEXECUTEBUFFERDESC) || outer != nullptr) return DDERR_INVALIDPARAMS;
  // The device owns the memory: a buffer of the client's own is not taken.
  if ((desc->dwFlags & D3DDEB_BUFSIZE) == 0 || (desc->dwFlags & D3DDEB_LPDATA) != 0 || desc->dwBufferSize == 0)
    return DDERR_INVALIDPARAMS;
  DWORD largest;
  {
    std::lock_guard<AreaLock> hold(Direct3DLock());
    // A dwMaxBufferSize of 0 stands for no limit, and kLargestBuffer applies instead: a request
    // for 16777216 bytes passes, one byte more fails.
    largest = Settings().hardware.dwMaxBufferSize != 0 ? Settings().hardware.dwMaxBufferSize : kLargestBuffer;
  }
  if (desc->dwBufferSize > largest) return DDERR_INVALIDPARAMS;
  ExecuteBuffer* b = ExecuteBuffer::Create(this, desc->dwBufferSize);
  if (b == nullptr) return DDERR_OUTOFMEMORY;
  *out = b;
  return D3D_OK;
}

HRESULT Device::Execute(LPDIRECT3DEXECUTEBUFFER buffer, LPDIRECT3DVIEWPORT viewport, DWORD flags) {
  HRESULT hr;
  if (Forced("IDirect3DDevice::Execute", &hr)) return hr;
  ExecuteBuffer* b = ExecuteBuffer::Of(buffer);
  Viewport* v = Viewport::Of(viewport);
  if (b == nullptr || v == nullptr || (flags & ~(D3DEXECUTE_CLIPPED | D3DEXECUTE_UNCLIPPED)) != 0)
    return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // Ownership and attachment are checked under the lock, since another thread may be adding or
  // deleting viewports.
  if (b->Owner() != this || !HasViewport(v)) return DDERR_INVALIDPARAMS;
  if (b->Locked()) return D3DERR_EXECUTE_LOCKED;
  // Taken second, as the lock order demands, and held until the instructions have run, because the
  // rasterizer works on the surface memory that BeginDrawing bound.
  std::lock_guard<AreaLock> drawing(ddraw::StateLock());
  // BeginDrawing only says that it failed, so the surface is asked again to tell a lost one from a
  // format that cannot be drawn.
  if (!BeginDrawing(v->Clip())) return target_->Lost() ? DDERR_SURFACELOST : D3DERR_EXECUTE_FAILED;
  return RunInstructions(*this, *b);
}

bool Device::HasViewport(const Viewport* v) const {
  return std::find(viewports_.begin(), viewports_.end(), v) != viewports_.end();
}

HRESULT Device::Add(Viewport* v) {
  HRESULT hr;
  if (Forced("IDirect3DDevice::AddViewport", &hr)) return hr;
  if (v == nullptr) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  if (v->Owner() != nullptr) return DDERR_INVALIDPARAMS;  // a viewport belongs to one device
  // The device's own reference, dropped by Delete or by the destructor.
  v->AddRef();
  v->SetOwner(this);
  viewports_.push_back(v);
  return D3D_OK;
}

HRESULT Device::Delete(Viewport* v) {
  HRESULT hr;
  if (Forced("IDirect3DDevice::DeleteViewport", &hr)) return hr;
  {
    std::lock_guard<AreaLock> hold(Direct3DLock());
    if (v == nullptr || !HasViewport(v)) return DDERR_INVALIDPARAMS;
    viewports_.erase(std::find(viewports_.begin(), viewports_.end(), v));
    v->SetOwner(nullptr);
    // current_ has no reference of its own and relies on the one that goes with the list entry, so
    // it must not outlast that entry.
    if (current_ == v) current_ = nullptr;
  }
  // Last, because it may destroy the viewport: by now neither the list nor current_ points to it.
  v->Release();
  return D3D_OK;
}

// Both generations of the viewport interface lead to the same list. Add and Delete refuse the null
// that Of may give.
HRESULT Device::AddViewport(LPDIRECT3DVIEWPORT v) { return Add(Viewport::Of(v)); }
HRESULT Device::DeleteViewport(LPDIRECT3DVIEWPORT v) { return Delete(Viewport::Of(v)); }
HRESULT Device::AddViewport(LPDIRECT3DVIEWPORT2 v) { return Add(Viewport::Of(v)); }
HRESULT Device::DeleteViewport(LPDIRECT3DVIEWPORT2 v) { return Delete(Viewport::Of(v)); }

HRESULT Device::SetCurrentViewport(LPDIRECT3DVIEWPORT2 viewport) {
  HRESULT hr;
  if (Forced("IDirect3DDevice2::SetCurrentViewport", &hr)) return hr;
  Viewport* v = Viewport::Of(viewport);
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // Only a viewport already added can become current, which is what lets current_ do without a
  // reference.
  if (v == nullptr || !HasViewport(v)) return DDERR_INVALIDPARAMS;
  current_ = v;
  return D3D_OK;
}

HRESULT Device::GetCurrentViewport(LPDIRECT3DVIEWPORT2* out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  *out = current_;
  // With no current viewport the client gets a null pointer along with the error; otherwise it
  // gets a new reference that it must release.
  if (current_ == nullptr) return DDERR_NOTFOUND;
  current_->AddRef();
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, LPDWORD value) {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  return states_.Get(state, value);
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // Asked before Set, so that a refused state keeps its old value.
  const HRESULT refused = RefusalOf(state);
  if (refused != D3D_OK) return refused;
  const HRESULT hr = states_.Set(state, value);
  // Only marks the rasterizer's copy as stale. Ten changes in a row thus cost one SetState, made
  // by Raster at the next draw.
  if (SUCCEEDED(hr)) statesApplied_ = false;
  return hr;
}

// SetRenderState without a result: a refused or failed state is passed over. It takes no lock, so
// the caller must already hold the Direct3D lock that RefusalOf needs.
void Device::ApplyState(D3DRENDERSTATETYPE state, DWORD value) {
  if (RefusalOf(state) != D3D_OK || FAILED(states_.Set(state, value))) return;
  statesApplied_ = false;
}

// Called with both locks held. On false the rasterizer keeps its earlier target and clip, so the
// caller must not draw.
bool Device::BeginDrawing(const raster::ClipRect& clip) {
  raster::TargetFormat format;
  if (target_->Lost() || !TargetFormatOf(target_->Format(), &format)) return false;
  // The memory is taken anew each time: a flip moves it between surfaces.
  const raster::ColorBuffer color{target_->Pixels(), int32_t(target_->Pitch()), int32_t(target_->Width()),
                                  int32_t(target_->Height()), format};
  ddraw::Surface* z = target_->AttachedDepth();
  raster::DepthBuffer depth;
  // A missing or lost z-buffer does not fail the call: the rasterizer is given no depth buffer and
  // drawing goes on without one.
  if (z != nullptr && !z->Lost())
    depth = raster::DepthBuffer{z->Pixels(), int32_t(z->Pitch()), int32_t(z->Width()), int32_t(z->Height())};
  raster_.SetTarget(color, depth.depth != nullptr ? &depth : nullptr);
  raster_.SetClip(clip);
  // Textures may have changed since the last call (palette, key, texels).
  statesApplied_ = false;
  return true;
}

raster::Rasterizer& Device::Raster() {
  if (!statesApplied_) {
    raster::RasterState s = states_.Raster();
    // The handle is looked up here and not when the state is set, so a handle that names no
    // texture at this moment draws untextured.
    Texture* t = Texture::ByHandle(states_.TextureHandle());
    s.texture = t != nullptr ? t->Raster() : nullptr;
    raster_.SetState(s);
    statesApplied_ = true;
  }
  return raster_;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, LPVOID vertices, DWORD count,
                              DWORD flags) {
  HRESULT hr;
  if (Forced("IDirect3DDevice2::DrawPrimitive", &hr)) return hr;
  const DWORD known = D3DDP_WAIT | D3DDP_OUTOFORDER | D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS;
  // Transformed-and-lit vertices only: the device neither transforms nor lights.
  if (vertexType != D3DVT_TLVERTEX || vertices == nullptr || count == 0 || (flags & ~known) != 0 ||
      type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN)
    return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> hold(Direct3DLock());
  // A dwMaxVertexCount of 0 sets no limit.
  const DWORD most = Settings().hardware.dwMaxVertexCount;
  if (most != 0 && count > most) return DDERR_INVALIDPARAMS;
  if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
  if (current_ == nullptr) return DDERR_INVALIDPARAMS;
  std::lock_guard<AreaLock> drawing(ddraw::StateLock());
  if (!BeginDrawing(current_->Clip())) return target_->Lost() ? DDERR_SURFACELOST : DDERR_INVALIDPIXELFORMAT;
  // The client's vertices are copied first: aligned, and stable while drawn.
  store_.resize(count);
  // Copying the bytes straight into rasterizer vertices relies on the equal layouts asserted at
  // the top.
  std::memcpy(store_.data(), vertices, size_t(count) * sizeof(D3DTLVERTEX));
  Draw(type, store_.data(), count);
  return D3D_OK;
}

// The primitives of a vertex list, each triangle with the vertex whose colour
// flat shading takes first: the first of a list's or strip's triangle, the
// second of a fan's (a fan's triangles are (1, 2, 0), (2, 3, 0), ...).
void Device::Draw(D3DPRIMITIVETYPE type, const raster::TLVertex* v, DWORD n) {
  raster::Rasterizer& r = Raster();
  switch (type) {
    case D3DPT_POINTLIST:
      for (DWORD i = 0; i < n; ++i) r.DrawPoint(v[i]);
      return;
    case D3DPT_LINELIST:
      // An odd vertex at the end has no partner and is ignored.
      for (DWORD i = 0; i + 1 < n; i += 2) r.DrawLine(v[i], v[i + 1]);
      return;
    case D3DPT_LINESTRIP:
      for (DWORD i = 0; i + 1 < n; ++i) r.DrawLine(v[i], v[i + 1]);
      return;
    case D3DPT_TRIANGLELIST:
      // Seven vertices give (0, 1, 2) and (3, 4, 5), and the seventh is dropped. The bound adds to
      // i because n is unsigned and n - 2 would wrap for a single vertex.
      for (DWORD i = 0; i + 2 < n; i += 3) r.DrawTriangle(v[i], v[i + 1], v[i + 2]);
      return;
    case D3DPT_TRIANGLESTRIP:
      // Every other triangle turns its last two vertices round, so that all
      // keep the winding of the first.
      for (DWORD i = 0; i + 2 < n; ++i) {
        // Five vertices give (0, 1, 2), (1, 3, 2) and (2, 3, 4). Vertex i stays in front either
        // way, which keeps the flat colour right.
        if (i % 2 == 0) r.DrawTriangle(v[i], v[i + 1], v[i + 2]);
        else r.DrawTriangle(v[i], v[i + 2], v[i + 1]);
      }
      return;
    case D3DPT_TRIANGLEFAN:
      // Five vertices give (1, 2, 0), (2, 3, 0) and (3, 4, 0).
      for (DWORD i = 1; i + 1 < n; ++i) r.DrawTriangle(v[i], v[i + 1], v[0]);
      return;
  }
}

HRESULT Device::ClearRects(const raster::ClipRect& clip, const D3DRECT* rects, DWORD count, DWORD flags) {
  // Takes the state lock itself and works on the surface memory directly, without BeginDrawing or
  // the rasterizer.
  std::lock_guard<AreaLock> hold(ddraw::StateLock());
  raster::TargetFormat format;
  if (target_->Lost()) return DDERR_SURFACELOST;
  if (!TargetFormatOf(target_->Format(), &format)) return DDERR_INVALIDPIXELFORMAT;
  ddraw::Surface* z = target_->AttachedDepth();
  for (DWORD k = 0; k < count; ++k) {
    // The rectangle within the viewport and the surface (right and bottom exclusive).
    const int64_t left = std::max<int64_t>({rects[k].x1, clip.left, 0});
    const int64_t top = std::max<int64_t>({rects[k].y1, clip.top, 0});
    // A rectangle from x 600 to 700 on a surface 640 wide, with a clip just as wide, ends at 640:
    // 40 pixels, or 80 bytes a row.
    const int64_t right = std::min<int64_t>({rects[k].x2, clip.right, int64_t(target_->Width())});
    const int64_t bottom = std::min<int64_t>({rects[k].y2, clip.bottom, int64_t(target_->Height())});
    // Skips rectangles that are empty, inverted or wholly outside. Past this point right - left is
    // positive, as the conversion to size_t below needs.
    if (left >= right || top >= bottom) continue;
    for (int64_t y = top; y < bottom; ++y) {
      // Rows are filled one by one because the pitch may be larger than the visible row. The depth
      // fill has its own bounds, as the z-buffer's size is not taken to match the target's.
      if ((flags & D3DCLEAR_TARGET) != 0)
        std::memset(target_->Pixels() + y * target_->Pitch() + left * 2, 0, size_t(right - left) * 2);
      // Far is 0xFFFF in every byte.
      if ((flags & D3DCLEAR_ZBUFFER) != 0 && z != nullptr && !z->Lost() && y < int64_t(z->Height()) &&
          right <= int64_t(z->Width()))
        std::memset(z->Pixels() + y * z->Pitch() + left * 2, 0xFF, size_t(right - left) * 2);
    }
  }
  return D3D_OK;
}

}  // namespace velmor::d3d
