// The music stream's stand-in for the data file locator (see music_file.h).
#include "music_file.h"

#include <cstdio>
#include <cstring>

#include "velmor_files.h"
#include "windows.h"

namespace {

bool Readable(const char* path) {
  FILE* file = PlatformOpenFile(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

int LocateMusicFile(char* name, char* path, size_t pathSize) {
  // Only ASCII A to Z change, in the caller's own buffer, so `name` must be writable.
  for (char* c = name; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  if (Readable(name)) {
    if (std::strlen(name) >= pathSize) return 0;
    std::strcpy(path, name);
    return 1;
  }
  // On success the length leaves out the final null; a too-small buffer yields the size needed,
  // hence the >= test.
  char drives[256];
  DWORD length = GetLogicalDriveStringsA(sizeof drives, drives);
  if (length == 0 || length >= sizeof drives) return 0;
  for (const char* root = drives; *root != '\0'; root += std::strlen(root) + 1) {
    if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
    // The root brings its own backslash: "D:\" and "a.wav" give "D:\velmor98\data\a.wav". A result
    // equal to pathSize was already cut short.
    int needed = std::snprintf(path, pathSize, "%svelmor98\\data\\%s", root, name);
    if (needed < 0 || static_cast<size_t>(needed) >= pathSize) return 0;
    if (Readable(path)) return 1;
  }
  return 0;
}
