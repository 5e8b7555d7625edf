// Record images for the module's bitmap index (see art_catalog.h). The images
// have the contract's 32-bit layout on every build: the framework reads them
// by byte offset.
#include "art_catalog.h"

#include <cstring>

#include "bitmap_index.h"
#include "core/data_locator.h"
#include "window_object.h"

namespace {

// Builds fixed-size record images in zeroed stack buffers and passes them to the shell's bitmap
// index. BeginArtCatalog has to run first, since it clears the index, sets the file lookup and
// restarts the id counter the three Catalog functions share. Each of those takes the next id,
// writes the header and its own fields at fixed byte offsets, and ends in Add, which turns a
// refused record into 0.
uint32_t g_nextId = 0;

void PutWord(uint8_t* image, size_t offset, int32_t value) { std::memcpy(image + offset, &value, sizeof value); }

// The terminator must fit in the 64 bytes too: 63 characters pass, 64 are refused with nothing
// written.
bool PutName(uint8_t* image, size_t offset, const char* name) {
  size_t n = std::strlen(name);
  if (n >= 64) return false;
  std::memcpy(image + offset, name, n + 1);
  return true;
}

void PutHeader(uint8_t* image, uint32_t id, uint32_t kind, int x, int y) {
  PutWord(image, 0, static_cast<int32_t>(id));
  PutWord(image, 4, static_cast<int32_t>(kind));
  PutWord(image, 8, x);
  PutWord(image, 12, y);
}

// Ids are incremented before use and so start at 1, which leaves 0 free to mean failure.
uint32_t Add(const uint8_t* image, uint32_t size, uint32_t id) {
  return ShellBitmapIndex().AddRecordImage(id, image, size) ? id : 0;
}

}  // namespace

// Ids restart at 1, so one kept from an earlier catalogue may now name a different picture.
void BeginArtCatalog(ModuleContext* context) {
  BitmapIndex& index = ShellBitmapIndex();
  index.Clear();
  index.SetLocator(&LocateGameFile, context);
  g_nextId = 0;
}

uint32_t CatalogPicture(const char* file, int x, int y) {
  uint8_t image[kBitmapRecordImageSize] = {};
  // The id is used up even if the name is then refused.
  uint32_t id = ++g_nextId;
  PutHeader(image, id, kPlainRecord, x, y);
  if (!PutName(image, 28, file)) return 0;
  return Add(image, sizeof image, id);
}

uint32_t CatalogButton(const ButtonArt& art, int x, int y) {
  uint8_t image[kFourStateSetImageSize] = {};
  uint32_t id = ++g_nextId;
  PutHeader(image, id, kFourStateSetKind, x, y);
  PutWord(image, 16, art.width);
  PutWord(image, 20, art.height);
  // Names lie 64 bytes apart, at 72, 136, 200 and 264; a null state leaves its slot zeroed.
  for (int s = 0; s < 4; ++s)
    if (art.states[s] != nullptr && !PutName(image, 72 + 64 * static_cast<size_t>(s), art.states[s])) return 0;
  return Add(image, sizeof image, id);
}

uint32_t CatalogAnimation(const char* frame0, int frames, uint32_t periodMs, int x, int y, bool drawAtOrigin) {
  uint8_t image[kAnimatedSetImageSize] = {};
  uint32_t id = ++g_nextId;
  PutHeader(image, id, kAnimatedSetKind, x, y);
  if (!PutName(image, 396, frame0)) return 0;
  PutWord(image, 468, frames);
  PutWord(image, 484, static_cast<int32_t>(periodMs));
  PutWord(image, 488, drawAtOrigin ? 1 : 0);
  return Add(image, sizeof image, id);
}
