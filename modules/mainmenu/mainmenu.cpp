// MAINMENU: the title screen. The first entry of a run opens with the intro
// card fading in and out (any key or click skips it) and switches the menu
// music on; then the title picture with its spinning ball and the buttons
// that start a match, open the lobby, the rosters, the options, the credits
// movie, or quit. The result of the last match is shown under the buttons.
#include <cstdio>
#include <iterator>

#include "art_catalog.h"
#include "core/parameter_structures.h"
#include "display_picture.h"
#include "game_state.h"
#include "menu_screen.h"
#include "module_support.h"
#include "screen_palette.h"
#include "window_object.h"

namespace {

constexpr char kModule[] = "MAINMENU";

// Intro timeline in platform milliseconds.
constexpr DWORD kFadeInMs = 900;
constexpr DWORD kHoldUntilMs = 2400;
constexpr DWORD kFadeOutUntilMs = 3100;
constexpr UINT kIntroTickMs = 30;
constexpr UINT_PTR kIntroTimer = 1;

enum ButtonId { kPlayComputer, kPlayTwo, kNetwork, kRosters, kOptions, kCredits, kQuit };

struct MenuItem {
  ButtonId id;
  const char* caption;
  uint32_t request;
};
const MenuItem kItems[] = {
    {kPlayComputer, "Play the computer", kGoMatch},
    {kPlayTwo, "Two players", kGoMatch},
    {kNetwork, "Network game", kGoLobby},
    {kRosters, "Team rosters", kGoRosters},
    {kOptions, "Options", kGoOptions},
    {kCredits, "Credits", kGoCreditsOrlen},
    {kQuit, "Quit", kGoQuit},
};
constexpr int kButtonLeft = 210;
constexpr int kButtonTop = 162;
constexpr int kButtonStep = 40;

class MainMenu final : public MenuHandler {
 public:
  HWND Enter(ModuleContext* context, MainMenuEntry* entry) {
    context_ = context;
    state_ = GameStateOf(context);
    PrepareGameState(state_);
    leaving_ = false;
    BeginArtCatalog(context);
    titleId_ = CatalogPicture(kArtTitle, 0, 0);
    introId_ = CatalogPicture(kArtIntro, 0, 0);
    ballId_ = CatalogAnimation(kArtBallFrame0, kBallFrames, kBallFramePeriodMs, kBallX, kBallY, true);
    for (int i = 0; i < static_cast<int>(std::size(kItems)); ++i)
      buttonSets_[i] = CatalogButton(kButtonWide, kButtonLeft, kButtonTop + i * kButtonStep);

    const bool first = entry != nullptr && entry->FirstEntry == 1;
    // Music is on unless the player turns it off in the options; the shell
    // starts the menu tune once this entry returns.
    if (first) context->action.MusicEnabled = 1;
    if (!screen_.Open(context, "Velmor 98 - Main Menu", 0, this)) return nullptr;
    if (first) {
      StartIntro();
    } else {
      ShowMenu();
    }
    return screen_.Window();
  }

  void Exit() {
    DropIntro();
    screen_.Close();
  }

  void OnButton(int id) override {
    if (leaving_ || intro_ != nullptr) return;
    for (const MenuItem& item : kItems) {
      if (item.id != id) continue;
      if (id == kPlayComputer) state_->matchKind = kMatchVsComputer;
      if (id == kPlayTwo) state_->matchKind = kMatchTwoLocal;
      leaving_ = PostRequest(context_, item.request);
      ModuleNote(kModule, "request %u", item.request);
      return;
    }
  }

  bool OnKey(UINT vk, bool) override {
    if (intro_ != nullptr) {
      EndIntro();
      return true;
    }
    if (vk == VK_ESCAPE) {
      screen_.Focus(kQuit);
      return true;
    }
    return false;
  }

  void OnClick(int, int) override {
    if (intro_ != nullptr) EndIntro();
  }

  void OnTimer(UINT_PTR id) override {
    if (id != kIntroTimer || intro_ == nullptr) return;
    DWORD elapsed = timeGetTime() - introStart_;
    if (!introShown_) {
      // The card goes up once the shell has brought the GDI surface forward,
      // behind a black palette.
      ShowGamePalette(context_, 0);
      introShown_ = CopyPictureToDisplay(context_, intro_->bitmap, 0, 0);
      introStart_ = timeGetTime();
      elapsed = 0;
    }
    int brightness = 256;
    if (elapsed < kFadeInMs) {
      brightness = static_cast<int>(256 * elapsed / kFadeInMs);
    } else if (elapsed >= kHoldUntilMs) {
      DWORD out = elapsed - kHoldUntilMs, length = kFadeOutUntilMs - kHoldUntilMs;
      brightness = out >= length ? 0 : static_cast<int>(256 - 256 * out / length);
    }
    ShowGamePalette(context_, brightness);
    if (elapsed >= kFadeOutUntilMs) EndIntro();
  }

  void Paint(HDC dc) override {
    if (intro_ != nullptr) return;
    const MatchResult& last = state_->lastMatch;
    if (last.played == 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "Last match:  %s  %d - %d  %s%s", state_->teams[0].name, last.score[0],
                  last.score[1], state_->teams[1].name, last.completed ? "" : "  (left early)");
    RECT r = {0, 448, 640, 470};
    DrawShadowText(dc, text, r, RGB(255, 255, 255), DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  }

 private:
  void StartIntro() {
    intro_ = new BitmapRecord();
    if (!intro_->LoadBitmapRecord(introId_)) {
      DropIntro();
      ShowMenu();
      return;
    }
    introShown_ = false;
    introStart_ = timeGetTime();
    SetTimer(screen_.Window(), kIntroTimer, kIntroTickMs, nullptr);
    ModuleNote(kModule, "intro");
  }

  void EndIntro() {
    if (intro_ == nullptr) return;
    KillTimer(screen_.Window(), kIntroTimer);
    DropIntro();
    ShowGamePalette(context_);
    ShowMenu();
  }

  void DropIntro() {
    if (intro_ == nullptr) return;
    intro_->ReleaseBitmap();
    delete intro_;
    intro_ = nullptr;
  }

  void ShowMenu() {
    screen_.SetPicture(titleId_);
    for (int i = 0; i < static_cast<int>(std::size(kItems)); ++i)
      screen_.AddButton(kItems[i].id, buttonSets_[i], kItems[i].caption);
    screen_.AddAnimation(ballId_);
    screen_.Focus(kPlayComputer);
    const MatchResult& last = state_->lastMatch;
    if (last.played > 0)
      ModuleNote(kModule, "last match %d-%d, %s, %u played", last.score[0], last.score[1],
                 last.completed ? "played to the end" : "left early", last.played);
    screen_.AnnounceWhenDrawn(kModule, "menu");
  }

  ModuleContext* context_ = nullptr;
  GameState* state_ = nullptr;
  MenuScreen screen_;
  bool leaving_ = false;
  BitmapRecord* intro_ = nullptr;  // the intro card while it shows
  bool introShown_ = false;
  DWORD introStart_ = 0;
  uint32_t titleId_ = 0, introId_ = 0, ballId_ = 0;
  uint32_t buttonSets_[std::size(kItems)] = {};
};

MainMenu g_menu;

}  // namespace

GAME_MODULE_EXPORT HWND StateEntry(ModuleContext* context, void* entry) {
  return g_menu.Enter(context, static_cast<MainMenuEntry*>(entry));
}

GAME_MODULE_EXPORT void StateExit() { g_menu.Exit(); }
