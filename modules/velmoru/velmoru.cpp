// VELMORU: the movie requests. The runtime carries no video decoder, so the
// module shows a title card naming the clips it was asked for (and, for the
// credits, the credits themselves), says that it cannot play them, and goes
// back to the main menu on a key, a click, or after a few seconds.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "art_catalog.h"
#include "core/parameter_structures.h"
#include "game_palette.h"
#include "menu_screen.h"
#include "module_support.h"
#include "screen_palette.h"

namespace {

constexpr char kModule[] = "VELMORU";
constexpr DWORD kShowMs = 6000;
constexpr UINT_PTR kCountdownTimer = 1;
constexpr UINT kCountdownTickMs = 100;

// What the clips are, by the name of their file.
struct Clip {
  const char* file;
  const char* title;
  bool credits;
};
const Clip kClips[] = {
    {"celeb.mpg", "Celebration", false},   {"orlen.mpg", "Opening", false},
    {"intro.mpg", "Introduction", false},  {"credits_orlen.mpg", "Credits", true},
    {"credits_pekko.mpg", "Credits, part two", true},
};

const char* const kCredits[] = {
    "Velmor '98 - a sample game for the Velmor runtime",
    "Runtime, drivers and platform layer: the Velmor runtime team",
    "Menus, art and tunes: drawn and composed by the build itself",
    "Thanks for playing!",
};

// A path slot of the request as printable text: at most its 128 bytes, up
// to its terminator, anything unprintable shown as '?'.
void SlotText(const char (&slot)[kMediaPathSlot], char* out, size_t size) {
  size_t n = strnlen(slot, sizeof slot);
  size_t k = 0;
  for (size_t i = 0; i < n && k + 1 < size; ++i) {
    unsigned char c = static_cast<unsigned char>(slot[i]);
    out[k++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  out[k] = '\0';
}

const Clip* ClipOf(const char* path) {
  const char* file = std::strrchr(path, '\\');
  file = file != nullptr ? file + 1 : path;
  for (const Clip& c : kClips)
    if (strcasecmp(file, c.file) == 0) return &c;
  return nullptr;
}

class Theatre final : public MenuHandler {
 public:
  HWND Enter(ModuleContext* context, MediaEntry* entry) {
    context_ = context;
    leaving_ = false;
    type_ = entry != nullptr ? entry->type : 0;
    mode_ = entry != nullptr ? entry->request.requestMode : 0;
    count_ = 0;
    credits_ = false;
    for (int i = 0; entry != nullptr && i < kMediaPathSlots; ++i) {
      char text[kMediaPathSlot];
      SlotText(entry->request.requestPaths[i], text, sizeof text);
      if (text[0] == '\0') continue;
      std::snprintf(paths_[count_], sizeof paths_[count_], "%s", text);
      const Clip* clip = ClipOf(text);
      titles_[count_] = clip != nullptr ? clip->title : "A clip of its own";
      credits_ = credits_ || (clip != nullptr && clip->credits);
      ++count_;
    }
    BeginArtCatalog(context);
    if (!screen_.Open(context, "Velmor 98 - Movies", CatalogPicture(kArtMovie, 0, 0), this)) return nullptr;
    started_ = timeGetTime();
    // What the first paint shows: the first countdown tick then has nothing
    // to change, instead of painting the whole card again just after it
    // appeared (the screen is drawn in place, so a repaint shows half done).
    secondsLeft_ = static_cast<int>(kShowMs / 1000);
    SetTimer(screen_.Window(), kCountdownTimer, kCountdownTickMs, nullptr);
    ModuleNote(kModule, "card type=%u mode=%d clips=%d", type_, mode_, count_);
    screen_.AnnounceWhenDrawn(kModule, "shown");
    return screen_.Window();
  }

  void Exit() { screen_.Close(); }

  void OnButton(int) override { Leave(); }
  bool OnKey(UINT, bool repeat) override {
    if (!repeat) Leave();
    return true;
  }
  void OnClick(int, int) override { Leave(); }

  void OnTimer(UINT_PTR id) override {
    if (id != kCountdownTimer) return;
    DWORD elapsed = timeGetTime() - started_;
    if (elapsed >= kShowMs) {
      Leave();
      return;
    }
    int left = static_cast<int>((kShowMs - elapsed + 999) / 1000);
    if (left != secondsLeft_) {
      secondsLeft_ = left;
      screen_.Redraw();
    }
  }

  void Paint(HDC dc) override {
    const COLORREF white = RGB(255, 255, 255), gold = GameColour(PaletteIndex(kRampGold, 12));
    const COLORREF grey = GameColour(PaletteIndex(kRampGrey, 11));
    int y = 124;
    if (count_ == 0) {
      DrawShadowTextAt(dc, 64, y, "The request named no clip.", white);
      y += 26;
    }
    for (int i = 0; i < count_; ++i) {
      DrawShadowTextAt(dc, 64, y, titles_[i], gold);
      DrawShadowTextAt(dc, 250, y, paths_[i], grey);
      y += 24;
    }
    y += 12;
    RECT note = {64, y, 576, y + 60};
    DrawShadowText(dc,
                   "This runtime carries no movie decoder, so the clips cannot be played here. "
                   "The card stands in for them.",
                   note, white, DT_LEFT | DT_WORDBREAK);
    y += 64;
    if (credits_) {
      for (const char* line : kCredits) {
        RECT r = {64, y, 576, y + 20};
        DrawShadowText(dc, line, r, gold, DT_CENTER | DT_SINGLELINE);
        y += 22;
      }
    }
    char footer[96];
    std::snprintf(footer, sizeof footer, "Press a key or click to go on (back to the menu in %d s)",
                  secondsLeft_ > 0 ? secondsLeft_ : static_cast<int>(kShowMs / 1000));
    RECT r = {48, 366, 592, 386};
    DrawShadowText(dc, footer, r, white, DT_CENTER | DT_SINGLELINE);
    char request[48];
    std::snprintf(request, sizeof request, "request %u, mode %d", type_, mode_);
    RECT small = {48, 390, 592, 408};
    DrawShadowText(dc, request, small, grey, DT_CENTER | DT_SINGLELINE);
  }

 private:
  void Leave() {
    if (leaving_) return;
    KillTimer(screen_.Window(), kCountdownTimer);
    leaving_ = PostRequest(context_, kGoMainMenu);
    ModuleNote(kModule, "done");
  }

  ModuleContext* context_ = nullptr;
  MenuScreen screen_;
  bool leaving_ = false;
  uint32_t type_ = 0;
  int32_t mode_ = 0;
  int count_ = 0;
  bool credits_ = false;
  char paths_[kMediaPathSlots][kMediaPathSlot] = {};
  const char* titles_[kMediaPathSlots] = {};
  DWORD started_ = 0;
  int secondsLeft_ = -1;
};

Theatre g_theatre;

}  // namespace

GAME_MODULE_EXPORT HWND StateEntry(ModuleContext* context, void* entry) {
  return g_theatre.Enter(context, static_cast<MediaEntry*>(entry));
}

GAME_MODULE_EXPORT void StateExit() { g_theatre.Exit(); }
