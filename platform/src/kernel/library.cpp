// LoadLibraryA and friends over dlopen. Libraries are built as "<name>.so"
// without a "lib" prefix, and the system asks for them by bare, upper-case
// names ("MAINMENU"), so a bare name gets ".so" and is matched ignoring case
// next to the program, then in the current folder, then by the system search.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "common/faults.h"
#include "common/settings.h"
#include "kernel/paths.h"
#include "velmor_platform.h"
#include "windows.h"

namespace velmor::kernel {
namespace {

struct Loaded {
  std::string path;
  int references = 0;
};

struct Libraries {
  std::mutex lock;
  std::map<void*, Loaded> byHandle;
  void* program = nullptr;
};

Libraries& TheLibraries() {
  static Libraries* libraries = new Libraries;
  return *libraries;
}

std::string ProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  buffer[n] = '\0';
  return buffer;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The file name a module name stands for: "MAINMENU" is "MAINMENU.so", a
// trailing dot means "no extension", and the platform's ".dll" is ".so".
std::string LibraryFileName(std::string file) {
  if (!file.empty() && file.back() == '.') {
    file.pop_back();
  } else if (file.find('.') == std::string::npos) {
    file += ".so";
  } else if (EndsWithNoCase(file, ".dll")) {
    file.replace(file.size() - 4, 4, ".so");
  }
  return file;
}

void Explain(const char* what, const char* detail) {
  if (Setting("DEBUG") == "1") std::fprintf(stderr, "LoadLibraryA: %s: %s\n", what, detail != nullptr ? detail : "");
}

// Why this thread's last LoadLibraryA failed: the loader's message for the
// first file it tried (a file next to the program that is there but does not
// load says more than the system search that follows it).
thread_local std::string t_loadError;

void* Open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    Explain(path.c_str(), reason);
    if (t_loadError.empty() && reason != nullptr) t_loadError = reason;
  }
  return handle;
}

std::string LoadedPath(void* handle, const std::string& fallback) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr && *map->l_name)
    return map->l_name;
  return fallback;
}

void* ProgramHandleLocked(Libraries& libraries) {
  if (libraries.program == nullptr) libraries.program = dlopen(nullptr, RTLD_NOW);
  return libraries.program;
}

}  // namespace
}  // namespace velmor::kernel

using namespace velmor::kernel;

VELMOR_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  t_loadError.clear();
  int64_t forced = 0;
  if (velmor::ShouldFail("LoadLibraryA", &forced)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name(lpLibFileName);
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string file = LibraryFileName(FileOf(name));
  bool hasFolder = name.find('/') != std::string::npos || (name.size() >= 2 && name[1] == ':');

  void* handle = nullptr;
  std::string path;
  if (hasFolder) {
    std::string withFile = name.substr(0, name.size() - FileOf(name).size()) + file;
    if (TranslatePath(withFile.c_str(), &path)) handle = Open(path);
  } else {
    char cwd[4096];
    std::string folders[2] = {FolderOf(ProgramPath()), getcwd(cwd, sizeof cwd) != nullptr ? cwd : ""};
    for (const std::string& folder : folders) {
      if (folder.empty()) continue;
      std::string match = MatchInFolder(folder, file);
      if (match.empty()) continue;
      path = folder + "/" + match;
      handle = Open(path);
      if (handle != nullptr) break;
    }
    if (handle == nullptr) {
      path = file;
      handle = Open(file);  // the system's own search
    }
  }
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  t_loadError.clear();  // an earlier candidate failed, a later one loaded
  Libraries& libraries = TheLibraries();
  std::lock_guard<std::mutex> hold(libraries.lock);
  Loaded& loaded = libraries.byHandle[handle];
  if (loaded.references++ == 0) loaded.path = LoadedPath(handle, path);
  return reinterpret_cast<HMODULE>(handle);
}

VELMOR_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  void* handle = reinterpret_cast<void*>(hModule);
  {
    Libraries& libraries = TheLibraries();
    std::lock_guard<std::mutex> hold(libraries.lock);
    // Only handles this platform gave out are passed to dlsym.
    if (handle == nullptr || (libraries.byHandle.count(handle) == 0 && handle != libraries.program)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  // Ordinals (a name pointer below 65536) are not supported by this platform.
  if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(handle, lpProcName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

VELMOR_API BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  void* handle = reinterpret_cast<void*>(hLibModule);
  Libraries& libraries = TheLibraries();
  {
    std::lock_guard<std::mutex> hold(libraries.lock);
    auto it = libraries.byHandle.find(handle);
    if (it == libraries.byHandle.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second.references == 0) libraries.byHandle.erase(it);
  }
  dlclose(handle);  // dlopen counts its references as we do
  return TRUE;
}

VELMOR_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  Libraries& libraries = TheLibraries();
  std::lock_guard<std::mutex> hold(libraries.lock);
  if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(ProgramHandleLocked(libraries));
  std::string name(lpModuleName);
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string file = LibraryFileName(FileOf(name));
  for (auto& [handle, loaded] : libraries.byHandle) {
    if (strcasecmp(FileOf(loaded.path).c_str(), file.c_str()) == 0) return reinterpret_cast<HMODULE>(handle);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

VELMOR_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  {
    Libraries& libraries = TheLibraries();
    std::lock_guard<std::mutex> hold(libraries.lock);
    void* handle = reinterpret_cast<void*>(hModule);
    if (handle == nullptr || handle == libraries.program) {
      path = ProgramPath();
    } else {
      auto it = libraries.byHandle.find(handle);
      if (it == libraries.byHandle.end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
      }
      path = it->second.path;
    }
  }
  if (lpFilename == nullptr || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {
    // Truncated to nSize characters with the zero, as the platform does.
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  SetLastError(0);
  return static_cast<DWORD>(path.size());
}

VELMOR_API const char* PlatformLoadLibraryError(void) { return t_loadError.c_str(); }
