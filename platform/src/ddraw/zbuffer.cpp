// Z-buffer surfaces: created with DDSCAPS_ZBUFFER and a 16-bit depth, and
// attached to the render target a Direct3D device draws into, which then
// tests and writes depth through it.
#include <cstring>
#include <new>

#include "ddraw/ddraw_internal.h"

namespace velmor::ddraw {

namespace {

// Depth values the Direct3D device reads and writes.
constexpr DWORD kDepthBits = 16;

}  // namespace

HRESULT CreateZBuffer(DirectDrawObject* owner, const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* out) {
  const DWORD caps = desc.ddsCaps.dwCaps;
  const DWORD allowed = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
  if ((caps & ~allowed) != 0) return DDERR_INVALIDCAPS;
  if ((caps & DDSCAPS_SYSTEMMEMORY) != 0 && (caps & DDSCAPS_VIDEOMEMORY) != 0) return DDERR_INVALIDCAPS;
  if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  if (desc.dwWidth == 0 || desc.dwHeight == 0) return DDERR_INVALIDPARAMS;
  if (desc.dwWidth > kMaxSurfaceSide) return DDERR_TOOBIGWIDTH;
  if (desc.dwHeight > kMaxSurfaceSide) return DDERR_TOOBIGHEIGHT;
  // The depth comes as the description's bit depth or as a z-buffer pixel format.
  DWORD bits = 0;
  if ((desc.dwFlags & DDSD_ZBUFFERBITDEPTH) != 0) {
    bits = desc.dwZBufferBitDepth;
  } else if ((desc.dwFlags & DDSD_PIXELFORMAT) != 0 && desc.ddpfPixelFormat.dwSize == sizeof(DDPIXELFORMAT) &&
             (desc.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER) != 0) {
    bits = desc.ddpfPixelFormat.dwZBufferBitDepth;
  } else {
    return DDERR_INVALIDPARAMS;
  }
  if (bits != kDepthBits) return DDERR_INVALIDPIXELFORMAT;

  DDPIXELFORMAT format{};
  format.dwSize = sizeof(DDPIXELFORMAT);
  format.dwFlags = DDPF_ZBUFFER;
  format.dwZBufferBitDepth = kDepthBits;
  const DWORD memory = (caps & DDSCAPS_VIDEOMEMORY) != 0 ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM
                                                         : DDSCAPS_SYSTEMMEMORY;
  auto* s = new (std::nothrow) Surface(owner, desc.dwWidth, desc.dwHeight, format, DDSCAPS_ZBUFFER | memory);
  if (s == nullptr) return DDERR_OUTOFMEMORY;
  if (!s->Valid()) {
    s->Release();
    return DDERR_OUTOFMEMORY;
  }
  // A new z-buffer holds the far plane everywhere, so that the first frame
  // drawn with depth tests against nothing.
  std::memset(s->Pixels(), 0xFF, static_cast<size_t>(s->Pitch()) * s->Height());
  *out = s;
  return DD_OK;
}

HRESULT AttachDepth(Surface* target, Surface* depth) {
  std::lock_guard<AreaLock> hold(StateLock());
  const bool depthIsZ = (depth->Caps() & DDSCAPS_ZBUFFER) != 0, targetIsZ = (target->Caps() & DDSCAPS_ZBUFFER) != 0;
  // Only a z-buffer attaches here, to a surface of its size that is not one.
  if (!depthIsZ || targetIsZ || depth == target) return DDERR_CANNOTATTACHSURFACE;
  if (depth->Width() != target->Width() || depth->Height() != target->Height()) return DDERR_CANNOTATTACHSURFACE;
  if (target->AttachedDepth() != nullptr) return DDERR_SURFACEALREADYATTACHED;
  depth->AddRef();
  target->SetAttachedDepth(depth);
  return DD_OK;
}

}  // namespace velmor::ddraw
