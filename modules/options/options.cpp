// OPTIONS: the render driver the match draws through (each one probed when
// the screen opens: does it load, what does it say about itself), the scene
// mode, the menu music, the length of a match and the computer's skill.
// Every choice goes into the shared game record at once, where ACTION reads
// it; music is switched through the shell's requests 22 and 23.
#include <cstdio>
#include <iterator>

#include "art_catalog.h"
#include "display_manager.h"
#include "driver_probe.h"
#include "game_palette.h"
#include "game_state.h"
#include "menu_screen.h"
#include "module_support.h"
#include "screen_palette.h"

namespace {

// Lets the player step through five settings with a pair of arrow buttons each, and writes the
// choices into the shared GameState as they are made. Enter probes the drivers and the display
// once; from then on painting and stepping read the stored results. Clicks and arrow keys both end
// in OnButton, which turns a button id into a row and a direction for Step. Step changes the
// setting, writes a note and asks for a redraw, and Paint builds its text afresh from the current
// values. Back posts the request for the main menu, and StateExit closes the window.
constexpr char kModule[] = "OPTIONS";

enum Row { kRowDriver, kRowScene, kRowMusic, kRowLength, kRowComputer, kRowCount };
const char* const kRowLabels[kRowCount] = {"Render driver", "Scene mode", "Music", "Match length", "Computer"};
constexpr int kRowTop = 104;
// Row r starts at 104 + r * 42, so the five rows lie at 104, 146, 188, 230 and 272.
constexpr int kRowStep = 42;
constexpr int kLabelX = 64;
constexpr int kLeftArrowX = 270;
constexpr int kRightArrowX = 540;
constexpr int kBackId = 100;
// Button ids: row * 2 for the left arrow, row * 2 + 1 for the right one.
constexpr int LeftOf(int row) { return row * 2; }
// OnButton undoes this numbering with id / 2 and id % 2: row 3 has ids 6 and 7, and 7 gives back
// row 3 and a step of +1. Row ids end at 9, well below kBackId.
constexpr int RightOf(int row) { return row * 2 + 1; }

const char* const kSceneNames[kSceneChoiceCount] = {"Automatic", "Immediate (0)", "Coverage (1)"};
const char* const kDifficultyNames[kDifficultyCount] = {"Normal", "Easy", "Hard"};
// The difficulty row steps from easy to hard, whatever the numbering.
const uint32_t kDifficultyOrder[kDifficultyCount] = {kDifficultyEasy, kDifficultyNormal, kDifficultyHard};

class Options final : public MenuHandler {
 public:
  // Runs at each entry on the same global object, so it sets again whatever an earlier visit left
  // behind. Returns null when the window cannot be opened.
  HWND Enter(ModuleContext* context) {
    context_ = context;
    state_ = GameStateOf(context);
    PrepareGameState(state_);
    leaving_ = false;
    // Each library is loaded and freed again inside ProbeDriver, so no driver stays loaded on this
    // screen's account while the player chooses.
    for (uint32_t d = 0; d < kDriverChoiceCount; ++d) probes_[d] = ProbeDriver(DriverLibraryName(d));
    direct3d_ = ProbeDirect3D(context->display != nullptr ? context->display->directDraw : nullptr);
    // Starts on the driver in the record, even if the probe has just found it unavailable; it is
    // then shown in red.
    shownDriver_ = state_->driver;
    musicOn_ = context->action.MusicEnabled != 0;

    BeginArtCatalog(context);
    uint32_t picture = CatalogPicture(kArtOptions, 0, 0);
    uint32_t left[kRowCount], right[kRowCount];
    for (int r = 0; r < kRowCount; ++r) {
      left[r] = CatalogButton(kButtonLeft, kLeftArrowX, kRowTop + r * kRowStep);
      right[r] = CatalogButton(kButtonRight, kRightArrowX, kRowTop + r * kRowStep);
    }
    uint32_t back = CatalogButton(kButtonWide, 210, 404);
    if (!screen_.Open(context, "Velmor 98 - Options", picture, this)) return nullptr;
    for (int r = 0; r < kRowCount; ++r) {
      screen_.AddButton(LeftOf(r), left[r], "");
      screen_.AddButton(RightOf(r), right[r], "");
    }
    screen_.AddButton(kBackId, back, "Back");
    screen_.Focus(RightOf(kRowDriver));
    for (uint32_t d = 0; d < kDriverChoiceCount; ++d)
      ModuleNote(kModule, "driver %s %s hardware=%d", DriverLibraryName(d), Available(d) ? "available" : "unavailable",
                 probes_[d].usingHardware);
    screen_.AnnounceWhenDrawn(kModule, "ready");
    return screen_.Window();
  }

  void Exit() { screen_.Close(); }

  // Once leaving_ is set, further presses are ignored, so the request to leave is not posted twice
  // and no setting changes after it.
  void OnButton(int id) override {
    if (leaving_) return;
    if (id == kBackId) {
      // If the request is not accepted, leaving_ stays false and the screen goes on working.
      leaving_ = PostRequest(context_, kGoMainMenu);
      ModuleNote(kModule, "saved driver=%s scene=%u music=%d minutes=%u", DriverLibraryName(state_->driver),
                 state_->sceneMode, musicOn_ ? 1 : 0, MatchMinutes(state_));
      return;
    }
    Step(id / 2, id % 2 == 0 ? -1 : 1);
  }

  // Left and Right act on the row that has the focus, whichever of its two arrows holds it. A
  // repeated Escape falls through to the end and is reported as not handled.
  bool OnKey(UINT vk, bool repeat) override {
    if (vk == VK_ESCAPE && !repeat) {
      OnButton(kBackId);
      return true;
    }
    int focused = screen_.Focused();
    // The Back button belongs to no row: its id of 100 would otherwise be taken for row 50.
    if ((vk == VK_LEFT || vk == VK_RIGHT) && focused >= 0 && focused != kBackId) {
      int row = focused / 2;
      int id = vk == VK_LEFT ? LeftOf(row) : RightOf(row);
      // The focus moves to the arrow that matches the key, so the highlighted button is the one
      // that acts.
      screen_.Focus(id);
      OnButton(id);
      return true;
    }
    return false;
  }

  void Paint(HDC dc) override {
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF gold = GameColour(PaletteIndex(kRampGold, 12));
    const COLORREF grey = GameColour(PaletteIndex(kRampGrey, 11));
    const COLORREF red = GameColour(PaletteIndex(kRampRed, 12));
    for (int r = 0; r < kRowCount; ++r) {
      int y = kRowTop + r * kRowStep;
      RECT label = {kLabelX, y, kLeftArrowX - 8, y + kButtonLeft.height};
      DrawShadowText(dc, kRowLabels[r], label, white, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      RECT value = {kLeftArrowX + kButtonLeft.width, y, kRightArrowX, y + kButtonLeft.height};
      char text[64];
      ValueText(r, text, sizeof text);
      DrawShadowText(dc, text, value, r == kRowDriver && !Available(shownDriver_) ? red : gold,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // What the driver shown said about itself.
    char lines[3][96];
    DriverLines(lines);
    // With five rows this is 104 + 210 + 4 = 318, and the three lines are drawn at 318, 336 and
    // 354.
    int y = kRowTop + kRowCount * kRowStep + 4;
    for (const auto& line : lines) {
      DrawShadowTextAt(dc, kLabelX, y, line, grey);
      y += 18;
    }
  }

 private:
  // The range test comes first because the number also serves as the index into probes_.
  bool Available(uint32_t d) const { return d < kDriverChoiceCount && probes_[d].loaded && probes_[d].complete; }

  // delta is -1 or +1. Every row wraps round at its ends, and the music row simply toggles for
  // either arrow.
  void Step(int row, int delta) {
    switch (row) {
      case kRowDriver:
        // Adding the count before the step keeps the sum from falling below zero: from driver 0, a
        // step of -1 gives kDriverChoiceCount - 1, the last one.
        shownDriver_ = (shownDriver_ + kDriverChoiceCount + delta) % kDriverChoiceCount;
        // Only a driver that loads becomes the match's; the others are shown
        // with the reason.
        if (Available(shownDriver_)) state_->driver = shownDriver_;
        break;
      case kRowScene:
        state_->sceneMode = (state_->sceneMode + kSceneChoiceCount + delta) % kSceneChoiceCount;
        break;
      case kRowMusic:
        // Flipped first, so that the request names the new state.
        musicOn_ = !musicOn_;
        PostRequest(context_, musicOn_ ? kMusicOn : kMusicOff);
        break;
      case kRowLength: {
        // Worked out in a signed int so that a step down from 1 gives 0, which the next test turns
        // into kMaxMatchMinutes; a step up from the maximum gives 1.
        int minutes = static_cast<int>(MatchMinutes(state_)) + delta;
        if (minutes < 1) minutes = kMaxMatchMinutes;
        if (minutes > static_cast<int>(kMaxMatchMinutes)) minutes = 1;
        state_->matchMinutes = static_cast<uint32_t>(minutes);
        break;
      }
      case kRowComputer: {
        // The step is taken in the order of kDifficultyOrder, not in the numbering of the record:
        // Normal is found at position 1, so the right arrow leads to position 2, Hard. A value not
        // in the table counts as position 0, Easy.
        int at = 0;
        for (int i = 0; i < static_cast<int>(kDifficultyCount); ++i)
          if (kDifficultyOrder[i] == state_->difficulty) at = i;
        at = (at + kDifficultyCount + delta) % kDifficultyCount;
        state_->difficulty = kDifficultyOrder[at];
        break;
      }
      // An unknown row leaves without a note or a redraw, and kRowLabels is not indexed with it.
      default: return;
    }
    ModuleNote(kModule, "%s: %s", kRowLabels[row], Value(row));
    screen_.Redraw();
  }

  // The text lives in value_ and is overwritten by the next call, so use it before calling again.
  const char* Value(int row) {
    ValueText(row, value_, sizeof value_);
    return value_;
  }

  // Serves both the screen and the notes, so the two show the same wording. A scene mode or
  // difficulty outside its table is shown as entry 0; the record itself is left as it is.
  void ValueText(int row, char* out, size_t size) const {
    switch (row) {
      case kRowDriver:
        std::snprintf(out, size, "%s%s", DriverLibraryName(shownDriver_), Available(shownDriver_) ? "" : " (not available)");
        break;
      case kRowScene:
        std::snprintf(out, size, "%s", kSceneNames[state_->sceneMode < kSceneChoiceCount ? state_->sceneMode : 0]);
        break;
      case kRowMusic: std::snprintf(out, size, "%s", musicOn_ ? "On" : "Off"); break;
      case kRowLength: std::snprintf(out, size, "%u minute%s", MatchMinutes(state_), MatchMinutes(state_) == 1 ? "" : "s"); break;
      case kRowComputer:
        std::snprintf(out, size, "%s", kDifficultyNames[state_->difficulty < kDifficultyCount ? state_->difficulty : 0]);
        break;
      default: out[0] = '\0';
    }
  }

  // Paint passes an array it has not initialised and draws all three lines, so each of the three
  // groups of branches must write its line on every path.
  void DriverLines(char (&lines)[3][96]) const {
    const DriverProbe& p = probes_[shownDriver_];
    const char* name = DriverLibraryName(shownDriver_);
    if (!p.loaded) {
      std::snprintf(lines[0], sizeof lines[0], "%s: not available - the library did not load.", name);
    } else if (!p.complete) {
      std::snprintf(lines[0], sizeof lines[0], "%s: not available - it lacks %s.", name, p.missing);
    } else {
      std::snprintf(lines[0], sizeof lines[0], "%s: loaded, RDV_UsingHardware %d, RDV_GetCaps %d.", name,
                    p.usingHardware, p.getCapsResult);
    }
    // Step leaves state_->driver alone when the driver shown is unavailable, so the two can differ
    // here and the line names the one in the record.
    if (!Available(shownDriver_)) {
      std::snprintf(lines[1], sizeof lines[1], "The match keeps drawing through %s.", DriverLibraryName(state_->driver));
    } else if (p.usingHardware == 0) {
      std::snprintf(lines[1], sizeof lines[1], "Software: scene modes 0 and 1, static spans, lines, translucency.");
    } else {
      std::snprintf(lines[1], sizeof lines[1], "Direct3D: scene mode 0, 16-bit target, colour keys; lines not drawn.");
    }
    // The Direct3D findings describe the display rather than the library, so they appear for the
    // other drivers even when the library did not load.
    if (shownDriver_ == kDriverSoft) {
      std::snprintf(lines[2], sizeof lines[2], "The match uses scene mode %d.", EffectiveSceneMode(shownDriver_, state_->sceneMode));
    } else if (!direct3d_.present) {
      std::snprintf(lines[2], sizeof lines[2], "This display offers no Direct3D.");
    } else if (!direct3d_.hardware) {
      std::snprintf(lines[2], sizeof lines[2], "Direct3D: no hardware device.");
    } else {
      std::snprintf(lines[2], sizeof lines[2], "Device: %s, 16-bit %s, textures up to %ux%u.", direct3d_.name,
                    direct3d_.renders16 ? "yes" : "no", direct3d_.maxTextureWidth, direct3d_.maxTextureHeight);
    }
  }

  ModuleContext* context_ = nullptr;
  GameState* state_ = nullptr;
  MenuScreen screen_;
  bool leaving_ = false;
  DriverProbe probes_[kDriverChoiceCount];
  Direct3DProbe direct3d_;
  // The driver on view, which may be one that cannot be used; state_->driver changes only when
  // Available accepts it.
  uint32_t shownDriver_ = kDriverSoft;
  // Read from the context at Enter and then kept here, because a music change goes out as a
  // request and is not written to the record.
  bool musicOn_ = false;
  char value_[64] = {};
};

// StateEntry and StateExit share this one object, so its fields outlive a visit.
Options g_options;

}  // namespace

GAME_MODULE_EXPORT HWND StateEntry(ModuleContext* context, void*) { return g_options.Enter(context); }

GAME_MODULE_EXPORT void StateExit() { g_options.Exit(); }
