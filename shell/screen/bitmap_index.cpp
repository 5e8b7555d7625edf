// The bitmap index: picture records kept in one block, looked up by id and
// size, and the data file locator the bitmaps are found through.
#include "bitmap_index.h"

#include <cstring>

BitmapIndex::BitmapIndex() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Comparing with the space left cannot overflow, since used never exceeds kDataSize: with 131000
// bytes used, 72 remain and a 100-byte image is refused. A repeated id is stored but stays hidden
// behind the first.
int BitmapIndex::AddRecordImage(uint32_t id, const void* image, uint32_t size) {
  if (image == nullptr || size == 0) return 0;
  if (count >= kMaxEntries || size > kDataSize - used) return 0;
  std::memcpy(data + used, image, size);
  entries[count] = Entry{id, used, size};
  used += size;
  ++count;
  loaded = 1;
  return 1;
}

// The locator is kept, and a later AddRecordImage makes the index loaded again.
void BitmapIndex::Clear() {
  count = 0;
  used = 0;
  loaded = 0;
}

int BitmapIndex::Lookup(uint32_t id, uint32_t expectedSize, void* out) const {
  if (!loaded || out == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].id != id) continue;
    if (entries[i].size != expectedSize) return 0;
    std::memcpy(out, data + entries[i].offset, expectedSize);
    return 1;
  }
  return 0;
}

void BitmapIndex::SetLocator(LocateFn fn, void* context) {
  locate = fn;
  locateContext = context;
}

// Names are cut to 63 characters. The local copy is taken before the buffer is cleared, so
// fileName may be an earlier result of this call.
const char* BitmapIndex::Locate(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return nullptr;
  char name[64];
  std::strncpy(name, fileName, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
  if (locate == nullptr) {
    std::memcpy(fileNameBuffer, name, sizeof(name));
    return fileNameBuffer;
  }
  fileNameBuffer[0] = '\0';
  if (!locate(locateContext, name, fileNameBuffer, kLocatedPathSize)) return nullptr;
  fileNameBuffer[kLocatedPathSize - 1] = '\0';
  return fileNameBuffer;
}

// Built on the first call and shared by all callers, including the buffer that Locate returns.
BitmapIndex& ShellBitmapIndex() {
  static BitmapIndex index;
  return index;
}
