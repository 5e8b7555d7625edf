// The parameter block: a reset that zeroes it all and nothing beyond, and the
// entry records at their contract offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/parameter_structures.h"

namespace {

TEST(ParameterStructures, ResetZeroesEveryByteAndNothingBeyond) {
  // Guard bytes on both sides catch a reset that is off by any amount.
  constexpr size_t kGuard = 64;
  auto storage = std::make_unique<unsigned char[]>(sizeof(ParameterStructures) + 2 * kGuard);
  std::memset(storage.get(), 0xA5, sizeof(ParameterStructures) + 2 * kGuard);
  auto* block = reinterpret_cast<ParameterStructures*>(storage.get() + kGuard);
  ResetParameterStructures(block);
  for (size_t i = 0; i < sizeof(ParameterStructures); ++i) ASSERT_EQ(storage[kGuard + i], 0) << i;
  for (size_t i = 0; i < kGuard; ++i) {
    ASSERT_EQ(storage[i], 0xA5) << i;
    ASSERT_EQ(storage[kGuard + sizeof(ParameterStructures) + i], 0xA5) << i;
  }
  ResetParameterStructures(nullptr);  // harmless
}

TEST(ParameterStructures, EntryRecordsLieAtTheirContractOffsets) {
  // Modules see the block as bytes: a field written through the record is
  // read back at its contract offset.
  auto block = std::make_unique<ParameterStructures>();
  ResetParameterStructures(block.get());
  block->mainMenuEntry.FirstEntry = 1;
  block->optionsEntry.type = 9;
  block->savedRequest.requestMode = 2;
  std::strcpy(block->mediaEntry.request.requestPaths[1], "..\\data\\movies\\intro.mpg");
  block->managerEntry.type = 4;
  block->inAction = 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.get());
  auto word = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  EXPECT_EQ(word(4), 1);
  EXPECT_EQ(word(8), 9);
  EXPECT_EQ(word(6300 + 1280), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 7588 + 128), "..\\data\\movies\\intro.mpg");
  EXPECT_EQ(word(8876), 4);
  EXPECT_EQ(word(8932), 1);
}

}  // namespace
