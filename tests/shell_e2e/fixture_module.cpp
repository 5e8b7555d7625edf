// A state module for the end-to-end tests of the shell, built once per
// module name (FIXTURE_NAME). It records every load, StateEntry, window
// destruction, StateExit and unload with what it received, and runs the
// actions the test scripted for each entry (VELMOR_FIXTURE_SCRIPT):
//
//   script  := step (';' step)*        step := N ':' action (',' action)*
//   N       := the number of the StateEntry call in the process, from 1
//   action  := <number>     post that request code to the main window
//            | nowindow     StateEntry returns no window
//            | delete       the Delete key on the main window
//            | altf4 | altspace   Alt+F4, Alt+Space
//            | save=<path>  leave a media request in savedRequest (mode 7)
//            | answer=<n>   queue an answer for the next system message box
//            | idle         continue once the thread's queue is empty
//            | box          continue once the shell's message box is open
//            | press=<1|3>  click the first or the last button of that box
//            | mark         log the context and the sound as they are now
//
// Built with FIXTURE_WITHOUT_ENTRY or FIXTURE_WITHOUT_EXIT it lacks that
// export.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/module_context.h"
#include "core/parameter_structures.h"
#include "class_registry.h"
#include "display_manager.h"
#include "fixture_log.h"
#include "velmor_testing/audio.h"
#include "velmor_testing/backend.h"
#include "velmor_testing/input.h"
#include "velmor_testing/msgbox.h"
#include "windows.h"

#ifndef FIXTURE_NAME
#error "FIXTURE_NAME names the module"
#endif

namespace {

constexpr size_t kMaxActions = 32;
constexpr size_t kActionSize = 160;
constexpr UINT kTickMs = 10;

struct State {
  ModuleContext* context;
  ParameterStructures* parameters;  // found from the entry record
  HWND window;
  UINT_PTR timer;
  char actions[kMaxActions][kActionSize];
  size_t count;
  size_t next;
  char className[64];
};
State g_state;

bool EndsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// The offset of the entry record this module receives inside the
// parameter block (ACTION receives the action block of the context).
long RecordOffset() {
  const char* name = FIXTURE_NAME;
  if (std::strcmp(name, "MAINMENU") == 0) return offsetof(ParameterStructures, mainMenuEntry);
  if (std::strcmp(name, "GENMNGR") == 0) return offsetof(ParameterStructures, managerEntry);
  if (std::strcmp(name, "OPTIONS") == 0) return offsetof(ParameterStructures, optionsEntry);
  if (std::strcmp(name, "VELMORU") == 0) return offsetof(ParameterStructures, mediaEntry);
  return -1;
}

int32_t Word(const void* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void Join(char* out, size_t size, const int32_t* values, int count) {
  out[0] = '\0';
  size_t used = 0;
  for (int i = 0; i < count && used < size; ++i)
    used += std::snprintf(out + used, size - used, i == 0 ? "%d" : ",%d", values[i]);
}

ClassEntry* FindClass(ClassRegistry* registry, const char* shortName) {
  if (registry == nullptr) return nullptr;
  for (uint32_t i = 0; i < registry->count; ++i)
    if (EndsWith(registry->entries[i].fullName, shortName)) return &registry->entries[i];
  return nullptr;
}

// What the context and the parameter block hold now.
void AddContext(fixture::Line& line) {
  ModuleContext* c = g_state.context;
  if (c == nullptr) return;
  line.Field("lib", c->moduleLibrary != nullptr ? 1 : 0);
  line.Field("music", c->action.MusicEnabled);
  line.Field("ds", c->directSound != nullptr ? 1 : 0);
  line.Field("usp", c->cdDrives.UseSystemPrompt);
  line.Field("drives", c->cdDrives.count);
  line.Field("current", c->cdDrives.current != nullptr ? c->cdDrives.current : "-");
  line.Field("lowmem", c->LowMemory);
  line.Field("cursor", velmor::testing::CursorCount());
  line.Field("saver", velmor::testing::ScreenSaverActive() ? 1 : 0);
  if (c->display != nullptr) {
    const DisplayManager* d = c->display;
    char mode[48];
    std::snprintf(mode, sizeof mode, "%ux%ux%u", d->width, d->height, d->bitsPerPixel);
    line.Field("display", mode);
    line.Field("excl", d->exclusive);
    line.Field("surf", d->surfacesReady);
    line.Field("gdi", d->gdiVisible);
  }
  int net = 0;
  const auto* entries = reinterpret_cast<void* const*>(&c->networkServices);
  for (size_t i = 0; i < sizeof(NetServiceTable) / sizeof(void*); ++i) net += entries[i] != nullptr ? 1 : 0;
  line.Field("net", net);
  if (g_state.parameters != nullptr) {
    line.Field("inAction", g_state.parameters->inAction);
    const auto* bytes = reinterpret_cast<const unsigned char*>(g_state.parameters);
    int nonzero = 0;
    for (size_t i = 0; i < sizeof(ParameterStructures); ++i) nonzero += bytes[i] != 0 ? 1 : 0;
    line.Field("pnz", nonzero);
  }
}

// The start-up facts a module can see: the main window, its class, the
// semaphore.
void AddShell(fixture::Line& line) {
  ModuleContext* c = g_state.context;
  HWND main = c->mainWindow;
  line.Field("win", IsWindow(main) ? 1 : 0);
  line.Field("visible", IsWindowVisible(main) ? 1 : 0);
  char title[64] = "";
  GetWindowTextA(main, title, sizeof title);
  line.Field("title", title);
  RECT r = {};
  GetWindowRect(main, &r);
  char rect[64];
  std::snprintf(rect, sizeof rect, "%ld,%ld,%ld,%ld", static_cast<long>(r.left), static_cast<long>(r.top),
                static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top));
  line.Field("rect", rect);
  char style[16];
  std::snprintf(style, sizeof style, "%08lx", static_cast<unsigned long>(static_cast<uint32_t>(GetWindowLongA(main, GWL_STYLE))));
  line.Field("style", style);
  ClassEntry* entry = FindClass(c->classRegistry, "MainKibAppWindowClassName");
  line.Field("class", entry != nullptr ? 1 : 0);
  if (entry != nullptr) {
    line.Field("classStyle", entry->style);
    line.Field("classWindows", entry->windowCount);
  }
  line.Field("instance", c->instance != nullptr ? 1 : 0);
  HANDLE probe = CreateSemaphoreA(nullptr, 0, 1, "VelmorKib98");
  line.Field("sem", probe != nullptr && GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0);
  if (probe != nullptr) CloseHandle(probe);
}

void AddRecord(fixture::Line& line, void* record) {
  const char* name = FIXTURE_NAME;
  const auto* bytes = static_cast<const unsigned char*>(record);
  if (std::strcmp(name, "MAINMENU") == 0) {
    line.Field("own", Word(bytes));
    line.Field("first", Word(bytes + 4));
  } else if (std::strcmp(name, "GENMNGR") == 0) {
    line.Field("own", Word(bytes));
    line.Field("type", Word(bytes + 4));
  } else if (std::strcmp(name, "OPTIONS") == 0) {
    line.Field("type", Word(bytes));
    char values[64];
    Join(values, sizeof values, g_state.context->action.optionsValues, 4);
    line.Field("opt", values);
  } else if (std::strcmp(name, "VELMORU") == 0) {
    const auto* entry = static_cast<const MediaEntry*>(record);
    line.Field("type", entry->type);
    line.Field("mode", entry->request.requestMode);
    char slot[kMediaPathSlot + 1];
    for (int i = 0; i < 2; ++i) {
      std::memcpy(slot, entry->request.requestPaths[i], kMediaPathSlot);
      slot[kMediaPathSlot] = '\0';
      line.Field(i == 0 ? "p0" : "p1", slot[0] != '\0' ? slot : "-");
    }
    const auto* request = reinterpret_cast<const unsigned char*>(&entry->request);
    int nonzero = 0;
    for (size_t i = 0; i < sizeof(MediaRequest); ++i) nonzero += request[i] != 0 ? 1 : 0;
    line.Field("rnz", nonzero);
  } else {
    const auto* block = static_cast<const ActionBlock*>(record);
    line.Field("self", record == &g_state.context->action ? 1 : 0);
    line.Field("type", block->actionType);
    char values[160];
    Join(values, sizeof values, block->actionStartValues, 16);
    line.Field("start", values);
  }
}

// How many StateEntry calls the log already holds: the count of the whole
// process, across every module library loaded before this one.
int EntriesSoFar() {
  const char* path = std::getenv(fixture::kLogVariable);
  if (path == nullptr) return 0;
  FILE* log = std::fopen(path, "r");
  if (log == nullptr) return 0;
  int count = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, log) != nullptr)
    if (std::strncmp(line, "entry ", 6) == 0) ++count;
  std::fclose(log);
  return count;
}

// The actions of step n of the script.
void LoadActions(int n) {
  g_state.count = 0;
  g_state.next = 0;
  const char* script = std::getenv(fixture::kScriptVariable);
  if (script == nullptr) return;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "%d:", n);
  for (const char* step = script; step != nullptr && *step != '\0';) {
    const char* end = std::strchr(step, ';');
    size_t length = end != nullptr ? static_cast<size_t>(end - step) : std::strlen(step);
    size_t prefix = std::strlen(wanted);
    if (length > prefix && std::strncmp(step, wanted, prefix) == 0) {
      const char* action = step + prefix;
      const char* stop = step + length;
      while (action < stop && g_state.count < kMaxActions) {
        const char* comma = static_cast<const char*>(std::memchr(action, ',', static_cast<size_t>(stop - action)));
        const char* actionEnd = comma != nullptr ? comma : stop;
        size_t size = static_cast<size_t>(actionEnd - action);
        if (size >= kActionSize) size = kActionSize - 1;
        std::memcpy(g_state.actions[g_state.count], action, size);
        g_state.actions[g_state.count][size] = '\0';
        ++g_state.count;
        action = actionEnd + 1;
      }
      return;
    }
    step = end != nullptr ? end + 1 : nullptr;
  }
}

bool Scripted(const char* action) {
  for (size_t i = 0; i < g_state.count; ++i)
    if (std::strcmp(g_state.actions[i], action) == 0) return true;
  return false;
}

void Key(UINT vk, bool down) { velmor::testing::InjectKey(vk, down); }

// Clicks the middle of the first (1) or the last (3) button of the shell's
// open message box.
void PressBoxButton(int which) {
  ClassEntry* buttons = FindClass(g_state.context->classRegistry, "MessageBoxButton");
  if (buttons == nullptr || buttons->windowCount == 0) return;
  HWND button = which == 1 ? buttons->windows[0].window : buttons->windows[buttons->windowCount - 1].window;
  RECT r = {};
  GetWindowRect(button, &r);
  velmor::testing::InjectClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

bool BoxOpen() {
  ClassEntry* box = FindClass(g_state.context->classRegistry, "MessageBox");
  return box != nullptr && box->windowCount > 0;
}

// What the sound device plays now: the first sample of a few frames
// rendered from the held headless device (the test's music files hold one
// value each, silence is 0), or "none" when the device is closed.
void AddSound(fixture::Line& line) {
  std::vector<int16_t> frames = velmor::testing::RenderHeadlessAudio(4);
  if (frames.empty()) {
    line.Field("sound", "none");
  } else {
    line.Field("sound", frames[0]);
  }
}

void Mark() {
  fixture::Line line("mark", FIXTURE_NAME);
  AddContext(line);
  AddSound(line);
  line.Write();
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);

// Runs actions from next on; returns at an action that waits for a tick.
void RunActions(bool fromTick) {
  while (g_state.next < g_state.count) {
    const char* action = g_state.actions[g_state.next];
    if (std::strcmp(action, "idle") == 0) {
      if (!fromTick) break;
      fromTick = false;  // one tick passed: the queue was empty
    } else if (std::strcmp(action, "box") == 0) {
      if (!BoxOpen()) break;
    } else if (action[0] >= '0' && action[0] <= '9') {
      PostMessageA(g_state.context->mainWindow, WM_USER, static_cast<WPARAM>(std::strtoul(action, nullptr, 10)), 0);
    } else if (std::strcmp(action, "delete") == 0) {
      SetFocus(g_state.context->mainWindow);
      Key(VK_DELETE, true);
      Key(VK_DELETE, false);
    } else if (std::strcmp(action, "altf4") == 0 || std::strcmp(action, "altspace") == 0) {
      UINT vk = action[3] == 'f' ? VK_F4 : VK_SPACE;
      SetFocus(g_state.context->mainWindow);
      Key(VK_MENU, true);
      Key(vk, true);
      Key(vk, false);
      Key(VK_MENU, false);
    } else if (std::strncmp(action, "save=", 5) == 0 && g_state.parameters != nullptr) {
      MediaRequest& saved = g_state.parameters->savedRequest;
      std::memset(&saved, 0, sizeof saved);
      std::snprintf(saved.requestPaths[0], kMediaPathSlot, "%s", action + 5);
      saved.requestMode = 7;
    } else if (std::strncmp(action, "answer=", 7) == 0) {
      velmor::testing::QueueMessageBoxAnswer(std::atoi(action + 7));
    } else if (std::strncmp(action, "press=", 6) == 0) {
      PressBoxButton(std::atoi(action + 6));
    } else if (std::strcmp(action, "mark") == 0) {
      Mark();
    }
    ++g_state.next;
  }
  if (g_state.next < g_state.count && g_state.timer == 0) g_state.timer = SetTimer(nullptr, 0, kTickMs, &Tick);
  if (g_state.next >= g_state.count && g_state.timer != 0) {
    KillTimer(nullptr, g_state.timer);
    g_state.timer = 0;
  }
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { RunActions(true); }

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) fixture::Line("destroy", FIXTURE_NAME).Write();
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND CreateModuleWindow() {
  std::snprintf(g_state.className, sizeof g_state.className, "Fixture%s", FIXTURE_NAME);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = g_state.context->instance;
  wc.lpszClassName = g_state.className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, g_state.className, FIXTURE_NAME, WS_CHILD | WS_VISIBLE, 0, 0, 640, 480,
                         g_state.context->mainWindow, nullptr, g_state.context->instance, nullptr);
}

__attribute__((constructor)) void Loaded() { fixture::Line("load", FIXTURE_NAME).Write(); }
__attribute__((destructor)) void Unloaded() { fixture::Line("unload", FIXTURE_NAME).Write(); }

}  // namespace

// A variant without an export still builds the function, under a name the
// shell does not look for.
#ifdef FIXTURE_WITHOUT_ENTRY
#define FIXTURE_ENTRY StateEntryNotExported
#else
#define FIXTURE_ENTRY StateEntry
#endif
#ifdef FIXTURE_WITHOUT_EXIT
#define FIXTURE_EXIT StateExitNotExported
#else
#define FIXTURE_EXIT StateExit
#endif

extern "C" __attribute__((visibility("default"))) HWND FIXTURE_ENTRY(ModuleContext* context, void* record) {
  std::memset(&g_state, 0, sizeof g_state);
  g_state.context = context;
  long offset = RecordOffset();
  if (offset >= 0 && record != nullptr)
    g_state.parameters = reinterpret_cast<ParameterStructures*>(static_cast<unsigned char*>(record) - offset);
  const int n = EntriesSoFar() + 1;

  fixture::Line line("entry", FIXTURE_NAME);
  line.Field("n", n);
  AddRecord(line, record);
  AddContext(line);
  AddShell(line);
  AddSound(line);
  line.Write();

  LoadActions(n);
  g_state.window = Scripted("nowindow") ? nullptr : CreateModuleWindow();
  RunActions(false);
  return g_state.window;
}

extern "C" __attribute__((visibility("default"))) void FIXTURE_EXIT(void) {
  if (g_state.timer != 0) KillTimer(nullptr, g_state.timer);
  g_state.timer = 0;
  fixture::Line line("exit", FIXTURE_NAME);
  line.Field("window", g_state.window != nullptr && IsWindow(g_state.window) ? 1 : 0);
  AddContext(line);
  line.Write();
  if (g_state.className[0] != '\0') UnregisterClassA(g_state.className, g_state.context->instance);
}
