// The registry of the framework's window classes and, per class, the list of
// its live windows. State modules share it through ModuleContext.classRegistry,
// so the layout of both records is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windef.h"

struct WindowObject;

typedef LRESULT(CALLBACK* FrameworkWndProc)(HWND, UINT, WPARAM, LPARAM);

struct ClassWindowPair {
  HWND window;
  WindowObject* object;
};

struct ClassEntry {
  static constexpr uint32_t kMaxWindows = 100;
  static constexpr size_t kFullNameSize = 128;

  ClassWindowPair windows[kMaxWindows];
  uint32_t windowCount;
  uint32_t style;
  FrameworkWndProc windowProc;
  int32_t classExtra;
  int32_t windowExtra;
  HINSTANCE instance;
  HICON icon;
  HCURSOR cursor;
  HBRUSH background;
  LPCSTR menuName;
  char fullName[kFullNameSize];
  uint32_t unused;
  HICON smallIcon;
  HMODULE ownerModule;
};

class ClassRegistry {
 public:
  static constexpr uint32_t kMaxEntries = 100;

  ClassRegistry();

  // The entry for the owner module's path followed by the short name: an
  // existing entry of the same full name and owner, else a new one that is
  // registered with the system (except for the system class names). An owner
  // path too long to go whole beside the short name is kept as a mark of the
  // whole path and its tail. 0 when the short name itself is longer than 118
  // characters, the path longer than 4096, or the table is full.
  ClassEntry* RegisterWindowClass(uint32_t style, FrameworkWndProc proc, int32_t classExtra, int32_t windowExtra,
                                  HINSTANCE instance, HICON icon, HCURSOR cursor, HBRUSH background,
                                  LPCSTR menuName, LPCSTR shortName, HICON smallIcon, HMODULE ownerModule);

  uint32_t GetCount() const { return count; }
  ClassEntry* GetEntry(uint32_t index) { return index < count ? &entries[index] : nullptr; }

  // Appends a pair; 0 when the entry already lists its 100 windows.
  static int AddWindow(ClassEntry* entry, HWND window, WindowObject* object);
  // 1 when removed or object is 0; 0 when the object is not listed.
  static int RemoveWindow(ClassEntry* entry, WindowObject* object);
  static bool IsSystemClassName(LPCSTR shortName);
  // The full name of a class: the owner's path and the short name (see
  // RegisterWindowClass); false when the short name cannot go whole.
  static bool ComposeFullName(const char* path, size_t pathLength, const char* shortName,
                              char (&fullName)[ClassEntry::kFullNameSize]);
  static constexpr size_t kMaxOwnerPath = 4096;

  ClassEntry entries[kMaxEntries];
  uint32_t count;
};

#if defined(__i386__)
static_assert(sizeof(ClassWindowPair) == 8, "window list pair is 8 bytes");
static_assert(sizeof(ClassEntry) == 980, "ClassEntry is 980 bytes");
static_assert(offsetof(ClassEntry, windowCount) == 800, "window count at 800");
static_assert(offsetof(ClassEntry, style) == 804, "style at 804");
static_assert(offsetof(ClassEntry, windowProc) == 808, "window procedure at 808");
static_assert(offsetof(ClassEntry, classExtra) == 812, "class extra at 812");
static_assert(offsetof(ClassEntry, windowExtra) == 816, "window extra at 816");
static_assert(offsetof(ClassEntry, instance) == 820, "instance at 820");
static_assert(offsetof(ClassEntry, icon) == 824, "icon at 824");
static_assert(offsetof(ClassEntry, cursor) == 828, "cursor at 828");
static_assert(offsetof(ClassEntry, background) == 832, "background at 832");
static_assert(offsetof(ClassEntry, menuName) == 836, "menu name at 836");
static_assert(offsetof(ClassEntry, fullName) == 840, "full name at 840");
static_assert(offsetof(ClassEntry, unused) == 968, "unwritten word at 968");
static_assert(offsetof(ClassEntry, smallIcon) == 972, "small icon at 972");
static_assert(offsetof(ClassEntry, ownerModule) == 976, "owner module at 976");
static_assert(sizeof(ClassRegistry) == 100 * 980 + 4, "ClassRegistry: 100 entries and a count");
static_assert(offsetof(ClassRegistry, count) == 98000, "count after the entries");
#endif
