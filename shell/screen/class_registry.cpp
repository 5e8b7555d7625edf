// The framework's window class registry: full names made of the owner
// module's path and the short name, one entry per name and owner, and the
// live windows of each class.
#include "class_registry.h"

#include <cstdio>
#include <cstring>

#include "winbase.h"
#include "winuser.h"

ClassRegistry::ClassRegistry() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

bool ClassRegistry::ComposeFullName(const char* path, size_t pathLength, const char* shortName,
                                    char (&fullName)[ClassEntry::kFullNameSize]) {
  const size_t shortLength = std::strlen(shortName);
  if (pathLength + shortLength < ClassEntry::kFullNameSize) {
    std::memcpy(fullName, path, pathLength);
    std::memcpy(fullName + pathLength, shortName, shortLength + 1);
    return true;
  }
  // A deep install folder must not cost the program its windows, and cutting
  // the short name would give two classes one name. So the short name stays
  // whole, after the tail of the path (where the module's own file name is)
  // and a mark of the whole path, so that two long paths with the same tail
  // still make two names.
  constexpr size_t kMarkLength = 9;  // "~" and 8 hex digits
  if (kMarkLength + shortLength >= ClassEntry::kFullNameSize) return false;
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < pathLength; ++i) hash = (hash ^ static_cast<unsigned char>(path[i])) * 16777619u;
  const size_t tail = ClassEntry::kFullNameSize - 1 - kMarkLength - shortLength;
  std::snprintf(fullName, kMarkLength + 1, "~%08X", static_cast<unsigned>(hash));
  std::memcpy(fullName + kMarkLength, path + pathLength - tail, tail);
  std::memcpy(fullName + kMarkLength + tail, shortName, shortLength + 1);
  return true;
}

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
  // The owner's path is read in full: a path that does not fit even here is
  // refused rather than cut into a name another module may have.
  char path[kMaxOwnerPath + 1];
  DWORD pathLength = GetModuleFileNameA(ownerModule, path, sizeof path);
  if (pathLength >= sizeof path) return nullptr;
  path[pathLength] = '\0';
  char fullName[ClassEntry::kFullNameSize];
  if (!ComposeFullName(path, pathLength, shortName, fullName)) return nullptr;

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
