// A small program written against the Win32 and DirectDraw API: it opens the
// exclusive 640 x 480 x 8 display over its own popup window, runs the
// shell's message box on it (the CD prompt), and exits with the button
// pressed. Run it from the build's bin folder on a desktop: ./msgbox_demo
#include <cstdio>
#include <cstring>
#include <memory>

#include "display_manager.h"
#include "message_box.h"
#include "core/module_context.h"
#include "velmor_platform.h"
#include "windows.h"

namespace {

const char kHelp[] =
    "Usage: msgbox_demo [--help]\n"
    "\n"
    "Shows the shell's message box (the CD prompt) over the exclusive 640 x 480 x 8\n"
    "display in a window, and ends when a button is clicked or the window is closed.\n"
    "\n"
    "Keys: Alt+Enter or F11 full screen, F12 screenshot (the window's own keys).\n"
    "Settings: VELMOR_BACKEND, VELMOR_FULLSCREEN, VELMOR_SCALE, VELMOR_SCREENSHOTS,\n"
    "VELMOR_FONT (see the README). It needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
    "\n"
    "Exit codes: 1 \"Ok\", 3 \"Cancel\", 0 the window was closed,\n"
    "2 no display, or the window or the display could not be set up.\n";

bool g_closed = false;  // the main window went: closed by the user

// The box waits for a person: without a window nobody could answer it. The
// platform says which backend started (a display that does not answer runs
// headless too).
bool DisplayAvailable() { return std::strcmp(PlatformBackendName(), "sdl") == 0; }

LRESULT CALLBACK DemoWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  if (object == nullptr) return 0;
  switch (message) {
    case WM_DESTROY:
      object->OnDestroy();
      g_closed = true;
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      return object->OnPaint();
    case WM_KEYDOWN:
      return object->OnKeyDown();
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// A colour cube and a gray ramp, so that GDI's grays, black and white all
// have a close entry.
void FillPalette(PALETTEENTRY (&entries)[256]) {
  int i = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b, ++i)
        entries[i] = PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0};
  for (int k = 0; i < 256; ++i, ++k) {
    BYTE v = static_cast<BYTE>(k * 255 / 39);
    entries[i] = PALETTEENTRY{v, v, v, 0};
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    std::fprintf(stderr, "msgbox_demo: unknown option '%s' (it takes none but --help)\n", argv[i]);
    return 2;
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "msgbox_demo: no display to show the box on: the platform runs headless (set DISPLAY, and "
                 "VELMOR_BACKEND=sdl or unset)\n");
    return 2;
  }
  // Everything lives inside main, so it is released before the process's
  // exit handlers run.
  auto registry = std::make_unique<ClassRegistry>();
  auto context = std::make_unique<ModuleContext>();
  WindowObject mainWindow;
  DisplayManager display;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  ClassEntry* entry = registry->RegisterWindowClass(
      CS_OWNDC | CS_HREDRAW | CS_VREDRAW, &DemoWindowProc, 0, sizeof(LONG_PTR), instance, icon,
      LoadCursorA(nullptr, IDC_ARROW), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr,
      "MessageBoxDemoWindow", icon, nullptr);
  if (!mainWindow.CreateFrameworkWindow(0, entry, "Message box demo", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                          instance)) {
    std::fprintf(stderr, "msgbox_demo: no main window\n");
    return 2;
  }
  mainWindow.Show(SW_SHOW);
  if (!display.Create(mainWindow.GetWindow(), 1) || !display.SetMode(640, 480, 8) ||
      !display.CreateSurfaces()) {
    std::fprintf(stderr, "msgbox_demo: no exclusive display\n");
    return 2;
  }
  PALETTEENTRY entries[256];
  FillPalette(entries);
  LPDIRECTDRAWPALETTE palette = nullptr;
  if (SUCCEEDED(display.directDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr)))
    display.front->SetPalette(palette);
  // The window is painted black before the box goes over it.
  UpdateWindow(mainWindow.GetWindow());

  context->instance = instance;
  context->mainWindow = mainWindow.GetWindow();
  context->moduleLibrary = nullptr;
  context->classRegistry = registry.get();
  context->display = &display;

  MessageBoxWindow box;
  int result = box.RunMessageBox(context.get(), 0, "Please insert 'Velmor '98' CD.", nullptr, 0, 0, 0, "Ok", "",
                                 "Cancel", 0);
  if (palette != nullptr) palette->Release();
  if (result == 0 && g_closed) {
    std::printf("msgbox_demo: window closed\n");
    return 0;
  }
  mainWindow.DestroyFrameworkWindow();
  if (result == 0) {
    std::fprintf(stderr, "msgbox_demo: the box could not be shown\n");
    return 2;
  }
  std::printf("msgbox_demo: button %d\n", result);
  return result;
}
