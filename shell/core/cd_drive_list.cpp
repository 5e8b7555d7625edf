// The drive scan and its release (see cd_drive_list.h).
#include "core/cd_drive_list.h"

#include <cstring>

#include "windows.h"

namespace {
// The logical drive strings fit many times over: 26 drives take 105 bytes.
constexpr DWORD kDriveStringsSize = 256;
}  // namespace

void ScanCdDrives(CdDriveList* list) {
  if (list == nullptr) return;
  list->current = nullptr;
  list->UseSystemPrompt = 0;
  list->count = 0;
  for (char*& slot : list->drives) slot = nullptr;

  // A buffer the call did not fill stays zero, so the walk below finds no
  // drive instead of reading stale bytes.
  char strings[kDriveStringsSize];
  std::memset(strings, 0, sizeof strings);
  DWORD length = GetLogicalDriveStringsA(sizeof strings - 1, strings);
  if (length == 0 || length >= sizeof strings) std::memset(strings, 0, sizeof strings);

  const char* root = strings;
  const char* end = strings + sizeof strings - 1;  // the last byte stays 0
  while (root < end && *root != '\0' && list->count < kMaxCdDrives) {
    size_t size = std::strlen(root) + 1;
    if (GetDriveTypeA(root) == DRIVE_CDROM) {
      char* copy = static_cast<char*>(GlobalAlloc(GPTR, size));
      if (copy != nullptr) {
        std::memcpy(copy, root, size);
        list->drives[list->count++] = copy;
      }
    }
    root += size;
  }
  list->current = list->drives[0];
}

void ReleaseCdDrives(CdDriveList* list) {
  if (list == nullptr) return;
  const int32_t count = list->count < kMaxCdDrives ? list->count : kMaxCdDrives;
  for (int32_t i = 0; i < count; ++i) {
    if (list->drives[i] != nullptr) GlobalFree(list->drives[i]);
    list->drives[i] = nullptr;
  }
  list->count = 0;
  list->current = nullptr;
}
