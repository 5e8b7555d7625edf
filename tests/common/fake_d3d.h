// A recording fake of the DirectDraw and Direct3D objects the Direct3D
// drivers talk to: the client's DirectDraw object and 16-bit render surface,
// the Direct3D object and device of both interface families (execute
// buffers: IDirect3D, IDirect3DDevice; DrawPrimitive: IDirect3D2,
// IDirect3DDevice2), execute buffers, viewports, texture surfaces and texture
// interfaces. Every call is logged by name ("Device::Execute",
// "Device2::DrawPrimitive"), any call can be told to fail, each execution
// keeps a copy of the buffer's vertices and instructions, the DrawPrimitive
// device keeps its render states and primitives in call order, and reference
// counts show what was released.
//
// The two device interfaces are two objects here (a driver may hold both):
// `device` is the first-version device a surface hands out (texture handles
// are taken on it), `device2` the one IDirect3D2::CreateDevice makes.
//
// The objects live as long as their FakeWorld; Release only counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "d3d.h"
#include "ddraw.h"
#include "fake_ddraw.h"

namespace faked3d {

class FakeWorld;

// Common bookkeeping of every fake object: its reference count and the
// world it reports its calls to.
template <typename Interface>
class Fake : public Interface {
 public:
  explicit Fake(FakeWorld* world) : world_(world) {}
  virtual ~Fake() = default;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  long refs = 1;

 protected:
  FakeWorld* world_;
};

class FakeTexture;

// One execution of a buffer as the device received it.
struct Execution {
  std::vector<uint8_t> vertices;      // dwVertexCount * 32 bytes from the vertex offset
  std::vector<uint8_t> instructions;  // dwInstructionLength bytes from the instruction offset
  D3DEXECUTEDATA data;
  IDirect3DExecuteBuffer* buffer;
  IDirect3DViewport* viewport;
  DWORD flags;
};

class FakeExecuteBuffer : public Fake<IDirect3DExecuteBuffer> {
 public:
  FakeExecuteBuffer(FakeWorld* world, DWORD size) : Fake(world), memory(size, 0xCD) {}
  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD(Lock)(LPD3DEXECUTEBUFFERDESC desc) override;
  STDMETHOD(Unlock)() override;
  STDMETHOD(SetExecuteData)(LPD3DEXECUTEDATA data) override;
  STDMETHOD(GetExecuteData)(LPD3DEXECUTEDATA data) override {
    *data = executeData;
    return D3D_OK;
  }
  std::vector<uint8_t> memory;
  D3DEXECUTEDATA executeData{};
  DWORD reportedSize = 0;  // when set, what Lock reports instead of the real size
  bool locked = false;
  int locks = 0;
};

// Both record forms: SetViewport2 keeps its record in data2 and the fields
// the two share in data, so GetViewport reads back what either set.
class FakeViewport : public Fake<IDirect3DViewport2> {
 public:
  using Fake::Fake;
  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD(GetViewport)(LPD3DVIEWPORT data) override;
  STDMETHOD(SetViewport)(LPD3DVIEWPORT data) override;
  STDMETHOD(Clear)(DWORD, LPD3DRECT, DWORD) override { return D3D_OK; }
  STDMETHOD(GetViewport2)(LPD3DVIEWPORT2 data) override;
  STDMETHOD(SetViewport2)(LPD3DVIEWPORT2 data) override;
  D3DVIEWPORT data{};
  D3DVIEWPORT2 data2{};
  bool set = false;
};

class FakeDevice : public Fake<IDirect3DDevice> {
 public:
  using Fake::Fake;
  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD(GetCaps)(LPD3DDEVICEDESC, LPD3DDEVICEDESC) override { return D3D_OK; }
  STDMETHOD(CreateExecuteBuffer)(LPD3DEXECUTEBUFFERDESC desc, LPDIRECT3DEXECUTEBUFFER* out, IUnknown*) override;
  STDMETHOD(Execute)(LPDIRECT3DEXECUTEBUFFER buffer, LPDIRECT3DVIEWPORT viewport, DWORD flags) override;
  STDMETHOD(AddViewport)(LPDIRECT3DVIEWPORT viewport) override;
  STDMETHOD(DeleteViewport)(LPDIRECT3DVIEWPORT) override { return D3D_OK; }
  STDMETHOD(EnumTextureFormats)(LPD3DENUMTEXTUREFORMATSCALLBACK callback, LPVOID context) override;
  STDMETHOD(BeginScene)() override;
  STDMETHOD(EndScene)() override;
  std::vector<DWORD> bufferSizes;  // of every CreateExecuteBuffer
  std::vector<Execution> executions;
  bool keepExecutions = true;      // false: Execute checks and returns, keeping nothing (benchmarks)
  std::vector<IDirect3DViewport*> viewports;
};

// One DrawPrimitive call as the device received it.
struct Primitive {
  D3DPRIMITIVETYPE type;
  D3DVERTEXTYPE vertexType;
  DWORD flags;
  std::vector<D3DTLVERTEX> vertices;  // a copy of the count the call named
};
// A SetRenderState or a DrawPrimitive call of the DrawPrimitive device, in call order.
struct DeviceCall {
  std::optional<std::pair<D3DRENDERSTATETYPE, DWORD>> state;  // asked for, taken or refused
  std::optional<Primitive> draw;
  HRESULT result;
};

class FakeDevice2 : public Fake<IDirect3DDevice2> {
 public:
  using Fake::Fake;
  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD(GetCaps)(LPD3DDEVICEDESC, LPD3DDEVICEDESC) override { return D3D_OK; }
  STDMETHOD(AddViewport)(LPDIRECT3DVIEWPORT2 viewport) override;
  STDMETHOD(DeleteViewport)(LPDIRECT3DVIEWPORT2) override { return D3D_OK; }
  STDMETHOD(EnumTextureFormats)(LPD3DENUMTEXTUREFORMATSCALLBACK callback, LPVOID context) override;
  STDMETHOD(BeginScene)() override;
  STDMETHOD(EndScene)() override;
  STDMETHOD(SetCurrentViewport)(LPDIRECT3DVIEWPORT2 viewport) override;
  STDMETHOD(GetCurrentViewport)(LPDIRECT3DVIEWPORT2* out) override;
  STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE state, LPDWORD value) override;
  // Logged as "Device2::SetRenderState"; fails for a state in `refused`.
  STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE state, DWORD value) override;
  STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, LPVOID vertices, DWORD count,
                           DWORD flags) override;

  // The calls that drew or set a state, in order.
  std::vector<DeviceCall> calls;
  std::vector<Primitive> Primitives() const;
  // The value of every state the device took, by state.
  std::map<D3DRENDERSTATETYPE, DWORD> states;
  // SetRenderState of these states fails with the result given.
  std::map<D3DRENDERSTATETYPE, HRESULT> refused;
  std::vector<IDirect3DViewport2*> viewports;
  IDirect3DViewport2* current = nullptr;
  bool inScene = false;
};

class FakeD3D : public Fake<IDirect3D> {
 public:
  using Fake::Fake;
  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK, LPVOID) override { return D3D_OK; }
  STDMETHOD(CreateViewport)(LPDIRECT3DVIEWPORT* out, IUnknown*) override;
  STDMETHOD(FindDevice)(LPD3DFINDDEVICESEARCH search, LPD3DFINDDEVICERESULT result) override;
  std::vector<uint8_t> lastSearch;  // the 92 bytes of the last search
  DWORD lastResultSize = 0;
};

class FakeD3D2 : public Fake<IDirect3D2> {
 public:
  using Fake::Fake;
  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK, LPVOID) override { return D3D_OK; }
  STDMETHOD(CreateViewport)(LPDIRECT3DVIEWPORT2* out, IUnknown*) override;
  STDMETHOD(FindDevice)(LPD3DFINDDEVICESEARCH search, LPD3DFINDDEVICERESULT result) override;
  STDMETHOD(CreateDevice)(REFCLSID kind, LPDIRECTDRAWSURFACE surface, LPDIRECT3DDEVICE2* out) override;
  std::vector<uint8_t> lastSearch;  // the 92 bytes of the last search
  DWORD lastResultSize = 0;
  GUID createdKind{};                         // of the last CreateDevice
  LPDIRECTDRAWSURFACE createdOn = nullptr;
};

// DirectDraw objects, built on the shared fakes: each call first asks the
// world's plan (so a test can fail "TextureSurface::Lock" of a surface the
// driver has yet to make) and then behaves as the shared fake does.
//
// A surface: the client's render target (it hands out the device), a texture
// surface the driver made, or a client surface RDV_SetTexture loads from (both
// hand out an IDirect3DTexture).
class FakeSurface : public fakedd::FakeSurface {
 public:
  enum class Kind { kRender, kTexture, kClient };
  FakeSurface(FakeWorld* world, Kind kind, const fakedd::SurfaceFormat& format);
  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* out) override;
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE* out) override;
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC desc) override;
  STDMETHOD(Lock)(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
  STDMETHOD(SetColorKey)(DWORD flags, LPDDCOLORKEY key) override;
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE palette) override;
  STDMETHOD(Unlock)(LPVOID memory) override;

  std::string Name() const;  // "RenderSurface", "TextureSurface" or "ClientSurface"
  // Texel (x, y) of an 8-bit or 16-bit surface.
  uint32_t Texel(int x, int y) const { return Format().bitsPerPixel == 16 ? At16(x, y) : At(x, y); }

  Kind kind;
  DWORD colourKeyFlags = 0;
  FakeTexture* texture = nullptr;  // the surface's IDirect3DTexture (texture and client surfaces)

 private:
  FakeWorld* world_;
};

class FakeTexture : public Fake<IDirect3DTexture> {
 public:
  FakeTexture(FakeWorld* world, FakeSurface* surface, D3DTEXTUREHANDLE handle)
      : Fake(world), surface(surface), handle(handle) {
    refs = 0;  // exists with its surface; references come from QueryInterface
  }
  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD(GetHandle)(LPDIRECT3DDEVICE device, LPD3DTEXTUREHANDLE out) override;
  STDMETHOD(Load)(LPDIRECT3DTEXTURE source) override;
  FakeSurface* surface;
  D3DTEXTUREHANDLE handle;
  FakeTexture* loadedFrom = nullptr;
};

class FakePalette : public fakedd::FakePalette {
 public:
  explicit FakePalette(FakeWorld* world) : world_(world) {}
  STDMETHOD(GetEntries)(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY out) override;

 private:
  FakeWorld* world_;
};

class FakeDirectDraw : public fakedd::FakeDirectDraw {
 public:
  explicit FakeDirectDraw(FakeWorld* world) : world_(world) {}
  STDMETHOD(QueryInterface)(REFIID riid, LPVOID* out) override;
  // Texture surfaces as described, each row 8 bytes longer than its texels
  // (devices may pad rows), between guard bytes.
  STDMETHOD(CreateSurface)(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown*) override;
  std::vector<DDSURFACEDESC> descriptions;  // every CreateSurface description, in order

 private:
  FakeWorld* world_;
};

// The pixel formats a device may offer for textures.
DDSURFACEDESC PaletteIndexedFormat();
DDSURFACEDESC Rgb565Format();
DDSURFACEDESC Rgb555Format();

// Everything one test's driver talks to, with a default hardware device: 16-bit
// rendering, 64 KiB buffers, 2048 vertices, perspective texturing and the
// palette-indexed texture format.
class FakeWorld {
 public:
  FakeWorld();
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  // The next `times` calls of `method` after `skip` successful ones return `result`.
  void Fail(const std::string& method, HRESULT result, int skip = 0, int times = 1);
  // Logs the call and answers with the planned failure, or S_OK.
  HRESULT Enter(const std::string& method);
  // How often `method` was called.
  int Calls(const std::string& method) const;

  // A client surface of the given size and bit depth (RDV_SetViewport, RDV_SetTexture).
  FakeSurface* MakeClientSurface(int width, int height, int bits = 16);
  // Replaces the render surface (640 x 480 at 16 bits unless told otherwise).
  void MakeRenderSurface(const fakedd::SurfaceFormat& format);
  FakeSurface* MakeTextureSurface(const fakedd::SurfaceFormat& format, const DDSCAPS& caps);
  FakeTexture* MakeTexture(FakeSurface* surface);
  FakeViewport* MakeViewport();
  FakeExecuteBuffer* MakeExecuteBuffer(DWORD size);
  // Every object's reference count is back where it started (1 for the
  // objects made for the test, 0 for what the driver made and released; a
  // surface holds a reference on the palette attached to it).
  std::string Unreleased() const;

  FakeDirectDraw dd{this};
  FakeD3D d3d{this};
  FakeDevice device{this};
  FakeD3D2 d3d2{this};
  FakeDevice2 device2{this};
  std::unique_ptr<FakeSurface> render;
  FakePalette palette{this};

  GUID deviceGuid = IID_IDirect3DHALDevice;
  D3DDEVICEDESC hardware{};
  std::vector<DDSURFACEDESC> textureFormats;
  bool nullD3D = false;      // QueryInterface(IID_IDirect3D or IID_IDirect3D2) succeeds with a null interface
  bool outOfVideoMemory = false;
  DWORD lockedBufferSize = 0;  // when set, what every execute buffer's Lock reports as its size

  std::vector<std::string> log;
  bool logCalls = true;  // false: calls are not logged (benchmarks); planned failures still apply
  std::vector<std::unique_ptr<FakeSurface>> surfaces;  // made by CreateSurface and MakeClientSurface, in order
  std::vector<std::unique_ptr<FakeTexture>> textures;
  std::vector<std::unique_ptr<FakeViewport>> viewports;
  std::vector<std::unique_ptr<FakeExecuteBuffer>> buffers;

 private:
  struct Plan {
    HRESULT result;
    int skip;
    int times;
  };
  std::map<std::string, Plan> plans_;
  D3DTEXTUREHANDLE nextHandle_ = 0x100;
};

}  // namespace faked3d
