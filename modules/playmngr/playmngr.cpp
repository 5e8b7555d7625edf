// PLAYMNGR: the team rosters. The shell loads this module for type 5 but
// never enters it; the menus reach the rosters through GENMNGR (type 4),
// which shows the same screen. Entered, PLAYMNGR shows it too, whatever its
// second argument holds.
#include "module_support.h"
#include "roster_screen.h"

namespace {
RosterScreen g_rosters;
}  // namespace

GAME_MODULE_EXPORT HWND StateEntry(ModuleContext* context, void*) { return g_rosters.Enter(context, "PLAYMNGR"); }

GAME_MODULE_EXPORT void StateExit() { g_rosters.Exit(); }
