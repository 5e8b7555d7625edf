// Fake DirectDraw objects for the driver and screen tests: a DirectDraw
// object, surfaces and palettes that record every call, answer with results
// a test scripts, and keep their pixels in memory between guard bytes, so a
// write outside a surface shows.
//
// Calls. Every method call is written to a CallLog as "name.Method" (objects
// may share one log, which then shows the order of calls across them) and to
// the object's own history, with the result it returned.
//
// Results. Each object answers DD_OK unless its `results` say otherwise:
// `results.Set("Lock", DDERR_SURFACELOST)` fails every later Lock,
// `results.Queue("Flip", {DDERR_SURFACELOST, DD_OK})` scripts the next Flips
// in order and then falls back to what Set gave (DD_OK by default).
//
// Extending. QueryInterface hands out whatever a test offers for an IID
// (`Offer(IID_IDirect3D, &fakeD3D)`), with a reference taken, besides the
// object's own interface and IUnknown. A Direct3D test offers its fake
// Direct3D object on the FakeDirectDraw and its fake device on a FakeSurface,
// and makes 16-bit render targets and textures with SurfaceFormat::Rgb565 or
// lets FakeDirectDraw::CreateSurface make them from the description.
//
// Objects live as long as the test keeps them: Release only counts down.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ddraw.h"

namespace fakedd {

// The calls of one or more objects, in order, as "name.Method".
struct CallLog {
  std::vector<std::string> calls;
  void Add(const std::string& call) { calls.push_back(call); }
  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call ? 1 : 0;
    return n;
  }
  void Clear() { calls.clear(); }
};

// What an object's methods answer, method by method.
class Results {
 public:
  // Every later call of the method answers hr (DD_OK undoes a failure).
  void Set(const std::string& method, HRESULT hr) { standing_[method] = hr; }
  // The next calls answer these, in order, before the standing result.
  void Queue(const std::string& method, std::initializer_list<HRESULT> results) {
    std::deque<HRESULT>& q = queued_[method];
    q.insert(q.end(), results.begin(), results.end());
  }
  void Reset() {
    standing_.clear();
    queued_.clear();
  }
  HRESULT Next(const std::string& method) {
    auto q = queued_.find(method);
    if (q != queued_.end() && !q->second.empty()) {
      const HRESULT hr = q->second.front();
      q->second.pop_front();
      return hr;
    }
    auto s = standing_.find(method);
    return s != standing_.end() ? s->second : DD_OK;
  }

 private:
  std::map<std::string, HRESULT> standing_;
  std::map<std::string, std::deque<HRESULT>> queued_;
};

// Recording, scripted results, reference count and QueryInterface for one
// fake COM object implementing Interface.
template <class Interface>
class FakeObject : public Interface {
 public:
  FakeObject(CallLog* log, std::string name, const IID& ownIid)
      : name(std::move(name)), log_(log != nullptr ? log : &ownLog_), ownIid_(ownIid) {}
  virtual ~FakeObject() = default;
  FakeObject(const FakeObject&) = delete;
  FakeObject& operator=(const FakeObject&) = delete;

  struct Call {
    std::string method;
    HRESULT result;
  };

  std::string name;
  Results results;
  ULONG refs = 1;
  std::vector<Call> history;  // this object's calls with what they answered

  CallLog& Log() { return *log_; }
  // Calls of the method, and those of them that succeeded.
  int Calls(const std::string& method) const {
    int n = 0;
    for (const Call& c : history) n += c.method == method ? 1 : 0;
    return n;
  }
  int Successes(const std::string& method) const {
    int n = 0;
    for (const Call& c : history) n += c.method == method && SUCCEEDED(c.result) ? 1 : 0;
    return n;
  }

  // QueryInterface(iid) hands out object, with a reference of its own.
  void Offer(const IID& iid, IUnknown* object) { offered_.emplace_back(iid, object); }

  STDMETHOD(QueryInterface)(REFIID iid, LPVOID* out) override {
    HRESULT hr = Begin("QueryInterface");
    if (out == nullptr) return End(DDERR_INVALIDPARAMS);
    *out = nullptr;
    if (FAILED(hr)) return End(hr);
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == ownIid_) found = this;
    for (const auto& [offeredIid, object] : offered_)
      if (found == nullptr && iid == offeredIid) found = object;
    if (found == nullptr) return End(E_NOINTERFACE);
    found->AddRef();
    *out = found;
    return End(DD_OK);
  }
  STDMETHOD_(ULONG, AddRef)() override {
    Record("AddRef", DD_OK);
    return ++refs;
  }
  STDMETHOD_(ULONG, Release)() override {
    Record("Release", DD_OK);
    return refs > 0 ? --refs : 0;
  }

 protected:
  // A method starts with Begin (logs it, takes its scripted result) and
  // returns through End (records what it answered).
  HRESULT Begin(const char* method) {
    pending_ = method;
    log_->Add(name + "." + method);
    return results.Next(method);
  }
  HRESULT End(HRESULT hr) {
    history.push_back(Call{pending_, hr});
    return hr;
  }
  // A method whose result is scripted only: Begin and End in one.
  HRESULT Scripted(const char* method) { return End(Begin(method)); }
  void Record(const char* method, HRESULT hr) {
    log_->Add(name + "." + method);
    history.push_back(Call{method, hr});
  }

 private:
  CallLog ownLog_;
  CallLog* log_;
  IID ownIid_;
  std::vector<std::pair<IID, IUnknown*>> offered_;
  std::string pending_;
};

class FakePalette : public FakeObject<IDirectDrawPalette> {
 public:
  explicit FakePalette(CallLog* log = nullptr, std::string name = "palette")
      : FakeObject(log, std::move(name), IID_IDirectDrawPalette) {}

  PALETTEENTRY entries[256] = {};
  DWORD lastFlags = 99, lastBase = 99, lastCount = 0;  // of the last GetEntries or SetEntries

  STDMETHOD(GetCaps)(LPDWORD caps) override {
    HRESULT hr = Begin("GetCaps");
    if (SUCCEEDED(hr) && caps == nullptr) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) *caps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
    return End(hr);
  }
  STDMETHOD(GetEntries)(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY out) override {
    HRESULT hr = Begin("GetEntries");
    Note(flags, base, count);
    if (SUCCEEDED(hr) && (out == nullptr || base > 256 || count > 256 - base)) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) std::memcpy(out, entries + base, count * sizeof(PALETTEENTRY));
    return End(hr);
  }
  STDMETHOD(SetEntries)(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY in) override {
    HRESULT hr = Begin("SetEntries");
    Note(flags, base, count);
    if (SUCCEEDED(hr) && (in == nullptr || base > 256 || count > 256 - base)) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) std::memcpy(entries + base, in, count * sizeof(PALETTEENTRY));
    return End(hr);
  }

 private:
  void Note(DWORD flags, DWORD base, DWORD count) {
    lastFlags = flags;
    lastBase = base;
    lastCount = count;
  }
};

// Size and pixel format of a surface's memory. Width 0 makes a surface
// without pixels (the screen tests' flip chain), which cannot be locked.
struct SurfaceFormat {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 8;  // 8 (palette indices) or 16 (RGB with the masks below)
  int pitch = 0;         // bytes per row; 0 = width * bytes per pixel
  uint8_t fill = 0;      // every byte of the pixels at the start
  DWORD redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;

  static SurfaceFormat Indexed8(int width, int height, int pitch = 0, uint8_t fill = 0) {
    return SurfaceFormat{width, height, 8, pitch, fill};
  }
  static SurfaceFormat Rgb565(int width, int height, int pitch = 0) {
    return SurfaceFormat{width, height, 16, pitch, 0, 0xF800, 0x07E0, 0x001F, 0};
  }
  static SurfaceFormat Rgb555(int width, int height, int pitch = 0) {
    return SurfaceFormat{width, height, 16, pitch, 0, 0x7C00, 0x03E0, 0x001F, 0};
  }
  int BytesPerPixel() const { return bitsPerPixel / 8; }
  int RowBytes() const { return pitch != 0 ? pitch : width * BytesPerPixel(); }
};

// A description of the size and pixel format alone (no memory, no caps).
inline void DescribeFormat(const SurfaceFormat& f, LPDDSURFACEDESC d) {
  std::memset(d, 0, sizeof *d);
  d->dwSize = sizeof *d;
  d->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  d->dwWidth = DWORD(f.width);
  d->dwHeight = DWORD(f.height);
  d->lPitch = f.RowBytes();
  DDPIXELFORMAT& pf = d->ddpfPixelFormat;
  pf.dwSize = sizeof(DDPIXELFORMAT);
  pf.dwFlags = DDPF_RGB | (f.bitsPerPixel == 8 ? DDPF_PALETTEINDEXED8 : 0u) | (f.alphaMask != 0 ? DDPF_ALPHAPIXELS : 0u);
  pf.dwRGBBitCount = DWORD(f.bitsPerPixel);
  pf.dwRBitMask = f.redMask;
  pf.dwGBitMask = f.greenMask;
  pf.dwBBitMask = f.blueMask;
  pf.dwRGBAlphaBitMask = f.alphaMask;
}

inline constexpr uint8_t kGuard = 0xA5;
inline constexpr size_t kGuardBytes = 4096;

class FakeSurface : public FakeObject<IDirectDrawSurface> {
 public:
  // A surface without pixels, for recording flip chains.
  FakeSurface(CallLog* log, std::string name) : FakeSurface(SurfaceFormat{}, log, std::move(name)) {}
  // An 8-bit surface of width x height palette indices.
  FakeSurface(int width, int height, int pitch = 0, uint8_t fill = 0)
      : FakeSurface(SurfaceFormat::Indexed8(width, height, pitch, fill)) {}
  explicit FakeSurface(const SurfaceFormat& format, CallLog* log = nullptr, std::string name = "surface")
      : FakeObject(log, std::move(name), IID_IDirectDrawSurface),
        format_(format),
        buffer_(kGuardBytes * 2 + size_t(format.RowBytes()) * size_t(format.height), kGuard) {
    Fill(format.fill);
  }

  DDSCAPS caps{0};                         // what GetCaps reports (CreateSurface copies the request)
  IDirectDrawPalette* attached = nullptr;  // the palette GetPalette hands out; SetPalette replaces it
  FakeSurface* attachedSurface = nullptr;  // what GetAttachedSurface hands out (the back buffer)
  DDCOLORKEY colourKey{0, 0};
  bool hasColourKey = false;
  int reportWidth = -1, reportHeight = -1;  // when >= 0, what descriptions report instead of the size
  std::optional<LONG> reportPitch;          // when set, the pitch descriptions report (any value)

  // What the calls asked for.
  DWORD lastLockFlags = 0;
  void* lastUnlock = reinterpret_cast<void*>(1);
  DWORD attachedCaps = 0;  // caps asked of GetAttachedSurface
  LPDIRECTDRAWSURFACE flipOverride = reinterpret_cast<LPDIRECTDRAWSURFACE>(1);
  DWORD flipFlags = 0;
  DWORD bltX = 99, bltY = 99, bltFlags = 0;
  RECT bltRect = {0, 0, 0, 0};
  LPDIRECTDRAWSURFACE bltSource = nullptr;

  const SurfaceFormat& Format() const { return format_; }
  bool HasPixels() const { return format_.width > 0 && format_.height > 0; }
  uint8_t* Pixels() { return buffer_.data() + kGuardBytes; }
  const uint8_t* Pixels() const { return buffer_.data() + kGuardBytes; }
  int Pitch() const { return format_.RowBytes(); }
  // A copy of the pixel memory, row after row, pitch bytes each.
  std::vector<uint8_t> Bytes() const {
    return std::vector<uint8_t>(Pixels(), Pixels() + size_t(Pitch()) * size_t(format_.height));
  }
  uint8_t At(int x, int y) const { return Pixels()[size_t(y) * Pitch() + x]; }
  uint16_t At16(int x, int y) const {
    uint16_t v;
    std::memcpy(&v, Pixels() + size_t(y) * Pitch() + size_t(x) * 2, 2);
    return v;
  }
  void Fill(uint8_t v) { std::memset(Pixels(), v, size_t(Pitch()) * size_t(format_.height)); }
  // The guard bytes before and after the pixels are as they were made.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (buffer_[i] != kGuard || buffer_[buffer_.size() - 1 - i] != kGuard) return false;
    return true;
  }
  // Rows of an 8-bit surface as text: '.' for `background`, the hex digit of
  // a value below 16, '#' for anything else.
  std::vector<std::string> Picture(int w = -1, int h = -1, uint8_t background = 0) const {
    if (w < 0) w = format_.width;
    if (h < 0) h = format_.height;
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
      std::string r;
      for (int x = 0; x < w; ++x) {
        const uint8_t v = At(x, y);
        r += v == background ? '.' : (v < 16 ? "0123456789abcdef"[v] : '#');
      }
      rows.push_back(r);
    }
    return rows;
  }
  // Fills a description as GetSurfaceDesc and Lock do.
  void Describe(LPDDSURFACEDESC d) {
    SurfaceFormat reported = format_;
    if (reportWidth >= 0) reported.width = reportWidth;
    if (reportHeight >= 0) reported.height = reportHeight;
    reported.pitch = Pitch();
    DescribeFormat(reported, d);
    if (reportPitch) d->lPitch = *reportPitch;
    d->dwFlags |= DDSD_CAPS | DDSD_LPSURFACE;
    d->lpSurface = HasPixels() ? Pixels() : nullptr;
    d->ddsCaps = caps;
    if (hasColourKey) {
      d->dwFlags |= DDSD_CKSRCBLT;
      d->ddckCKSrcBlt = colourKey;
    }
  }

  STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE surface) override {
    HRESULT hr = Begin("AddAttachedSurface");
    if (SUCCEEDED(hr) && surface == nullptr) hr = DDERR_INVALIDPARAMS;
    return End(hr);
  }
  STDMETHOD(BltFast)(DWORD x, DWORD y, LPDIRECTDRAWSURFACE source, LPRECT rect, DWORD flags) override {
    bltX = x;
    bltY = y;
    bltSource = source;
    if (rect != nullptr) bltRect = *rect;
    bltFlags = flags;
    return Scripted("BltFast");
  }
  STDMETHOD(Flip)(LPDIRECTDRAWSURFACE override_, DWORD flags) override {
    flipOverride = override_;
    flipFlags = flags;
    return Scripted("Flip");
  }
  STDMETHOD(GetAttachedSurface)(LPDDSCAPS wanted, LPDIRECTDRAWSURFACE* out) override {
    HRESULT hr = Begin("GetAttachedSurface");
    attachedCaps = wanted != nullptr ? wanted->dwCaps : 0;
    if (SUCCEEDED(hr) && (wanted == nullptr || out == nullptr)) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr) && attachedSurface == nullptr) hr = DDERR_NOTFOUND;
    End(hr);
    if (SUCCEEDED(hr)) {
      attachedSurface->AddRef();
      *out = attachedSurface;
    }
    return hr;
  }
  STDMETHOD(GetCaps)(LPDDSCAPS out) override {
    HRESULT hr = Begin("GetCaps");
    if (SUCCEEDED(hr) && out == nullptr) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) *out = caps;
    return End(hr);
  }
  STDMETHOD(GetColorKey)(DWORD, LPDDCOLORKEY out) override {
    HRESULT hr = Begin("GetColorKey");
    if (SUCCEEDED(hr) && out == nullptr) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr) && !hasColourKey) hr = DDERR_NOCOLORKEY;
    if (SUCCEEDED(hr)) *out = colourKey;
    return End(hr);
  }
  // No GDI stands behind a fake surface.
  STDMETHOD(GetDC)(HDC*) override {
    const HRESULT hr = Begin("GetDC");
    return End(FAILED(hr) ? hr : DDERR_CANTCREATEDC);
  }
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE* out) override {
    HRESULT hr = Begin("GetPalette");
    if (SUCCEEDED(hr) && out == nullptr) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr) && attached == nullptr) hr = DDERR_NOPALETTEATTACHED;
    End(hr);
    if (SUCCEEDED(hr)) {
      attached->AddRef();
      *out = attached;
    }
    return hr;
  }
  STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT out) override {
    HRESULT hr = Begin("GetPixelFormat");
    if (SUCCEEDED(hr) && out == nullptr) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) {
      DDSURFACEDESC d;
      Describe(&d);
      *out = d.ddpfPixelFormat;
    }
    return End(hr);
  }
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC d) override {
    HRESULT hr = Begin("GetSurfaceDesc");
    if (SUCCEEDED(hr) && (d == nullptr || d->dwSize != sizeof(DDSURFACEDESC))) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) Describe(d);
    return End(hr);
  }
  STDMETHOD(IsLost)() override { return Scripted("IsLost"); }
  // Only whole-surface locks, as the drivers take them.
  STDMETHOD(Lock)(LPRECT rect, LPDDSURFACEDESC d, DWORD flags, HANDLE) override {
    HRESULT hr = Begin("Lock");
    lastLockFlags = flags;
    if (SUCCEEDED(hr) && (rect != nullptr || d == nullptr || d->dwSize != sizeof(DDSURFACEDESC)))
      hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr) && !HasPixels()) hr = DDERR_GENERIC;
    if (SUCCEEDED(hr)) Describe(d);
    return End(hr);
  }
  STDMETHOD(ReleaseDC)(HDC) override {
    const HRESULT hr = Begin("ReleaseDC");
    return End(FAILED(hr) ? hr : DDERR_NODC);
  }
  STDMETHOD(Restore)() override { return Scripted("Restore"); }
  STDMETHOD(SetColorKey)(DWORD, LPDDCOLORKEY key) override {
    HRESULT hr = Begin("SetColorKey");
    if (SUCCEEDED(hr)) {
      hasColourKey = key != nullptr;
      if (key != nullptr) colourKey = *key;
    }
    return End(hr);
  }
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE palette) override {
    HRESULT hr = Begin("SetPalette");
    if (SUCCEEDED(hr)) {
      if (palette != nullptr) palette->AddRef();
      if (attached != nullptr) attached->Release();
      attached = palette;
    }
    return End(hr);
  }
  STDMETHOD(Unlock)(LPVOID p) override {
    lastUnlock = p;
    return Scripted("Unlock");
  }

 private:
  SurfaceFormat format_;
  std::vector<uint8_t> buffer_;
};

class FakeDirectDraw : public FakeObject<IDirectDraw> {
 public:
  explicit FakeDirectDraw(CallLog* log = nullptr, std::string name = "dd")
      : FakeObject(log, std::move(name), IID_IDirectDraw) {}

  // CreateSurface of a primary surface hands out this one when it is set;
  // every other request gets a new surface made from the description.
  FakeSurface* primary = nullptr;
  std::vector<std::unique_ptr<FakeSurface>> created;  // surfaces CreateSurface made, in order
  std::vector<std::unique_ptr<FakePalette>> palettes;  // palettes CreatePalette made, in order

  // What the calls asked for.
  std::vector<std::pair<HWND, DWORD>> levels;  // SetCooperativeLevel, in order
  DWORD modeW = 0, modeH = 0, modeBpp = 0;     // the last SetDisplayMode
  DDSURFACEDESC desc = {};                     // the last CreateSurface description
  DWORD paletteFlags = 0;                      // the last CreatePalette flags

  STDMETHOD(CreatePalette)(DWORD flags, LPPALETTEENTRY colours, LPDIRECTDRAWPALETTE* out, IUnknown*) override {
    HRESULT hr = Begin("CreatePalette");
    paletteFlags = flags;
    if (SUCCEEDED(hr) && out == nullptr) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) {
      palettes.push_back(std::make_unique<FakePalette>(&Log(), name + ".palette" + std::to_string(palettes.size())));
      if (colours != nullptr) std::memcpy(palettes.back()->entries, colours, sizeof palettes.back()->entries);
      *out = palettes.back().get();
    }
    return End(hr);
  }
  STDMETHOD(CreateSurface)(LPDDSURFACEDESC d, LPDIRECTDRAWSURFACE* out, IUnknown*) override {
    HRESULT hr = Begin("CreateSurface");
    if (SUCCEEDED(hr) && (d == nullptr || out == nullptr)) hr = DDERR_INVALIDPARAMS;
    if (d != nullptr) desc = *d;
    if (FAILED(hr)) return End(hr);
    const bool wantsPrimary = (d->dwFlags & DDSD_CAPS) != 0 && (d->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0;
    if (wantsPrimary && primary != nullptr) {
      *out = primary;
      return End(hr);
    }
    FakeSurface* made = Make(*d, wantsPrimary ? "primary" : "surface");
    if (wantsPrimary && (d->dwFlags & DDSD_BACKBUFFERCOUNT) != 0 && d->dwBackBufferCount > 0) {
      made->attachedSurface = Make(*d, "back");
      made->attachedSurface->caps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
    *out = made;
    return End(hr);
  }
  STDMETHOD(FlipToGDISurface)() override { return Scripted("FlipToGDISurface"); }
  STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC d) override {
    HRESULT hr = Begin("GetDisplayMode");
    if (SUCCEEDED(hr) && (d == nullptr || d->dwSize != sizeof(DDSURFACEDESC))) hr = DDERR_INVALIDPARAMS;
    if (SUCCEEDED(hr)) DescribeFormat(ModeFormat(), d);
    return End(hr);
  }
  STDMETHOD(RestoreDisplayMode)() override { return Scripted("RestoreDisplayMode"); }
  STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD flags) override {
    levels.emplace_back(hwnd, flags);
    return Scripted("SetCooperativeLevel");
  }
  STDMETHOD(SetDisplayMode)(DWORD w, DWORD h, DWORD bpp) override {
    modeW = w;
    modeH = h;
    modeBpp = bpp;
    return Scripted("SetDisplayMode");
  }

 private:
  // The display mode: the last one asked for, else 640 x 480 x 8.
  SurfaceFormat ModeFormat() const {
    const int w = modeW != 0 ? int(modeW) : 640, h = modeH != 0 ? int(modeH) : 480;
    return modeBpp == 16 ? SurfaceFormat::Rgb565(w, h) : SurfaceFormat::Indexed8(w, h);
  }
  // A surface of the described size and format; what the description leaves
  // out comes from the display mode.
  FakeSurface* Make(const DDSURFACEDESC& d, const std::string& kind) {
    SurfaceFormat f = ModeFormat();
    if ((d.dwFlags & DDSD_WIDTH) != 0) f.width = int(d.dwWidth);
    if ((d.dwFlags & DDSD_HEIGHT) != 0) f.height = int(d.dwHeight);
    if ((d.dwFlags & DDSD_PIXELFORMAT) != 0) {
      const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
      f.bitsPerPixel = int(pf.dwRGBBitCount);
      f.redMask = pf.dwRBitMask;
      f.greenMask = pf.dwGBitMask;
      f.blueMask = pf.dwBBitMask;
      f.alphaMask = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0 ? pf.dwRGBAlphaBitMask : 0;
    }
    created.push_back(std::make_unique<FakeSurface>(f, &Log(), name + "." + kind + std::to_string(created.size())));
    FakeSurface* s = created.back().get();
    if ((d.dwFlags & DDSD_CAPS) != 0) s->caps = d.ddsCaps;
    if ((d.dwFlags & DDSD_CKSRCBLT) != 0) {
      s->hasColourKey = true;
      s->colourKey = d.ddckCKSrcBlt;
    }
    return s;
  }
};

}  // namespace fakedd
