// The mmio RIFF reader: wave files read the documented way, missing and
// malformed chunks, failures to open, and Win32 names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "temp_folder.h"
#include "velmor_testing/drives.h"
#include "windows.h"

namespace {

using velmor::test::TempFolder;

// The lowest byte goes first, as RIFF stores its sizes: 1000, which is 0x3E8, becomes E8 03 00 00.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// The size field counts the body alone, while an odd body is followed by a zero byte that keeps
// the next chunk on an even offset. "abcde" therefore takes 4 + 4 + 5 + 1 = 14 bytes and records a
// size of 5.
std::string Chunk(const char* id, const std::string& body) {
  std::string c = std::string(id, 4) + U32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() & 1) c += '\0';
  return c;
}
// The form type belongs to the body, so the RIFF size is 4 plus the length of the chunks.
std::string Riff(const char* form, const std::string& chunks) { return Chunk("RIFF", std::string(form, 4) + chunks); }

// The length has to be given: without it the string would end at the first zero byte.
const std::string kFormat = std::string("\x01\x00\x01\x00\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00", 16);
const std::string kSamples = "abcde";  // odd: padded in the file
// Offsets the tests depend on: the RIFF header and form type fill bytes 0 to 11, LIST starts at
// 12, fmt at 28, data at 52 and junk at 66, and the file ends at 76.
const std::string kWave = Riff("WAVE", Chunk("LIST", "INFOxxxx") + Chunk("fmt ", kFormat) + Chunk("data", kSamples) +
                                           Chunk("junk", "zz"));

class Mmio : public ::testing::Test {
 protected:
  // The path is kept in a member because mmioOpenA takes a writable name. The caller closes the
  // handle.
  HMMIO Open(const std::string& bytes, const char* name = "f.wav") {
    path = folder.Write(name, bytes);
    return mmioOpenA(path.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
  }
  TempFolder folder;
  std::string path;
};

TEST_F(Mmio, ReadsAWaveFileTheDocumentedWay) {
  HMMIO h = Open(kWave);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  // MMIO_FINDRIFF searches by form type, so fccType is an input here; the other fields checked
  // below are filled in by the call.
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.cksize, kWave.size() - 8);
  EXPECT_EQ(riff.dwDataOffset, 8u);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12);  // past the form type

  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  // The search steps over LIST at 12 and stops at fmt at 28. Passing riff as the parent keeps it
  // within that chunk.
  ASSERT_EQ(mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(fmt.cksize, 16u);
  PCMWAVEFORMAT format{};
  EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(&format), sizeof format), 16);
  EXPECT_EQ(format.wf.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.wf.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.wBitsPerSample, 8);
  ASSERT_EQ(mmioAscend(h, &fmt, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));

  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  char samples[16] = {};
  // The array is zeroed and longer than the data, so the 5 bytes read form a terminated string for
  // the comparison below.
  EXPECT_EQ(mmioRead(h, samples, static_cast<LONG>(data.cksize)), 5);
  EXPECT_EQ(std::string(samples), kSamples);
  ASSERT_EQ(mmioAscend(h, &data, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));  // over the pad byte

  MMCKINFO next{};
  // Without a find flag nothing is skipped. Getting junk shows that the ascent ended at 66 and not
  // at 65, where the samples stop.
  ASSERT_EQ(mmioDescend(h, &next, &riff, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));  // the chunk right here
  EXPECT_EQ(next.ckid, mmioFOURCC('j', 'u', 'n', 'k'));
  ASSERT_EQ(mmioAscend(h, &next, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(mmioDescend(h, &next, &riff, 0), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));  // end of the parent

  // Seeks and reads at the edges.
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END), static_cast<LONG>(kWave.size()));
  EXPECT_EQ(mmioRead(h, samples, 4), 0);
  // Minus one is the answer to a negative target, a negative count or an unknown origin. A
  // position past the end is accepted, and reading there gives 0 bytes, not an error.
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
  EXPECT_EQ(mmioSeek(h, 100, SEEK_END), static_cast<LONG>(kWave.size() + 100));
  EXPECT_EQ(mmioRead(h, samples, 4), 0);
  EXPECT_EQ(mmioRead(h, samples, -1), -1);
  EXPECT_EQ(mmioSeek(h, 0, 7), -1);
  EXPECT_EQ(mmioClose(h, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

TEST_F(Mmio, MissingChunksAndFormsAreNotFound) {
  HMMIO h = Open(kWave);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
  EXPECT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
  // Rewinding starts the second search at the RIFF header, wherever the failed one left the
  // position.
  mmioSeek(h, 0, SEEK_SET);
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  MMCKINFO list{};
  list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  // Like a RIFF search, a LIST search matches on fccType, here the INFO at the start of the list's
  // body.
  EXPECT_EQ(mmioDescend(h, &list, &riff, MMIO_FINDLIST), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  mmioAscend(h, &list, 0);
  MMCKINFO cue{};
  cue.ckid = mmioFOURCC('c', 'u', 'e', ' ');
  // Nothing matches among fmt, data and junk, so the search has to stop at the end of the parent.
  EXPECT_EQ(mmioDescend(h, &cue, &riff, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
  mmioClose(h, 0);
}

// Each malformed file stops the usual WAVE walk with an error at some step,
// and never reads outside the file (the suite also runs under the sanitizers).
TEST_F(Mmio, MalformedFilesGiveErrorsNotReads) {
  const std::string fmtChunk = Chunk("fmt ", kFormat);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Literals with zero bytes in them are given explicit lengths. For the data chunk past its
  // parent, the RIFF size is 4 + 24 = 28, so the parent ends at 36, right after fmt: the data
  // chunk is whole in the file and still must not be found.
  const Case cases[] = {
      {"zero-length file", ""},
      {"truncated RIFF header", std::string("RIFF\x10\x00", 6)},
      {"RIFF without its form type", std::string("RIFF\x00\x00\x00\x00", 8)},
      {"RIFF form type cut off", std::string("RIFF\x04\x00\x00\x00WA", 10)},
      {"RIFF size past the end of the file", "RIFF" + U32(1000) + "WAVE" + fmtChunk},
      {"RIFF size of 0xFFFFFFFF", "RIFF" + U32(0xFFFFFFFFu) + "WAVE" + fmtChunk},
      {"fmt chunk past the end of the file", Riff("WAVE", "") + "fmt " + U32(64) + kFormat},
      {"data chunk past the end of its parent", "RIFF" + U32(4 + 24) + "WAVE" + fmtChunk + Chunk("data", kSamples)},
      {"data chunk header truncated", Riff("WAVE", fmtChunk) + "da"},
      {"skipped chunk runs past the end", Riff("WAVE", "junk" + U32(0x7FFFFFF0u) + fmtChunk)},
      {"not a RIFF file", "just some text that is long enough"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HMMIO h = Open(c.bytes);
    ASSERT_NE(h, nullptr);  // opening is fine; the structure is what is wrong
    MMRESULT result = MMSYSERR_NOERROR;
    MMCKINFO riff{}, fmt{}, data{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    result = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF);
    if (result == MMSYSERR_NOERROR) {
      // An oversized RIFF may be refused or cut down, but one that is handed back must fit the
      // file. The sum is taken in 64 bits because 8 + 0xFFFFFFFF would wrap to 7 in 32.
      EXPECT_LE(uint64_t(riff.dwDataOffset) + riff.cksize, c.bytes.size());
      result = mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK);
    }
    // Each step runs only if the one before it succeeded, so result ends up holding the first
    // failure.
    if (result == MMSYSERR_NOERROR) {
      char format[16];
      EXPECT_EQ(mmioRead(h, format, 16), 16);
      mmioAscend(h, &fmt, 0);
      result = mmioDescend(h, &data, &riff, MMIO_FINDCHUNK);
    }
    EXPECT_EQ(result, static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));
    EXPECT_EQ(mmioClose(h, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  }
}

TEST_F(Mmio, OpenFailuresAreReported) {
  MMIOINFO info{};
  std::string missing = folder.path() + "/missing.wav";
  EXPECT_EQ(mmioOpenA(missing.data(), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_FILENOTFOUND));
  path = folder.Write("w.wav", kWave);
  // The file exists this time, so the refusal comes from the write mode.
  EXPECT_EQ(mmioOpenA(path.data(), &info, MMIO_WRITE), nullptr);
  EXPECT_EQ(info.wErrorRet, static_cast<UINT>(MMIOERR_CANNOTOPEN));
  std::string folderName = folder.path();
  EXPECT_EQ(mmioOpenA(folderName.data(), &info, MMIO_READ), nullptr);
  EXPECT_EQ(mmioOpenA(nullptr, &info, MMIO_READ), nullptr);
  // The address of info is a valid pointer but was never returned by mmioOpenA, so it must be
  // turned down as a handle.
  EXPECT_EQ(mmioClose(reinterpret_cast<HMMIO>(&info), 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
  EXPECT_EQ(mmioRead(reinterpret_cast<HMMIO>(&info), nullptr, 0), -1);
  MMCKINFO ck{};
  EXPECT_EQ(mmioDescend(nullptr, &ck, nullptr, 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

TEST_F(Mmio, OpensWin32NamesThroughTheDriveMap) {
  folder.Write("disc/VELMOR98/DATA/MUSIC/TZ98BUMP2.WAV", kWave);
  velmor::testing::SetDriveMap({folder.path() + "/disc"}, folder.path() + "/c");
  // The name differs from the file on disk in case, separators and a ".." step, and still has to
  // lead to TZ98BUMP2.WAV in the disc folder.
  char name[] = "D:\\velmor98\\data\\..\\data\\music\\tz98bump2.wav";
  HMMIO h = mmioOpenA(name, nullptr, MMIO_ALLOCBUF | MMIO_READ);
  // Reset before the assertion, which would leave the test on failure with the map still set. The
  // open handle goes on working without it.
  velmor::testing::ResetDriveMap();
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  EXPECT_EQ(mmioDescend(h, &riff, nullptr, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
  mmioClose(h, 0);
}

TEST(Fourcc, FromStrings) {
  EXPECT_EQ(mmioStringToFOURCCA("WAVE", 0), mmioFOURCC('W', 'A', 'V', 'E'));
  // A string shorter than four characters is filled up with spaces.
  EXPECT_EQ(mmioStringToFOURCCA("fmt", 0), mmioFOURCC('f', 'm', 't', ' '));
  EXPECT_EQ(mmioStringToFOURCCA("data", MMIO_TOUPPER), mmioFOURCC('D', 'A', 'T', 'A'));
  EXPECT_EQ(FOURCC_RIFF, 0x46464952u);
}

}  // namespace
