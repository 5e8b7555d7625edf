// The bitmap index: lookups by id and size, its limits, and the locator.
#include "bitmap_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Checks the table that maps an id to the bytes of a record, and the step that turns a bitmap's
// name into a path. Images enter through AddRecordImage and are copied out by Lookup, which wants
// both the id and the exact size. Locate passes names to a callback together with a context
// pointer; here SpyLocate is that callback and a LocatorSpy its context.
std::unique_ptr<BitmapIndex> NewIndex() { return std::make_unique<BitmapIndex>(); }

// The first entry with the id is the only one compared. Id 7 was added twice with 100 bytes, so
// asking for 100 gives the 0xA1 bytes, and asking for 336 fails without trying another entry.
TEST(BitmapIndexTest, LookupCopiesTheFirstEntryOfMatchingSize) {
  auto index = NewIndex();
  uint8_t a[100], b[100], c[336], out[100];
  std::memset(a, 0xA1, sizeof(a));
  std::memset(b, 0xB2, sizeof(b));
  std::memset(c, 0xC3, sizeof(c));
  ASSERT_EQ(index->AddRecordImage(7, a, sizeof(a)), 1);
  ASSERT_EQ(index->AddRecordImage(7, b, sizeof(b)), 1);  // never reached: the first id wins
  ASSERT_EQ(index->AddRecordImage(9, c, sizeof(c)), 1);

  struct Case {
    uint32_t id;
    uint32_t size;
    int found;
    uint8_t fill;
  } cases[] = {
      {7, 100, 1, 0xA1},
      {9, 100, 0, 0},  // size mismatch fails, even though a later entry could not match either
      {8, 100, 0, 0},  // missing id
      {7, 336, 0, 0},  // the first entry with the id decides
  };
  for (const Case& k : cases) {
    std::memset(out, 0, sizeof(out));
    uint8_t big[336] = {};
    // The target is as large as the size asked for, so a wrongly successful 336-byte copy could
    // not run over the smaller buffer.
    void* target = k.size == 100 ? static_cast<void*>(out) : static_cast<void*>(big);
    EXPECT_EQ(index->Lookup(k.id, k.size, target), k.found) << k.id << "/" << k.size;
    EXPECT_EQ(out[0], k.found ? k.fill : 0) << "a failed lookup leaves the record alone";
  }
}

TEST(BitmapIndexTest, AnEmptyIndexFailsEveryLookup) {
  auto index = NewIndex();
  uint8_t out[100] = {};
  EXPECT_FALSE(index->IsLoaded());
  // Id 0 is tried as well, so that an unused slot holding zeros is not taken for an entry.
  EXPECT_EQ(index->Lookup(0, 100, out), 0);
  EXPECT_EQ(index->Lookup(1, 100, out), 0);
  uint8_t image[100] = {1};
  index->AddRecordImage(1, image, sizeof(image));
  index->Clear();
  EXPECT_EQ(index->Lookup(1, 100, out), 0);
  EXPECT_EQ(ShellBitmapIndex().IsLoaded(), false) << "the shell never fills its index";
}

TEST(BitmapIndexTest, FullTableAndFullDataBlockAreRefused) {
  auto index = NewIndex();
  uint8_t image[496] = {};
  EXPECT_EQ(index->AddRecordImage(1, nullptr, 10), 0);
  EXPECT_EQ(index->AddRecordImage(1, image, 0), 0);
  // Four bytes per entry keep the data block from filling up first, so the refusal that follows
  // comes from the number of entries.
  for (uint32_t i = 0; i < BitmapIndex::kMaxEntries; ++i) ASSERT_EQ(index->AddRecordImage(i, image, 4), 1);
  EXPECT_EQ(index->AddRecordImage(999, image, 4), 0);

  auto small = NewIndex();
  std::unique_ptr<uint8_t[]> huge(new uint8_t[BitmapIndex::kDataSize + 1]());
  EXPECT_EQ(small->AddRecordImage(1, huge.get(), BitmapIndex::kDataSize + 1), 0);
  // A block of exactly the full size is accepted, after which even a single byte more is refused.
  EXPECT_EQ(small->AddRecordImage(1, huge.get(), BitmapIndex::kDataSize), 1);
  EXPECT_EQ(small->AddRecordImage(2, huge.get(), 1), 0);
}

struct LocatorSpy {
  std::string seen;
  const char* answer = nullptr;
};

// Notes the name before deciding, so a refused request can be checked too. Without an answer it
// returns 0 and leaves the path alone.
int SpyLocate(void* context, char* name, char* path, size_t pathSize) {
  LocatorSpy* spy = static_cast<LocatorSpy*>(context);
  spy->seen = name;
  if (spy->answer == nullptr) return 0;
  std::snprintf(path, pathSize, "%s", spy->answer);
  return 1;
}

TEST(BitmapIndexTest, LocateGoesThroughTheLocator) {
  auto index = NewIndex();
  EXPECT_STREQ(index->Locate("..\\data\\a.bmp"), "..\\data\\a.bmp") << "no locator: the name itself";
  // An empty name has no path, even when no locator is set.
  EXPECT_EQ(index->Locate(""), nullptr);

  LocatorSpy spy;
  index->SetLocator(&SpyLocate, &spy);
  // Once a locator is set its refusal is final, and the name itself is no longer used instead.
  EXPECT_EQ(index->Locate("..\\data\\b.bmp"), nullptr);
  EXPECT_EQ(spy.seen, "..\\data\\b.bmp");
  spy.answer = "E:\\velmor98\\data\\..\\data\\b.bmp";
  EXPECT_STREQ(index->Locate("..\\data\\b.bmp"), spy.answer);

  // An unterminated 64-byte name is cut at 63 characters, never read past.
  char name[64];
  std::memset(name, 'x', sizeof(name));
  index->Locate(name);
  EXPECT_EQ(spy.seen.size(), 63u);
}

}  // namespace
