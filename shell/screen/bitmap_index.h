// The index of bitmap record images that the framework's pictures are looked
// up in by id, and the data-file locator the bitmap loads go through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/locate_hook.h"

class BitmapIndex {
 public:
  static constexpr uint32_t kMaxEntries = 256;
  static constexpr uint32_t kDataSize = 128 * 1024;
  static constexpr size_t kPathSize = 512;
  // The path buffer the bitmap loads give the locator.
  static constexpr size_t kLocatedPathSize = 256;

  BitmapIndex();

  // Adds one record image to the index and marks it loaded. 0 when the table
  // or the data block is full, or the image is empty.
  int AddRecordImage(uint32_t id, const void* image, uint32_t size);
  // Empties the index; nothing loads afterwards.
  void Clear();
  bool IsLoaded() const { return loaded != 0; }

  // The first entry with this id, when its image has exactly expectedSize
  // bytes, is copied to out. 0 for a missing id or a size mismatch.
  int Lookup(uint32_t id, uint32_t expectedSize, void* out) const;

  // The shell sets its data file locator here at start-up; without one a
  // name is used as it is.
  void SetLocator(LocateFn fn, void* context);
  // Resolves a record's file name into a path (kept in the index's own file
  // name buffer, valid until the next call). nullptr when not found.
  const char* Locate(const char* fileName);

 private:
  struct Entry {
    uint32_t id;
    uint32_t offset;
    uint32_t size;
  };
  uint32_t count;
  Entry entries[kMaxEntries];
  uint32_t used;
  uint8_t data[kDataSize];
  char fileNameBuffer[kPathSize];
  uint32_t loaded;
  LocateFn locate;
  void* locateContext;
};

// The shell's one bitmap index: empty unless someone fills it.
BitmapIndex& ShellBitmapIndex();

// Image sizes of the three record kinds, as stored in the index.
constexpr uint32_t kBitmapRecordImageSize = 100;
constexpr uint32_t kFourStateSetImageSize = 336;
constexpr uint32_t kAnimatedSetImageSize = 496;
