// GENMNGR: the managers. Entered as type 3 it is the network lobby, as type
// 4 the team rosters (the screen PLAYMNGR shows, which the shell never
// enters itself).
#include "core/parameter_structures.h"
#include "lobby.h"
#include "module_support.h"
#include "roster_screen.h"
#include "screen_palette.h"

namespace {

Lobby g_lobby;
RosterScreen g_rosters;
enum class Shown { kNothing, kLobby, kRosters } g_shown = Shown::kNothing;

}  // namespace

GAME_MODULE_EXPORT HWND StateEntry(ModuleContext* context, void* entry) {
  const auto* manager = static_cast<const ManagerEntry*>(entry);
  HWND window;
  if (manager != nullptr && manager->type == kGoRosters) {
    g_shown = Shown::kRosters;
    window = g_rosters.Enter(context, "GENMNGR");
  } else {
    g_shown = Shown::kLobby;
    window = g_lobby.Enter(context);
  }
  // After a manager entry the shell leaves the GDI surface behind the frozen
  // last frame; the managers bring their screen forward themselves.
  BringGdiSurfaceForward(context);
  return window;
}

GAME_MODULE_EXPORT void StateExit() {
  if (g_shown == Shown::kRosters) g_rosters.Exit();
  if (g_shown == Shown::kLobby) g_lobby.Exit();
  g_shown = Shown::kNothing;
}
