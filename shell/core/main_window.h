// The shell's one top-level window: a black 640 x 480 popup behind the
// modules' screens, and the target of their requests (WM_USER).
#pragma once

#include "windows.h"

class ClassRegistry;
class ModuleHost;
struct WindowObject;

inline constexpr char kMainWindowClassName[] = "MainKibAppWindowClassName";
inline constexpr char kMainWindowTitle[] = "Velmor 98";
inline constexpr int kMainWindowWidth = 640;
inline constexpr int kMainWindowHeight = 480;
// The program's own icon.
inline constexpr WORD kProgramIconResource = 101;

// Registers the main class through the registry and creates the window for
// the object, whose WM_USER requests go to host. 1 on success, 0 when the
// window cannot be created (a failed registration shows here too).
int CreateMainWindow(ClassRegistry& registry, WindowObject& window, HINSTANCE instance, ModuleHost* host);

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
