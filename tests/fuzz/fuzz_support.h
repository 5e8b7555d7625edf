// What the fuzz targets share: the entry points libFuzzer calls, a check that
// stops the run with a message, a reader that takes typed values off the
// input, and a scratch file for the targets whose code reads files.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

// A broken property is a finding: it stops the run like a crash, so that
// libFuzzer keeps the input and the replay test fails on it.
#define FUZZ_CHECK(condition)                                                                       \
  do {                                                                                              \
    if (!(condition)) {                                                                             \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition);     \
      std::abort();                                                                                 \
    }                                                                                               \
  } while (0)

namespace fuzz {

// Takes little-endian values off the front of the input; past its end every
// value is zero, so that any input is a complete script.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : itsData(data), itsSize(size) {}
  uint8_t U8() { return itsPos < itsSize ? itsData[itsPos++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // Any 32-bit pattern, NaN and infinity included.
  float Float() {
    uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A value in [lo, hi] from one byte or more as the range needs.
  int32_t Range(int32_t lo, int32_t hi) {
    const uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
    const uint32_t raw = span <= 256 ? U8() : span <= 65536 ? U16() : U32();
    return lo + static_cast<int32_t>(span == 0 ? raw : raw % span);
  }
  // Up to `count` bytes, fewer at the end of the input.
  size_t Bytes(void* out, size_t count) {
    const size_t n = count < Remaining() ? count : Remaining();
    if (n > 0) std::memcpy(out, itsData + itsPos, n);
    itsPos += n;
    return n;
  }
  const uint8_t* Here() const { return itsData + itsPos; }
  size_t Remaining() const { return itsSize - itsPos; }
  bool Empty() const { return itsPos >= itsSize; }

 private:
  const uint8_t* itsData;
  size_t itsSize;
  size_t itsPos = 0;
};

// One file in a folder of its own for the whole run, rewritten with every
// input; the folder is removed when the process ends. It is kept in memory
// (/dev/shm) where the machine has it: a disk's writes would cost more than
// the code under test.
class ScratchFile {
 public:
  explicit ScratchFile(const char* name) {
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/velmor-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) itsFolder = pattern;
    itsPath = itsFolder + "/" + name;
  }
  ~ScratchFile() {
    unlink(itsPath.c_str());
    rmdir(itsFolder.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const char* Write(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(itsPath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
    return itsPath.c_str();
  }
  const std::string& folder() const { return itsFolder; }
  const std::string& path() const { return itsPath; }

 private:
  std::string itsFolder;
  std::string itsPath;
};

}  // namespace fuzz
