// The match's surfaces and their way to the display (see match_screen.h).
#include "match_screen.h"

#include <cstring>

#include "display_manager.h"
#include "game_palette.h"
#include "match_view.h"
#include "menu_screen.h"
#include "screen_palette.h"

namespace match {

namespace {

// Owns the frame and score bar surfaces and carries them to the display's back buffer. Open makes
// the palette and both surfaces, DrawBar fills the bar through GDI, and Present copies the target,
// adds the bar if the frame lacks it, and flips. The bar is 8-bit in both modes, while a 16-bit
// target is converted pixel by pixel on the way out. Open has to succeed before a frame can be
// shown.
constexpr int kWidth = 640, kHeight = 480;

}  // namespace

// The pixel format is spelled out because a 16-bit target differs from the 8-bit back buffer it
// ends up in. The caller owns the returned surface and must release it.
IDirectDrawSurface* MakeMatchSurface(IDirectDraw* dd, int width, int height, bool sixteenBit) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | (sixteenBit ? DDSCAPS_3DDEVICE : 0u);
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_RGB | (sixteenBit ? 0u : DDPF_PALETTEINDEXED8);
  desc.ddpfPixelFormat.dwRGBBitCount = sixteenBit ? 16 : 8;
  if (sixteenBit) {
    desc.ddpfPixelFormat.dwRBitMask = 0xF800;
    desc.ddpfPixelFormat.dwGBitMask = 0x07E0;
    desc.ddpfPixelFormat.dwBBitMask = 0x001F;
  }
  IDirectDrawSurface* surface = nullptr;
  return dd->CreateSurface(&desc, &surface, nullptr) == DD_OK ? surface : nullptr;
}

const std::vector<uint8_t>& NearestIndexOf565() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    for (uint32_t c = 0; c < 65536; ++c) {
      uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
      // Widens each channel to 8 bits by repeating its top bits at the bottom, so full intensity
      // stays full: red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
      uint32_t rgb = ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
      t[c] = NearestPaletteIndex(rgb);
    }
    return t;
  }();
  return table;
}

// After a failure, whatever was already made stays held until Close, which the next Open or the
// destructor runs.
bool MatchScreen::Open(ModuleContext* context, bool sixteenBit, const PALETTEENTRY palette[256], const char** why) {
  Close();
  context_ = context;
  sixteenBit_ = sixteenBit;
  DisplayManager* display = context->display;
  dd_ = display != nullptr ? display->directDraw : nullptr;
  if (dd_ == nullptr || display->back == nullptr) {
    *why = "the display has no surfaces";
    return false;
  }
  PALETTEENTRY colours[256];
  // CreatePalette takes a non-const pointer, hence the local copy.
  std::memcpy(colours, palette, sizeof colours);
  if (dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours, &palette_, nullptr) != DD_OK) {
    *why = "CreatePalette failed";
    return false;
  }
  target_ = MakeMatchSurface(dd_, kWidth, kHeight, sixteenBit);
  bar_ = MakeMatchSurface(dd_, kWidth, kBarHeight, false);
  if (target_ == nullptr || bar_ == nullptr) {
    *why = "CreateSurface failed";
    return false;
  }
  if (!sixteenBit) target_->SetPalette(palette_);
  bar_->SetPalette(palette_);
  // Builds the table now, so the first frame doesn't wait for 65536 palette searches.
  if (sixteenBit) NearestIndexOf565();
  return true;
}

void MatchScreen::Close() {
  // Pointers are nulled after release, so Close can run repeatedly. The DirectDraw object is
  // borrowed and not released here.
  for (IDirectDrawSurface** s : {&target_, &bar_})
    if (*s != nullptr) (*s)->Release(), *s = nullptr;
  if (palette_ != nullptr) palette_->Release();
  palette_ = nullptr;
}

void MatchScreen::DrawBar(const BarText& text) {
  HDC dc = nullptr;
  if (bar_ == nullptr || bar_->GetDC(&dc) != DD_OK) return;
  RECT all{0, 0, kWidth, kBarHeight};
  HBRUSH back = CreateSolidBrush(GameColour(PaletteIndex(kRampIndigo, 2)));
  FillRect(dc, &all, back);
  DeleteObject(back);
  RECT edge{0, kBarHeight - 2, kWidth, kBarHeight};
  HBRUSH gold = CreateSolidBrush(GameColour(PaletteIndex(kRampGold, 10)));
  FillRect(dc, &edge, gold);
  DeleteObject(gold);
  const COLORREF white = GameColour(kIndexWhite), grey = GameColour(PaletteIndex(kRampGrey, 11));
  const COLORREF yellow = GameColour(PaletteIndex(kRampYellow, 12));
  RECT home{8, 2, 272, 22}, score{272, 2, 368, 22}, away{368, 2, 632, 22};
  DrawShadowText(dc, text.home, home, GameColour(text.homeColour), DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  DrawShadowText(dc, text.score, score, white, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  DrawShadowText(dc, text.away, away, GameColour(text.awayColour), DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  // The message box is centred on x 320 like the score, so it overlaps the info box from 470 to
  // 520; the message is drawn last and lands on top.
  RECT clock{8, 24, 120, 44}, message{120, 24, 520, 44}, info{470, 24, 632, 44};
  DrawShadowText(dc, text.clock, clock, white, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  DrawShadowText(dc, text.info, info, grey, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  DrawShadowText(dc, text.message, message, yellow, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  // The bar can't be blitted while its DC is held.
  bar_->ReleaseDC(dc);
}

bool MatchScreen::CopyBarToTarget() {
  // BltFast doesn't convert pixel formats, so the 8-bit bar can't go into a 16-bit target; Present
  // puts it on the back buffer instead.
  if (target_ == nullptr || bar_ == nullptr || sixteenBit_) return false;
  return target_->BltFast(0, 0, bar_, nullptr, DDBLTFAST_WAIT) == DD_OK;
}

bool MatchScreen::CopyTarget(IDirectDrawSurface* back) {
  if (!sixteenBit_) return back->BltFast(0, 0, target_, nullptr, DDBLTFAST_WAIT) == DD_OK;
  DDSURFACEDESC from{}, to{};
  from.dwSize = to.dwSize = sizeof(DDSURFACEDESC);
  if (target_->Lock(nullptr, &from, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) return false;
  bool ok = back->Lock(nullptr, &to, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) == DD_OK;
  if (ok) {
    const std::vector<uint8_t>& nearest = NearestIndexOf565();
    const int rows = int(from.dwHeight < to.dwHeight ? from.dwHeight : to.dwHeight);
    const int cols = int(from.dwWidth < to.dwWidth ? from.dwWidth : to.dwWidth);
    for (int y = 0; y < rows; ++y) {
      // The pitch counts bytes and may exceed the row's width, so the row is found in bytes before
      // the cast to pixels.
      const auto* src = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(from.lpSurface) + y * from.lPitch);
      uint8_t* dst = static_cast<uint8_t*>(to.lpSurface) + y * to.lPitch;
      for (int x = 0; x < cols; ++x) dst[x] = nearest[src[x]];
    }
    back->Unlock(to.lpSurface);
  }
  // Runs even when the back buffer's lock failed, otherwise the target would stay locked for the
  // next frame.
  target_->Unlock(from.lpSurface);
  return ok;
}

bool MatchScreen::Present(bool barInTarget) {
  DisplayManager* display = context_ != nullptr ? context_->display : nullptr;
  if (display == nullptr || display->back == nullptr || target_ == nullptr) return false;
  IDirectDrawSurface* back = display->back;
  bool ok = CopyTarget(back);
  // Must follow CopyTarget, which overwrites these top rows.
  if (ok && !barInTarget) ok = back->BltFast(0, 0, bar_, nullptr, DDBLTFAST_WAIT) == DD_OK;
  // The display's own flip keeps its note of which surface GDI sees, and
  // restores a lost chain.
  if (ok) ok = display->Flip() == 1;
  if (!ok && back->IsLost() != DD_OK) back->Restore();
  return ok;
}

}  // namespace match
