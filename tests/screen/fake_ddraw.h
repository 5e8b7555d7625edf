// A DirectDraw object and surfaces that record what the display manager asks
// of them and answer with results a test sets up.
#pragma once

#include <string>
#include <vector>

#include "ddraw.h"

// Calls are kept as "object.method" in the order they happen. Several fakes write to one log,
// which lets a test check the order between objects, such as back released before front.
struct CallLog {
  std::vector<std::string> calls;
  void Add(const std::string& call) { calls.push_back(call); }
  // The whole string has to match, so "front.Flip" does not count calls on back.
  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call ? 1 : 0;
    return n;
  }
};

// A surface that does no drawing: it notes the arguments it gets and answers from the result
// fields. It does not own the log, which has to outlive it.
class FakeSurface : public IDirectDrawSurface {
 public:
  FakeSurface(CallLog* log, const char* name) : log_(log), name_(name) {}

  std::vector<HRESULT> flipResults;  // consumed in order; DD_OK once empty
  HRESULT restoreResult = DD_OK;
  HRESULT attachedResult = DD_OK;
  FakeSurface* attached = nullptr;
  DWORD flipFlags = 0;
  // This starts as a pointer that is not null, so a test can tell a null that was passed from a
  // Flip that never came.
  LPDIRECTDRAWSURFACE flipOverride = reinterpret_cast<LPDIRECTDRAWSURFACE>(1);
  DWORD attachedCaps = 0;
  // 99 is there so that a recorded 0, 0 can only come from a real BltFast.
  DWORD bltX = 99, bltY = 99, bltFlags = 0;
  RECT bltRect = {0, 0, 0, 0};
  LPDIRECTDRAWSURFACE bltSource = nullptr;
  ULONG refs = 1;

  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override {
    log_->Add(name_ + ".Release");
    // The count drops but nothing is deleted, because the test owns the object and may read its
    // fields afterwards.
    return --refs;
  }
  STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE) override { return E_NOTIMPL; }
  STDMETHOD(BltFast)(DWORD x, DWORD y, LPDIRECTDRAWSURFACE source, LPRECT rect, DWORD flags) override {
    log_->Add(name_ + ".BltFast");
    bltX = x;
    bltY = y;
    bltSource = source;
    // A null rectangle leaves the previous value in place.
    if (rect != nullptr) bltRect = *rect;
    bltFlags = flags;
    return DD_OK;
  }
  STDMETHOD(Flip)(LPDIRECTDRAWSURFACE override_, DWORD flags) override {
    // The call is noted before the result is chosen, so failed flips are counted too. With two
    // queued results the third flip gives DD_OK.
    log_->Add(name_ + ".Flip");
    flipOverride = override_;
    flipFlags = flags;
    if (flipResults.empty()) return DD_OK;
    HRESULT hr = flipResults.front();
    flipResults.erase(flipResults.begin());
    return hr;
  }
  STDMETHOD(GetAttachedSurface)(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* out) override {
    log_->Add(name_ + ".GetAttachedSurface");
    attachedCaps = caps != nullptr ? caps->dwCaps : 0;
    // On failure the out pointer is left untouched, so the caller sees whatever it had put there.
    if (FAILED(attachedResult)) return attachedResult;
    *out = attached;
    return DD_OK;
  }
  STDMETHOD(GetCaps)(LPDDSCAPS) override { return E_NOTIMPL; }
  STDMETHOD(GetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(GetDC)(HDC*) override { return E_NOTIMPL; }
  STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE*) override { return E_NOTIMPL; }
  STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT) override { return E_NOTIMPL; }
  STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC) override { return E_NOTIMPL; }
  // A surface never reports itself lost here; a loss shows only as the result of Flip.
  STDMETHOD(IsLost)() override { return DD_OK; }
  STDMETHOD(Lock)(LPRECT, LPDDSURFACEDESC, DWORD, HANDLE) override { return E_NOTIMPL; }
  STDMETHOD(ReleaseDC)(HDC) override { return E_NOTIMPL; }
  STDMETHOD(Restore)() override {
    log_->Add(name_ + ".Restore");
    return restoreResult;
  }
  STDMETHOD(SetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
  STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE) override { return E_NOTIMPL; }
  STDMETHOD(Unlock)(LPVOID) override { return E_NOTIMPL; }

 private:
  CallLog* log_;
  std::string name_;
};

// Stands in for the DirectDraw object and hands out the surface a test put in primary. The pointer
// is given without AddRef, so the starting count of 1 covers one create and one release.
class FakeDirectDraw : public IDirectDraw {
 public:
  explicit FakeDirectDraw(CallLog* log) : log_(log) {}

  HRESULT cooperativeResult = DD_OK;
  HRESULT modeResult = DD_OK;
  HRESULT createResult = DD_OK;
  FakeSurface* primary = nullptr;
  // One entry per call, in order, refused calls included.
  std::vector<std::pair<HWND, DWORD>> levels;
  DWORD modeW = 0, modeH = 0, modeBpp = 0;
  DDSURFACEDESC desc = {};
  ULONG refs = 1;

  STDMETHOD(QueryInterface)(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override {
    log_->Add("dd.Release");
    return --refs;
  }
  STDMETHOD(CreatePalette)(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(CreateSurface)(LPDDSURFACEDESC d, LPDIRECTDRAWSURFACE* out, IUnknown*) override {
    log_->Add("dd.CreateSurface");
    // The descriptor is copied before the result is looked at, so a refused request can be
    // inspected as well.
    desc = *d;
    if (FAILED(createResult)) return createResult;
    *out = primary;
    return DD_OK;
  }
  STDMETHOD(FlipToGDISurface)() override { return E_NOTIMPL; }
  STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC) override { return E_NOTIMPL; }
  STDMETHOD(RestoreDisplayMode)() override { return E_NOTIMPL; }
  STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD flags) override {
    log_->Add("dd.SetCooperativeLevel");
    levels.emplace_back(hwnd, flags);
    return cooperativeResult;
  }
  STDMETHOD(SetDisplayMode)(DWORD w, DWORD h, DWORD bpp) override {
    log_->Add("dd.SetDisplayMode");
    // The mode asked for is kept even when modeResult is a failure, so these fields show the
    // request, not a mode in force.
    modeW = w;
    modeH = h;
    modeBpp = bpp;
    return modeResult;
  }

 private:
  CallLog* log_;
};
