// The main window and its procedure (see main_window.h).
#include "core/main_window.h"

#include "class_registry.h"
#include "core/module_host.h"
#include "window_object.h"

namespace {

constexpr UINT kMainClassStyle = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
// The window procedure runs only on the main thread.
ModuleHost* g_requestHost = nullptr;

// The end of the program's loop: out of the class's window list, no handle
// any more, and the WM_QUIT that ends the message loop.
LRESULT EndProgram(WindowObject* object) {
  object->OnDestroy();
  PostQuitMessage(0);
  return 0;
}

}  // namespace

int CreateMainWindow(ClassRegistry& registry, WindowObject& window, HINSTANCE instance, ModuleHost* host) {
  g_requestHost = host;
  ClassEntry* entry = registry.RegisterWindowClass(
      kMainClassStyle, &MainWindowProc, 0, sizeof(LONG_PTR), instance,
      LoadIconA(instance, MAKEINTRESOURCE(kProgramIconResource)), LoadCursorA(nullptr, IDC_ARROW),
      static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr, kMainWindowClassName,
      LoadIconA(nullptr, IDI_APPLICATION), instance);
  return window.CreateFrameworkWindow(0, entry, kMainWindowTitle, WS_POPUP, 0, 0, kMainWindowWidth,
                                      kMainWindowHeight, nullptr, nullptr, instance);
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  // Messages before the object is known (WM_GETMINMAXINFO) are answered
  // with 0 and not passed on.
  if (object == nullptr) return 0;
  switch (message) {
    case WM_DESTROY:
      return EndProgram(object);
    case WM_SETFOCUS:
      return -1;
    case WM_KEYDOWN:
      // Delete ends the program without leaving the loaded module.
      if (wParam == VK_DELETE) return EndProgram(object);
      return 0;
    case WM_USER:
      if (g_requestHost != nullptr) g_requestHost->HandleRequest(static_cast<uint32_t>(wParam));
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}
