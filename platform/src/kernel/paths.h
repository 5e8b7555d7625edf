// The drive map and the translation of the system's Win32 paths to host paths.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace velmor::kernel {

struct Drive {
  char letter;       // 'C', 'D', ...
  std::string root;  // host folder, absolute, without a trailing '/'
  UINT type;         // DRIVE_FIXED or DRIVE_CDROM
};

// The current drive map, in drive-letter order (built from the settings on
// first use).
std::vector<Drive> Drives();

// The host path for a Win32 path: backslashes become '/', a drive root its
// host folder, trailing dots and spaces of each component are trimmed and
// then "." and ".." resolved lexically (never above the drive's root), a
// rooted path without a letter is on the current drive (the one holding the
// current directory, else C), a relative path is taken against the current
// directory, and each component is matched case-insensitively against what
// exists. Host absolute paths ('/...') pass through the same matching.
// Returns false for an unknown drive, an empty name or an unsupported form
// (UNC, device names).
bool TranslatePath(const char* name, std::string* hostPath);

// The entry of `folder` whose name equals `name` ignoring ASCII case; an exact
// match wins. Empty when there is none.
std::string MatchInFolder(const std::string& folder, const std::string& name);

}  // namespace velmor::kernel
