// Drives and paths: the drive map (drive C and the CD-ROM folders), and the
// translation of Win32 names to host paths that never leave their drive.
#include "kernel/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include "common/faults.h"
#include "common/setting_warning.h"
#include "common/settings.h"
#include "common/testing_export.h"
#include "velmor_files.h"

namespace velmor::kernel {
namespace {

struct DriveMap {
  std::mutex lock;
  std::optional<std::vector<Drive>> drives;  // built on first use
};

DriveMap& TheMap() {
  static DriveMap* map = new DriveMap;
  return *map;
}

std::string TrimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
  }
}

std::string DefaultDriveC() {
  std::string c = Setting("DRIVE_C");
  if (!c.empty()) return c;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/velmor/c";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.local/share/velmor/c";
  return "/tmp/velmor-c";
}

// Mount points in /proc/mounts write space, tab, newline and backslash as
// three-digit octal escapes.
std::string UnescapeMount(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const char* d = text.c_str() + i + 1;
      if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
        out += static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string> OpticalMounts() {
  std::vector<std::string> found;
  std::ifstream mounts("/proc/mounts");
  std::string device, point, type;
  std::string rest;
  while (mounts >> device >> point >> type) {
    std::getline(mounts, rest);
    if (type == "iso9660" || type == "udf") found.push_back(UnescapeMount(point));
  }
  return found;
}

std::vector<Drive> BuildMap(const std::vector<std::string>& cdroms, const std::string& driveC, bool scanMounts) {
  std::vector<Drive> drives;
  std::string c = TrimSlashes(driveC);
  MakeFolders(c);  // a writable folder for the user; made on first use
  drives.push_back({'C', c, DRIVE_FIXED});
  std::vector<std::string> all = cdroms;
  if (scanMounts) {
    for (const std::string& mount : OpticalMounts()) {
      if (std::find(all.begin(), all.end(), mount) == all.end()) all.push_back(mount);
    }
  }
  char letter = 'D';
  for (const std::string& folder : all) {
    if (folder.empty()) continue;
    if (letter > 'Z') break;
    drives.push_back({letter++, TrimSlashes(folder), DRIVE_CDROM});
  }
  return drives;
}

std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(':', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The platform ignores trailing dots and spaces of a path component; what is
// left of a component of dots alone is "." or "..".
std::string TrimComponent(std::string part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' ') && part != "." && part != "..") part.pop_back();
  return part;
}

// Splits on '/', trims each component and then resolves "." and ".."
// lexically: in that order, so that "..." or ".. " is a ".." that stops at the
// top like any other, never a name that reaches the host as "..". ".." at the
// top stays at the top, as it does at a drive root.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = TrimComponent(path.substr(start, end - start));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// The drive whose folder holds the host path (the innermost, where one
// drive's folder lies inside another's), or nullptr.
const Drive* DriveHolding(const std::vector<Drive>& drives, const std::string& host) {
  const Drive* found = nullptr;
  for (const Drive& drive : drives) {
    const bool inside = host == drive.root || drive.root == "/" || host.rfind(drive.root + "/", 0) == 0;
    if (inside && (found == nullptr || drive.root.size() > found->root.size())) found = &drive;
  }
  return found;
}

const Drive* DriveLettered(const std::vector<Drive>& drives, char letter) {
  for (const Drive& drive : drives)
    if (drive.letter == letter) return &drive;
  return nullptr;
}

bool CurrentFolder(std::string* folder) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  *folder = cwd;
  return true;
}

}  // namespace

std::vector<Drive> Drives() {
  DriveMap& map = TheMap();
  std::lock_guard<std::mutex> hold(map.lock);
  if (!map.drives) {
    map.drives = BuildMap(SplitColons(Setting("CDROM")), DefaultDriveC(), true);
    for (const Drive& d : *map.drives) {
      if (IsFolder(d.root)) continue;
      const std::string letter = std::string(1, d.letter) + ":";
      if (d.type == DRIVE_CDROM)
        WarnSetting("CDROM", d.root, "not a folder", "drive " + letter + " has no disc");
      else if (!Setting("DRIVE_C").empty())
        WarnSetting("DRIVE_C", d.root, "not a folder and cannot be made", "drive " + letter + " has no files");
    }
  }
  return *map.drives;
}

std::string MatchInFolder(const std::string& folder, const std::string& name) {
  std::string base = folder.empty() ? "/" : folder;
  std::string exact = (base == "/" ? "" : base) + "/" + name;
  if (Exists(exact)) return name;
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return "";
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    // Several names that differ only in case: take the first in byte order,
    // so that the choice does not depend on the directory's order.
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  closedir(dir);
  return best;
}

bool TranslatePath(const char* name, std::string* hostPath) {
  if (name == nullptr || *name == '\0') return false;
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.rfind("//", 0) == 0) return false;  // UNC and device paths

  // Components are resolved below `root` and never leave it: a drive's
  // folder for every path that names a drive or the current drive, the
  // host's root for host paths.
  const std::vector<Drive> drives = Drives();
  std::string root;
  std::string rest;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    const Drive* drive = DriveLettered(drives, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    if (drive == nullptr) return false;
    root = drive->root;
    rest = path.substr(2);  // "E:x" is taken from the drive's root as well
  } else if (name[0] == '\\') {
    // A rooted path without a drive letter: the root of the current drive,
    // the one whose folder holds the current directory; drive C when the
    // current directory lies on no drive.
    std::string here;
    const Drive* drive = CurrentFolder(&here) ? DriveHolding(drives, here) : nullptr;
    if (drive == nullptr) drive = DriveLettered(drives, 'C');
    if (drive == nullptr) return false;
    root = drive->root;
    rest = path;
  } else if (path[0] == '/') {
    root = "/";  // a host path, as the platform's own settings and tests give them
    rest = path;
  } else {
    // Relative names go below the current directory lexically, like the
    // platform's: the current directory is where the name's ".." starts, and
    // on a drive the drive's root is as far up as it goes.
    std::string here;
    if (!CurrentFolder(&here)) return false;
    const Drive* drive = DriveHolding(drives, here);
    root = drive != nullptr ? drive->root : "/";
    rest = here.substr(root == "/" ? 0 : root.size()) + "/" + path;
  }

  std::string out = root == "/" ? "" : TrimSlashes(root);
  for (const std::string& part : Components(rest)) {
    std::string matched = MatchInFolder(out.empty() ? "/" : out, part);
    // A missing component keeps the caller's spelling: a new file is created
    // under that name, and a missing folder makes the open fail as it should.
    out += "/" + (matched.empty() ? part : matched);
  }
  if (out.empty()) out = "/";
  *hostPath = out;
  return true;
}

}  // namespace velmor::kernel

namespace velmor::testing {

VELMOR_TESTING_API void SetDriveMap(const std::vector<std::string>& cdromFolders, const std::string& driveCFolder) {
  kernel::DriveMap& map = kernel::TheMap();
  std::lock_guard<std::mutex> hold(map.lock);
  map.drives = kernel::BuildMap(cdromFolders, driveCFolder, false);
}

VELMOR_TESTING_API void ResetDriveMap() {
  kernel::DriveMap& map = kernel::TheMap();
  std::lock_guard<std::mutex> hold(map.lock);
  map.drives.reset();
}

}  // namespace velmor::testing

using namespace velmor::kernel;

VELMOR_API DWORD WINAPI GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer) {
  int64_t forced = 0;
  if (velmor::ShouldFail("GetLogicalDriveStringsA", &forced)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::vector<Drive> drives = Drives();
  // "C:\<0>D:\<0>...<0>": four characters a drive and the closing zero.
  DWORD length = static_cast<DWORD>(drives.size() * 4);
  if (lpBuffer == nullptr || nBufferLength < length + 1) return length + 1;  // the size needed
  char* out = lpBuffer;
  for (const Drive& drive : drives) {
    *out++ = drive.letter;
    *out++ = ':';
    *out++ = '\\';
    *out++ = '\0';
  }
  *out = '\0';
  return length;
}

VELMOR_API UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) {
  if (lpRootPathName == nullptr) {
    // The root of the current folder: the drive whose folder holds it.
    std::string here;
    if (!CurrentFolder(&here)) return DRIVE_NO_ROOT_DIR;
    std::vector<Drive> drives = Drives();
    const Drive* drive = DriveHolding(drives, here);
    return drive != nullptr ? drive->type : DRIVE_NO_ROOT_DIR;
  }
  std::string root(lpRootPathName);
  std::replace(root.begin(), root.end(), '/', '\\');
  if (root.size() < 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0])))
    return DRIVE_NO_ROOT_DIR;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  for (const Drive& drive : Drives()) {
    if (drive.letter != letter) continue;
    if (root.size() <= 3) return drive.type;  // "E:" or "E:\"
    // A folder on the drive: its drive's type when the folder exists.
    std::string host;
    if (TranslatePath(lpRootPathName, &host) && IsFolder(host)) return drive.type;
    return DRIVE_NO_ROOT_DIR;
  }
  return DRIVE_NO_ROOT_DIR;
}

VELMOR_API FILE* PlatformOpenFile(const char* name, const char* mode) {
  if (mode == nullptr) return nullptr;
  std::string host;
  if (!TranslatePath(name, &host)) {
    errno = ENOENT;
    return nullptr;
  }
  // Folders are not files, here as there.
  if (IsFolder(host)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::fopen(host.c_str(), mode);
}

VELMOR_API DWORD PlatformTranslatePath(const char* name, char* buffer, DWORD size) {
  std::string host;
  if (!TranslatePath(name, &host)) return 0;
  if (buffer == nullptr || size < host.size() + 1) return static_cast<DWORD>(host.size() + 1);
  std::memcpy(buffer, host.c_str(), host.size() + 1);
  return static_cast<DWORD>(host.size());
}
