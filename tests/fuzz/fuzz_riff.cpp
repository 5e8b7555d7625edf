// The mmio RIFF reader on whole WAV files: the music stream's own sequence
// (find the WAVE form, its first subchunk as the format, the data chunk,
// reading the samples to the end and starting over at the loop offset), then
// a walk of every chunk and form the file holds. Whatever the file says, a
// chunk the reader descends into lies inside its parent and its file, and
// every byte read is the file's own byte at that place.
#include <vector>

#include "fuzz_support.h"
#include "mmsystem.h"
#include "windows.h"

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr int kMaxDepth = 6;
// The music stream reads in blocks of half its sound buffer; the fuzzer's
// files are small, so a small block reaches the end and the start-over path.
constexpr LONG kBlock = 64;

struct File {
  HMMIO handle;
  const uint8_t* data;
  size_t size;
};

LONG Tell(const File& f) { return mmioSeek(f.handle, 0, SEEK_CUR); }

// A chunk found inside `parent` (or the file) lies inside it.
void CheckInside(const File& f, const MMCKINFO& chunk, const MMCKINFO* parent) {
  const uint64_t end = uint64_t(chunk.dwDataOffset) + chunk.cksize;
  FUZZ_CHECK(chunk.dwDataOffset >= 8);
  FUZZ_CHECK(end <= f.size);
  if (parent != nullptr) {
    FUZZ_CHECK(chunk.dwDataOffset >= parent->dwDataOffset);
    FUZZ_CHECK(end <= uint64_t(parent->dwDataOffset) + parent->cksize);
  }
  FUZZ_CHECK(std::memcmp(&chunk.ckid, f.data + chunk.dwDataOffset - 8, 4) == 0);
}

// Reads up to `count` bytes at the current position and checks that they
// are the file's bytes there; the number read.
LONG ReadChecked(const File& f, LONG count) {
  std::vector<char> buffer(static_cast<size_t>(count) + 1, '\x5a');
  const LONG at = Tell(f);
  const LONG got = mmioRead(f.handle, buffer.data(), count);
  FUZZ_CHECK(got >= -1 && got <= count);
  FUZZ_CHECK(buffer[static_cast<size_t>(count)] == '\x5a');  // nothing beyond what was asked
  if (got > 0) {
    FUZZ_CHECK(at >= 0 && uint64_t(at) + uint64_t(got) <= f.size);
    FUZZ_CHECK(std::memcmp(buffer.data(), f.data + at, static_cast<size_t>(got)) == 0);
    FUZZ_CHECK(Tell(f) == at + got);
  }
  return got;
}

// What the music stream does with the file.
void PlayLikeTheMusicStream(const File& f) {
  MMCKINFO riff{};
  riff.fccType = kWave;
  if (mmioDescend(f.handle, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return;
  CheckInside(f, riff, nullptr);
  FUZZ_CHECK(riff.ckid == FOURCC_RIFF && riff.fccType == kWave);
  MMCKINFO format{};
  if (mmioDescend(f.handle, &format, &riff, 0) != MMSYSERR_NOERROR) return;
  CheckInside(f, format, &riff);
  // The format is read through its extra size field, past a 16-byte chunk.
  ReadChecked(f, 18);
  mmioAscend(f.handle, &format, 0);
  MMCKINFO data{};
  data.ckid = kData;
  if (mmioDescend(f.handle, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return;
  CheckInside(f, data, &riff);
  FUZZ_CHECK(data.ckid == kData);
  const LONG loop = Tell(f);
  FUZZ_CHECK(loop == static_cast<LONG>(data.dwDataOffset));
  // To the end of the file, whatever follows the data chunk, then over again.
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t total = 0;
    for (LONG got; (got = ReadChecked(f, kBlock)) > 0;) total += static_cast<uint64_t>(got);
    FUZZ_CHECK(total == f.size - static_cast<uint64_t>(loop));
    FUZZ_CHECK(mmioSeek(f.handle, loop, SEEK_SET) == loop);
  }
}

// Every chunk of the file, forms descended into, each read whole.
void Walk(const File& f, const MMCKINFO* parent, int depth) {
  for (int i = 0; i < 64; ++i) {
    MMCKINFO chunk{};
    if (mmioDescend(f.handle, &chunk, parent, 0) != MMSYSERR_NOERROR) return;
    CheckInside(f, chunk, parent);
    const bool form = chunk.ckid == FOURCC_RIFF || chunk.ckid == FOURCC_LIST;
    if (form && depth < kMaxDepth) {
      FUZZ_CHECK(chunk.cksize >= 4);
      Walk(f, &chunk, depth + 1);
    } else {
      // A chunk inside the file is read whole.
      FUZZ_CHECK(ReadChecked(f, static_cast<LONG>(chunk.cksize)) == static_cast<LONG>(chunk.cksize));
    }
    FUZZ_CHECK(mmioAscend(f.handle, &chunk, 0) == MMSYSERR_NOERROR);
    const LONG next = Tell(f);
    FUZZ_CHECK(next >= static_cast<LONG>(chunk.dwDataOffset + chunk.cksize));
  }
}

// A search for a form or chunk that is not there ends without a match.
void Search(const File& f, UINT how, FOURCC id, FOURCC type) {
  mmioSeek(f.handle, 0, SEEK_SET);
  MMCKINFO chunk{};
  chunk.ckid = id;
  chunk.fccType = type;
  if (mmioDescend(f.handle, &chunk, nullptr, how) != MMSYSERR_NOERROR) return;
  CheckInside(f, chunk, nullptr);
  if (how == MMIO_FINDCHUNK) FUZZ_CHECK(chunk.ckid == id);
  if (how != MMIO_FINDCHUNK) FUZZ_CHECK(chunk.fccType == type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile scratch("music.wav");
  const char* path = scratch.Write(data, size);
  MMIOINFO info{};
  HMMIO handle = mmioOpenA(const_cast<LPSTR>(path), &info, MMIO_READ | MMIO_ALLOCBUF);
  FUZZ_CHECK(handle != nullptr);
  const File file{handle, data, size};
  PlayLikeTheMusicStream(file);
  mmioSeek(handle, 0, SEEK_SET);
  Walk(file, nullptr, 0);
  Search(file, MMIO_FINDLIST, FOURCC_LIST, mmioFOURCC('I', 'N', 'F', 'O'));
  Search(file, MMIO_FINDCHUNK, kData, 0);
  FUZZ_CHECK(mmioClose(handle, 0) == MMSYSERR_NOERROR);
  return 0;
}
