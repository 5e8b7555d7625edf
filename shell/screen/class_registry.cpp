#include "class_registry.h"

#include <cstring>

#include "winbase.h"
#include "winuser.h"

ClassRegistry::ClassRegistry() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

bool ClassRegistry::IsSystemClassName(LPCSTR shortName) {
  static const char* const kSystemClasses[] = {"BUTTON", "COMBOBOX", "LISTBOX", "SCROLLBAR", "EDIT"};
  if (shortName == nullptr) return false;
  for (const char* name : kSystemClasses)
    if (std::strcmp(shortName, name) == 0) return true;
  return false;
}

ClassEntry* ClassRegistry::RegisterWindowClass(uint32_t style, FrameworkWndProc proc, int32_t classExtra,
                                               int32_t windowExtra, HINSTANCE instance, HICON icon,
                                               HCURSOR cursor, HBRUSH background, LPCSTR menuName,
                                               LPCSTR shortName, HICON smallIcon, HMODULE ownerModule) {
  if (shortName == nullptr) return nullptr;
  // The owner's path is read in full so that a path or name that does not
  // fit is refused instead of being cut into a name another class may have.
  char path[MAX_PATH + 1] = {};
  DWORD pathLength = GetModuleFileNameA(ownerModule, path, MAX_PATH);
  if (pathLength >= MAX_PATH) return nullptr;
  path[pathLength] = '\0';
  size_t shortLength = std::strlen(shortName);
  if (pathLength + shortLength >= ClassEntry::kFullNameSize) return nullptr;
  char fullName[ClassEntry::kFullNameSize];
  std::memcpy(fullName, path, pathLength);
  std::memcpy(fullName + pathLength, shortName, shortLength + 1);

  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].ownerModule == ownerModule && std::strcmp(entries[i].fullName, fullName) == 0)
      return &entries[i];
  }
  if (count >= kMaxEntries) return nullptr;

  ClassEntry& entry = entries[count];
  std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
  entry.style = style;
  entry.windowProc = proc;
  entry.classExtra = classExtra;
  entry.windowExtra = windowExtra;
  entry.instance = instance;
  entry.icon = icon;
  entry.cursor = cursor;
  entry.background = background;
  entry.menuName = menuName;
  entry.smallIcon = smallIcon;
  entry.ownerModule = ownerModule;
  std::memcpy(entry.fullName, fullName, sizeof(fullName));
  entry.windowCount = 0;
  ++count;

  if (IsSystemClassName(shortName)) return &entry;

  WNDCLASSEXA wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.cbSize = sizeof(wc);
  wc.style = entry.style;
  wc.lpfnWndProc = entry.windowProc;
  wc.cbClsExtra = entry.classExtra;
  wc.cbWndExtra = entry.windowExtra;
  wc.hInstance = entry.instance;
  wc.hIcon = entry.icon;
  wc.hCursor = entry.cursor;
  wc.hbrBackground = entry.background;
  wc.lpszMenuName = entry.menuName;
  wc.lpszClassName = entry.fullName;
  wc.hIconSm = entry.smallIcon;
  RegisterClassExA(&wc);  // a refusal shows as a failed window creation
  return &entry;
}

int ClassRegistry::AddWindow(ClassEntry* entry, HWND window, WindowObject* object) {
  if (entry == nullptr || entry->windowCount >= ClassEntry::kMaxWindows) return 0;
  entry->windows[entry->windowCount] = ClassWindowPair{window, object};
  ++entry->windowCount;
  return 1;
}

int ClassRegistry::RemoveWindow(ClassEntry* entry, WindowObject* object) {
  if (object == nullptr) return 1;
  if (entry == nullptr) return 0;
  uint32_t n = entry->windowCount;
  if (n > ClassEntry::kMaxWindows) n = ClassEntry::kMaxWindows;
  for (uint32_t i = 0; i < n; ++i) {
    if (entry->windows[i].object != object) continue;
    for (uint32_t j = i + 1; j < n; ++j) entry->windows[j - 1] = entry->windows[j];
    entry->windows[n - 1] = ClassWindowPair{nullptr, nullptr};
    --entry->windowCount;
    return 1;
  }
  return 0;
}
