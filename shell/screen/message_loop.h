// The message loop of the shell and of its modal message box: every message
// of the thread is translated and dispatched, except the Alt-key messages,
// which are dropped together with one further pending message of each of
// their kinds, so that Alt combinations (the system menu, Alt+F4) do nothing.
#pragma once

#include "windows.h"

// Runs until GetMessageA returns 0 (WM_QUIT) or -1; returns that result, and
// the last message retrieved (the WM_QUIT with its code) in *last.
BOOL RunMessageLoop(MSG* last);
