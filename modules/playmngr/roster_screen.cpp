// The team rosters (see roster_screen.h).
#include "roster_screen.h"

#include <cstdio>
#include <utility>

#include "art_catalog.h"
#include "game_palette.h"
#include "module_support.h"
#include "screen_palette.h"

namespace {

// Shows both teams of the shared GameState and edits them in place. side_ and row_ name the
// selected player; arrow keys and clicks change them through Select, while the buttons act through
// OnButton. A rename is typed into name_ and reaches the record only when StopEditing is told to
// keep it. Since StopEditing writes to whichever player is selected at that moment, it must run
// before the selection moves or the teams are replaced or swapped.
enum ButtonId { kRename = 1, kNewTeams, kSwap, kColour, kBack };

constexpr int kColumnLeft[kSides] = {48, 328};
constexpr int kColumnWidth = 264;
constexpr int kTeamY = 96;
constexpr int kHeaderY = 118;
constexpr int kRowTop = 136;
constexpr int kRowStep = 24;
constexpr int kHintY = 332;
constexpr int kButtonsY = 356;

const char* const kPositions[] = {"GK", "DF", "FW"};

// Used for both painting and hit testing, so a click lands on the row that is seen. Side 1, row 2
// gives left 324, top 184, right 592 and bottom 206; the two pixels left before the next row
// belong to no player.
RECT RowRect(int side, int row) {
  int top = kRowTop + row * kRowStep;
  return {kColumnLeft[side] - 4, top, kColumnLeft[side] + kColumnWidth, top + kRowStep - 2};
}

}  // namespace

// Keeps the moduleName pointer rather than a copy, so the string must live as long as the screen
// uses it.
HWND RosterScreen::Enter(ModuleContext* context, const char* moduleName) {
  context_ = context;
  module_ = moduleName;
  state_ = GameStateOf(context);
  PrepareGameState(state_);
  leaving_ = false;
  editing_ = false;
  side_ = row_ = 0;

  BeginArtCatalog(context);
  uint32_t picture = CatalogPicture(kArtRoster, 0, 0);
  uint32_t rename = CatalogButton(kButtonSmall, 40, kButtonsY);
  uint32_t fresh = CatalogButton(kButtonSmall, 182, kButtonsY);
  uint32_t swap = CatalogButton(kButtonSmall, 324, kButtonsY);
  uint32_t colour = CatalogButton(kButtonSmall, 466, kButtonsY);
  uint32_t back = CatalogButton(kButtonWide, 210, 404);
  if (!screen_.Open(context, "Velmor 98 - Team Rosters", picture, this)) return nullptr;
  screen_.AddButton(kRename, rename, "Rename");
  screen_.AddButton(kNewTeams, fresh, "New teams");
  screen_.AddButton(kSwap, swap, "Swap sides");
  screen_.AddButton(kColour, colour, "Colours");
  screen_.AddButton(kBack, back, "Back");
  screen_.Focus(kRename);
  screen_.AnnounceWhenDrawn(module_, "rosters ready");
  return screen_.Window();
}

void RosterScreen::Exit() { screen_.Close(); }

// Out-of-range values wrap round: row -1 becomes the last player, and kRosterSize becomes the
// first. Moving away from a name being typed keeps it.
void RosterScreen::Select(int side, int row) {
  if (editing_) StopEditing(true);
  side_ = (side + kSides) % kSides;
  row_ = (row + kRosterSize) % kRosterSize;
  screen_.Redraw();
}

// Does nothing when no name is being typed, so callers need not check first. An empty name is
// dropped even when keep is true, and the player's old name stays.
void RosterScreen::StopEditing(bool keep) {
  if (!editing_) return;
  editing_ = false;
  RosterPlayer& p = state_->teams[side_].players[row_];
  if (keep && !name_.Empty()) {
    CopyName(p.name, kNameSize, name_.Text());
    ModuleNote(module_, "renamed %d of %s: %s", p.number, state_->teams[side_].name, p.name);
  }
  screen_.Redraw();
}

void RosterScreen::OnButton(int id) {
  if (leaving_) return;
  switch (id) {
    case kRename:
      // A second press of Rename finishes the edit, just as Enter does.
      if (editing_) {
        StopEditing(true);
        break;
      }
      editing_ = true;
      name_.Set(state_->teams[side_].players[row_].name);
      break;
    case kNewTeams:
      // The typed name belongs to a player about to be replaced, so it is dropped before the new
      // teams are made.
      StopEditing(false);
      // The seed passed on is computed from the stored one, not from a clock: a stored seed of 0
      // passes 1.
      GenerateRosters(state_, state_->rosterSeed * 2654435761u + 1);
      ModuleNote(module_, "new teams %s and %s", state_->teams[0].name, state_->teams[1].name);
      break;
    case kSwap:
      StopEditing(false);
      // Whole teams change places, with names, colours and players. The selection stays at its
      // place on the screen and so now points into the other team.
      std::swap(state_->teams[0], state_->teams[1]);
      break;
    case kColour: {
      // The next colour the other team does not wear.
      TeamRoster& team = state_->teams[side_];
      uint8_t other = state_->teams[1 - side_].colour;
      // Steps at least once, then again if it lands on the other team's colour: with this team at
      // 2 and the other at 3, it passes 3 and stops at 4 if there are that many colours. It needs
      // at least two colours to end.
      do team.colour = static_cast<uint8_t>((team.colour + 1) % kTeamColourCount);
      while (team.colour == other);
      break;
    }
    case kBack:
      // Leaving keeps a name still being typed.
      StopEditing(true);
      leaving_ = PostRequest(context_, kGoMainMenu);
      ModuleNote(module_, "request %u", static_cast<unsigned>(kGoMainMenu));
      return;
    default: return;
  }
  screen_.Redraw();
}

bool RosterScreen::OnKey(UINT vk, bool repeat) {
  // While a name is typed, every key is reported as handled, so the arrows cannot move the
  // selection under the edit.
  if (editing_) {
    if (vk == VK_RETURN) StopEditing(true);
    if (vk == VK_ESCAPE) StopEditing(false);
    return true;  // characters come as WM_CHAR
  }
  switch (vk) {
    case VK_UP: Select(side_, row_ - 1); return true;
    case VK_DOWN: Select(side_, row_ + 1); return true;
    case VK_LEFT:
    // With two sides, Left and Right both mean the other one.
    case VK_RIGHT: Select(1 - side_, row_); return true;
    case VK_ESCAPE:
      // The Escape that drops an edit may still be held down; its repeats arrive with editing_
      // already false and must not leave the screen too.
      if (!repeat) OnButton(kBack);
      return true;
    default: return false;
  }
}

void RosterScreen::OnChar(char ch) {
  // Enter and Escape also arrive as characters, and must not become part of the name.
  if (editing_ && ch != '\r' && ch != 0x1B && name_.Type(ch)) screen_.Redraw();
}

void RosterScreen::OnClick(int x, int y) {
  for (int side = 0; side < static_cast<int>(kSides); ++side) {
    for (int row = 0; row < static_cast<int>(kRosterSize); ++row) {
      RECT r = RowRect(side, row);
      POINT p = {x, y};
      if (PtInRect(&r, p)) {
        Select(side, row);
        return;
      }
    }
  }
}

void RosterScreen::Paint(HDC dc) {
  const COLORREF white = RGB(255, 255, 255);
  const COLORREF grey = GameColour(PaletteIndex(kRampGrey, 11));
  const COLORREF gold = GameColour(PaletteIndex(kRampGold, 12));
  // Made for each painting and deleted at the end, as GDI brushes are not freed by themselves. The
  // white brush used for the frames is a stock object and needs no deletion.
  HBRUSH selection = CreateSolidBrush(GameColour(PaletteIndex(kRampBlue, 5)));
  for (int side = 0; side < static_cast<int>(kSides); ++side) {
    const TeamRoster& team = state_->teams[side];
    int x = kColumnLeft[side];
    HBRUSH swatch = CreateSolidBrush(GameColour(NearestPaletteIndex(TeamColourRgb(team.colour))));
    RECT box = {x, kTeamY + 3, x + 14, kTeamY + 17};
    FillRect(dc, &box, swatch);
    FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DeleteObject(swatch);
    char title[48];
    std::snprintf(title, sizeof title, "%s  (%s)", team.name, side == 0 ? "home" : "away");
    DrawShadowTextAt(dc, x + 22, kTeamY, title, white);
    DrawShadowTextAt(dc, x, kHeaderY, "No", grey);
    DrawShadowTextAt(dc, x + 34, kHeaderY, "Name", grey);
    DrawShadowTextAt(dc, x + 168, kHeaderY, "Pos", grey);
    DrawShadowTextAt(dc, x + 204, kHeaderY, "Spd", grey);
    DrawShadowTextAt(dc, x + 236, kHeaderY, "Skl", grey);
    for (int row = 0; row < static_cast<int>(kRosterSize); ++row) {
      const RosterPlayer& p = team.players[row];
      RECT r = RowRect(side, row);
      bool selected = side == side_ && row == row_;
      if (selected) FillRect(dc, &r, selection);
      int y = r.top + 3;
      char text[24];
      std::snprintf(text, sizeof text, "%d", p.number);
      DrawShadowTextAt(dc, x, y, text, gold);
      // The name being typed is drawn from name_ with an underscore as the cursor; the record
      // still holds the old one.
      if (selected && editing_) {
        std::snprintf(text, sizeof text, "%s_", name_.Text());
        DrawShadowTextAt(dc, x + 34, y, text, gold);
      } else {
        DrawShadowTextAt(dc, x + 34, y, p.name, white);
      }
      // A position beyond kForward is shown as kForward, which keeps the index inside kPositions.
      DrawShadowTextAt(dc, x + 168, y, kPositions[p.position <= kForward ? p.position : static_cast<uint8_t>(kForward)], white);
      std::snprintf(text, sizeof text, "%d", p.speed);
      DrawShadowTextAt(dc, x + 210, y, text, white);
      std::snprintf(text, sizeof text, "%d", p.skill);
      DrawShadowTextAt(dc, x + 242, y, text, white);
    }
  }
  DeleteObject(selection);
  RECT hint = {40, kHintY, 600, kHintY + 18};
  DrawShadowText(dc,
                 editing_ ? "Type the new name: Enter keeps it, Escape leaves it as it was."
                          : "Pick a player with the arrow keys or the mouse; Tab reaches the buttons.",
                 hint, grey, DT_CENTER | DT_SINGLELINE);
}
