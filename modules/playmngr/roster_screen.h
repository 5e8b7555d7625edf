// The team rosters: both teams of the shared game record side by side, with
// each player's number, name, position, speed and skill. A player's name can
// be typed anew; the teams can be drawn afresh, swapped, or given other
// colours. Everything is kept in the shared record, which the match reads.
// Shown by PLAYMNGR and by GENMNGR entered as type 4.
#pragma once

#include "core/module_context.h"
#include "game_state.h"
#include "menu_screen.h"
#include "text_field.h"

class RosterScreen final : public MenuHandler {
 public:
  // moduleName: the module showing it, for its notes.
  HWND Enter(ModuleContext* context, const char* moduleName);
  void Exit();

  void OnButton(int id) override;
  bool OnKey(UINT vk, bool repeat) override;
  void OnChar(char ch) override;
  void OnClick(int x, int y) override;
  void Paint(HDC dc) override;

 private:
  void Select(int side, int row);
  void StopEditing(bool keep);

  ModuleContext* context_ = nullptr;
  GameState* state_ = nullptr;
  const char* module_ = "";
  MenuScreen screen_;
  bool leaving_ = false;
  int side_ = 0;
  int row_ = 0;
  bool editing_ = false;
  TextField<kNameSize> name_;
};
