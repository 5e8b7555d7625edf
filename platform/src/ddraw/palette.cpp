// DirectDraw palettes: 256 entries that surfaces and the display read.
#include <cstring>

#include "common/faults.h"
#include "ddraw/ddraw_internal.h"
#include "ddraw/display.h"

namespace velmor::ddraw {

Palette::Palette(DirectDrawObject* owner, DWORD caps, const PALETTEENTRY* entries) : owner_(owner), caps_(caps) {
  // The caller must supply a full table, because the copy takes the size of the member array
  // whatever the caps say.
  std::memcpy(entries_, entries, sizeof(entries_));
  owner_->AddChild();
}

Palette::~Palette() { owner_->ReleaseChild(); }

HRESULT Palette::QueryInterface(REFIID riid, LPVOID* ppvObj) {
  if (ppvObj == nullptr) return DDERR_INVALIDPARAMS;
  if (riid == IID_IUnknown || riid == IID_IDirectDrawPalette) {
    AddRef();
    *ppvObj = static_cast<IDirectDrawPalette*>(this);
    return S_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG Palette::AddRef() { return ++refs_; }

ULONG Palette::Release() {
  ULONG left = 0;
  if (DropReference(refs_, &left)) delete this;
  return left;
}

HRESULT Palette::GetCaps(LPDWORD lpdwCaps) {
  if (lpdwCaps == nullptr) return DDERR_INVALIDPARAMS;
  // The primary bit is worked out from primaryUses on each call, and Surface changes that count
  // under this lock when a palette is attached or detached.
  std::lock_guard<AreaLock> hold(StateLock());
  *lpdwCaps = caps_ | (primaryUses > 0 ? DDPCAPS_PRIMARYSURFACE : 0);
  return DD_OK;
}

HRESULT Palette::GetEntries(DWORD dwFlags, DWORD dwBase, DWORD dwNumEntries, LPPALETTEENTRY lpEntries) {
  int64_t forced = 0;
  // A forced failure is tested before the arguments, so it wins even over an invalid call.
  if (ShouldFail("GetEntries", &forced)) return static_cast<HRESULT>(forced);
  // Checking the base first keeps the unsigned subtraction from wrapping. Base 250 allows up to 6
  // entries; a request for 7 is refused outright, whereas SetSystemPalette would shorten it.
  if (dwFlags != 0 || lpEntries == nullptr || dwBase >= 256 || dwNumEntries > 256 - dwBase) {
    return DDERR_INVALIDPARAMS;
  }
  std::lock_guard<AreaLock> hold(StateLock());
  std::memcpy(lpEntries, entries_ + dwBase, dwNumEntries * sizeof(PALETTEENTRY));
  return DD_OK;
}

HRESULT Palette::SetEntries(DWORD dwFlags, DWORD dwStartingEntry, DWORD dwCount, LPPALETTEENTRY lpEntries) {
  int64_t forced = 0;
  if (ShouldFail("SetEntries", &forced)) return static_cast<HRESULT>(forced);
  if (dwFlags != 0 || lpEntries == nullptr || dwStartingEntry >= 256 || dwCount > 256 - dwStartingEntry) {
    return DDERR_INVALIDPARAMS;
  }
  std::lock_guard<AreaLock> hold(StateLock());
  std::memcpy(entries_ + dwStartingEntry, lpEntries, dwCount * sizeof(PALETTEENTRY));
  // The version moves on every accepted call, even with a count of zero or entries equal to the
  // old ones.
  ++version;
  // A palette on the display changes the picture at once.
  if (primaryUses > 0) MarkDisplayChanged();
  return DD_OK;
}

}  // namespace velmor::ddraw
