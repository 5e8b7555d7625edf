// What every state module of the sample game needs from the module
// interface: its two exports, the request codes it posts to the shell's main
// window, and a line of debugger output that tells where it is.
#pragma once

#include <cstdint>

#include "core/module_context.h"
#include "windows.h"

// The exports the shell looks up by name. Everything else a module defines
// stays inside it.
#define GAME_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The requests a module posts (WM_USER, wParam = the code) to the main
// window; the shell handles them from its message loop.
enum GameRequest : uint32_t {
  kGoBack = 0,            // the screen before this one
  kGoQuit = 1,
  kGoMainMenu = 2,
  kGoLobby = 3,           // GENMNGR: the network lobby
  kGoRosters = 4,         // GENMNGR: the team rosters
  kGoOptions = 6,
  kGoSavedMedia = 11,     // VELMORU with the request left in savedRequest
  kGoMatch = 12,          // ACTION
  kGoCelebration = 14,    // VELMORU: the celebration clip
  kGoIntroMovie = 15,     // VELMORU: the opening and the introduction
  kGoMedia = 16,          // VELMORU with the request left in savedRequest
  kGoCreditsOrlen = 18,   // VELMORU: the credits
  kGoCreditsPekko = 19,
  kMusicOn = 22,          // menu music on (plays the options tune at once)
  kMusicOff = 23,
};

// Posts a request to the shell. false when the main window is gone.
bool PostRequest(const ModuleContext* context, uint32_t code);

// "<module>: <text>\n" to the debugger output (VELMOR_DEBUG=1 shows it);
// the scripted tour waits for these lines. Longer texts are cut.
void ModuleNote(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
