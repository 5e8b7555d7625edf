// A Direct3D world on the platform's own device: a DirectDraw object, a 16-bit
// render surface (with a z-buffer when asked), the Direct3D object, the
// surface's device and a viewport over the whole surface. Device settings and
// armed failures are put back after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d.h"
#include "velmor_testing/d3d_device.h"
#include "velmor_testing/faults.h"

namespace d3d_test {

// Sets up the objects a rendering test draws with, and supplies the vertices, execute buffers and
// pixel reads it works on. SetUp goes through Build, which creates the objects in order of
// dependency and leaves them in shared members; TearDown releases them before it clears armed
// failures and device settings. Recorder gathers vertices and instruction bytes apart and joins
// them only when Into or Write fills a buffer. A buffer from Into belongs to the caller, who can
// hand it to Keep.
inline DDPIXELFORMAT Rgb16(DWORD r, DWORD g, DWORD b, DWORD a = 0) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = 16;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  f.dwRGBAlphaBitMask = a;
  return f;
}
inline DDPIXELFORMAT Format565() { return Rgb16(0xF800, 0x07E0, 0x001F); }
inline DDPIXELFORMAT Indexed8() {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  f.dwRGBBitCount = 8;
  return f;
}

// The default z of 0.5 lies inside the viewport's depth range of 0 to 1. With the same rhw in each
// vertex, texture coordinates are interpolated linearly across the screen.
inline D3DTLVERTEX TL(float x, float y, DWORD color = 0xFFFFFFFFu, float u = 0, float v = 0, float z = 0.5f,
                      float rhw = 1.0f) {
  D3DTLVERTEX t{};
  t.sx = x;
  t.sy = y;
  t.sz = z;
  t.rhw = rhw;
  t.color = color;
  // Black specular adds nothing to the colour, and its alpha byte is the fog factor, where 0xFF
  // means no fog.
  t.specular = 0xFF000000u;
  t.tu = u;
  t.tv = v;
  return t;
}

// Keeps the top 5, 6 and 5 bits: (255, 128, 8) gives 31 << 11 | 32 << 5 | 1, which is 0xFC01.
// Green or blue above 255 would spill into the field beside it.
inline uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

class World : public ::testing::Test {
 protected:
  static constexpr DWORD kW = 32, kH = 24;

  void SetUp() override { Build(true); }
  void TearDown() override {
    Teardown();
    velmor::testing::ClearFailures();
    velmor::testing::ResetDevice();
  }

  // A failed ASSERT leaves Build at once, so the members not yet reached stay null and Teardown
  // has to allow for that.
  void Build(bool withDepth) {
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    target = Surface(kW, kH, Format565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY);
    ASSERT_NE(target, nullptr);
    if (withDepth) {
      DDSURFACEDESC d{};
      d.dwSize = sizeof d;
      d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
      d.dwWidth = kW;
      d.dwHeight = kH;
      d.dwZBufferBitDepth = 16;
      d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
      ASSERT_EQ(dd->CreateSurface(&d, &depth, nullptr), DD_OK);
      // Attached before the device exists, because a new device starts with ZENABLE on or off
      // according to whether its surface has a z-buffer.
      ASSERT_EQ(target->AddAttachedSurface(depth), DD_OK);
    }
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D, reinterpret_cast<void**>(&d3d)), D3D_OK);
    ASSERT_EQ(target->QueryInterface(IID_IDirect3DHALDevice, reinterpret_cast<void**>(&device)), D3D_OK);
    ASSERT_EQ(d3d->CreateViewport(&viewport, nullptr), D3D_OK);
    ASSERT_EQ(device->AddViewport(viewport), D3D_OK);
    D3DVIEWPORT v{};
    v.dwSize = sizeof v;
    v.dwWidth = kW;
    v.dwHeight = kH;
    v.dvScaleX = v.dvScaleY = 1.0f;
    v.dvMaxZ = 1.0f;
    ASSERT_EQ(viewport->SetViewport(&v), D3D_OK);
    // Drawn both ways round, as the drivers draw.
    IDirect3DDevice2* d2 = nullptr;
    // The first device interface has no SetRenderState, so the state is set through the second
    // one. Both reach the same device, and the setting outlasts this short-lived reference.
    ASSERT_EQ(device->QueryInterface(IID_IDirect3DDevice2, reinterpret_cast<void**>(&d2)), D3D_OK);
    ASSERT_EQ(d2->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
    d2->Release();
  }

  // Kept objects go first, then the world's own in reverse order of creation. The pointers are
  // cleared at the end, so a second call does nothing and Build can run again.
  void Teardown() {
    for (IUnknown* u : owned) u->Release();
    owned.clear();
    if (viewport) viewport->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (depth) depth->Release();
    if (target) target->Release();
    if (dd) dd->Release();
    viewport = nullptr, device = nullptr, d3d = nullptr, depth = nullptr, target = nullptr, dd = nullptr;
  }

  // A surface released with the world.
  LPDIRECTDRAWSURFACE Surface(DWORD w, DWORD h, const DDPIXELFORMAT& f, DWORD caps) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = w;
    d.dwHeight = h;
    d.ddsCaps.dwCaps = caps;
    d.ddpfPixelFormat = f;
    LPDIRECTDRAWSURFACE s = nullptr;
    // Null reports failure. On success the caller holds the reference and must pass it to Keep,
    // release it, or store it in a member that Teardown releases.
    if (dd->CreateSurface(&d, &s, nullptr) != DD_OK) return nullptr;
    return s;
  }

  // Takes over one reference, which the caller must then not release. The object must not be null,
  // since Teardown calls Release on each entry unchecked.
  template <typename T>
  T* Keep(T* object) {
    owned.push_back(object);
    return object;
  }

  // The pixels of a surface, row by row.
  std::vector<uint16_t> Pixels(LPDIRECTDRAWSURFACE s = nullptr) {
    if (s == nullptr) s = target;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    std::vector<uint16_t> out;
    // A failed lock shows as an empty vector.
    if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
    out.resize(size_t(d.dwWidth) * d.dwHeight);
    // Rows are copied one at a time because lPitch may be larger than the row's pixels. The result
    // is packed, so pixel (x, y) sits at y * width + x.
    for (DWORD y = 0; y < d.dwHeight; ++y)
      std::memcpy(out.data() + size_t(y) * d.dwWidth, static_cast<uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch,
                  d.dwWidth * 2);
    s->Unlock(nullptr);
    return out;
  }
  // Reads the render target only, and copies all of it for one pixel: At(30, 20) picks index 20 *
  // 32 + 30 = 670. Loops over many pixels should take one Pixels copy instead.
  uint16_t At(int x, int y) { return Pixels()[size_t(y) * kW + x]; }

  // Writes two bytes per pixel, so the surface must be a 16-bit one.
  void Fill(LPDIRECTDRAWSURFACE s, uint16_t value) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    for (DWORD y = 0; y < d.dwHeight; ++y)
      for (DWORD x = 0; x < d.dwWidth; ++x)
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch + x * 2, &value, 2);
    s->Unlock(nullptr);
  }

  IDirectDraw* dd = nullptr;
  LPDIRECTDRAWSURFACE target = nullptr, depth = nullptr;
  IDirect3D* d3d = nullptr;
  IDirect3DDevice* device = nullptr;
  IDirect3DViewport* viewport = nullptr;
  std::vector<IUnknown*> owned;
};

// Builds execute-buffer contents: a vertex area, then instructions.
class Recorder {
 public:
  explicit Recorder(std::vector<D3DTLVERTEX> vertices) : vertices_(std::move(vertices)) {}

  // Appends the header alone. Size is the bytes of one operand and count the number of operands,
  // which the caller must append next.
  Recorder& Op(BYTE opcode, BYTE size, WORD count) {
    const D3DINSTRUCTION h{opcode, size, count};
    Put(&h, sizeof h);
    return *this;
  }
  // The vertices are already in screen coordinates, so they are copied without a transform. Later
  // triangles and lines index the destination positions.
  Recorder& Copy(WORD start, WORD dest, DWORD count) {
    Op(D3DOP_PROCESSVERTICES, sizeof(D3DPROCESSVERTICES), 1);
    const D3DPROCESSVERTICES p{D3DPROCESSVERTICES_COPY, start, dest, count, 0};
    Put(&p, sizeof p);
    return *this;
  }
  Recorder& State(D3DRENDERSTATETYPE s, DWORD value) {
    Op(D3DOP_STATERENDER, sizeof(D3DSTATE), 1);
    D3DSTATE st;
    st.drstRenderStateType = s;
    st.dwArg[0] = value;
    Put(&st, sizeof st);
    return *this;
  }
  Recorder& Triangles(std::vector<D3DTRIANGLE> t) {
    Op(D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), WORD(t.size()));
    Put(t.data(), t.size() * sizeof(D3DTRIANGLE));
    return *this;
  }
  Recorder& Lines(std::vector<D3DLINE> l) {
    Op(D3DOP_LINE, sizeof(D3DLINE), WORD(l.size()));
    Put(l.data(), l.size() * sizeof(D3DLINE));
    return *this;
  }
  Recorder& Exit() { return Op(D3DOP_EXIT, 0, 0); }
  // Appends raw bytes with no header, for content the typed methods do not produce.
  Recorder& Bytes(std::vector<uint8_t> b) {
    Put(b.data(), b.size());
    return *this;
  }

  const std::vector<D3DTLVERTEX>& Vertices() const { return vertices_; }
  const std::vector<uint8_t>& Instructions() const { return instr_; }

  // Creates a buffer, writes the contents into it and sets its execute data.
  IDirect3DExecuteBuffer* Into(IDirect3DDevice* device, DWORD size = 4096) const {
    D3DEXECUTEBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = D3DDEB_BUFSIZE;
    desc.dwBufferSize = size;
    IDirect3DExecuteBuffer* b = nullptr;
    if (device->CreateExecuteBuffer(&desc, &b, nullptr) != D3D_OK) return nullptr;
    Write(b);
    return b;
  }
  // Vertices start at offset 0 and instructions follow directly: three vertices of 32 bytes put
  // the instruction offset at 96.
  void Write(IDirect3DExecuteBuffer* b) const {
    D3DEXECUTEBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(b->Lock(&desc), D3D_OK);
    const size_t vbytes = vertices_.size() * sizeof(D3DTLVERTEX);
    // The descriptor was zeroed, so this size is the one Lock reported for the buffer.
    ASSERT_LE(vbytes + instr_.size(), desc.dwBufferSize);
    if (vbytes > 0) std::memcpy(desc.lpData, vertices_.data(), vbytes);
    if (!instr_.empty()) std::memcpy(static_cast<uint8_t*>(desc.lpData) + vbytes, instr_.data(), instr_.size());
    ASSERT_EQ(b->Unlock(), D3D_OK);
    D3DEXECUTEDATA data{};
    data.dwSize = sizeof data;
    data.dwVertexCount = DWORD(vertices_.size());
    data.dwInstructionOffset = DWORD(vbytes);
    data.dwInstructionLength = DWORD(instr_.size());
    ASSERT_EQ(b->SetExecuteData(&data), D3D_OK);
  }

 private:
  void Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    instr_.insert(instr_.end(), b, b + n);
  }
  std::vector<D3DTLVERTEX> vertices_;
  std::vector<uint8_t> instr_;
};

}  // namespace d3d_test
