// The mmio RIFF reader. Files are outside input: every chunk header is
// checked against the end of its file or parent before it is believed, so a
// truncated or malformed file gives an error result, never a read outside it.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "common/faults.h"
#include "mmsystem.h"
#include "velmor_files.h"
#include "windows.h"

namespace velmor::mm {
namespace {

// Positions are 32-bit LONGs in this API.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

struct MmioFile {
  FILE* file = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;  // may lie past the end after a seek
};

struct Files {
  std::mutex lock;
  std::unordered_set<MmioFile*> open;
};

Files& TheFiles() {
  static Files* files = new Files;
  return *files;
}

// Only handles this platform gave out are used.
MmioFile* Lookup(HMMIO handle) {
  auto* file = reinterpret_cast<MmioFile*>(handle);
  Files& files = TheFiles();
  std::lock_guard<std::mutex> hold(files.lock);
  return files.open.count(file) != 0 ? file : nullptr;
}

// Reads exactly `count` bytes at the current position, or nothing.
bool ReadExact(MmioFile& f, void* out, uint64_t count) {
  if (f.position > f.size || count > f.size - f.position) return false;
  if (std::fseek(f.file, static_cast<long>(f.position), SEEK_SET) != 0) return false;
  if (std::fread(out, 1, count, f.file) != count) return false;
  f.position += count;
  return true;
}

uint32_t LittleEndian(const unsigned char* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool IsForm(FOURCC id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }

}  // namespace
}  // namespace velmor::mm

using namespace velmor::mm;

VELMOR_API HMMIO WINAPI mmioOpenA(LPSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen) {
  auto fail = [&](UINT error) -> HMMIO {
    if (pmmioinfo != nullptr) pmmioinfo->wErrorRet = error;
    return nullptr;
  };
  int64_t forced = 0;
  if (velmor::ShouldFail("mmioOpenA", &forced)) return fail(forced != 0 ? static_cast<UINT>(forced) : MMIOERR_CANNOTOPEN);
  // This reader reads: writing, creating, parsing and deleting are refused.
  const DWORD allowed = MMIO_READ | MMIO_ALLOCBUF;
  if ((fdwOpen & ~allowed) != 0) return fail(MMIOERR_CANNOTOPEN);
  if (pmmioinfo != nullptr) {
    // Memory files and custom I/O procedures are not offered.
    if (pmmioinfo->pIOProc != nullptr || (pmmioinfo->fccIOProc != 0 && pmmioinfo->fccIOProc != mmioFOURCC('D', 'O', 'S', ' ')))
      return fail(MMIOERR_CANNOTOPEN);
  }
  if (pszFileName == nullptr) return fail(MMIOERR_FILENOTFOUND);
  FILE* file = PlatformOpenFile(pszFileName, "rb");
  if (file == nullptr) return fail(errno == ENOENT || errno == ENOTDIR ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
    std::fclose(file);
    return fail(MMIOERR_CANNOTOPEN);
  }
  auto* opened = new (std::nothrow) MmioFile;
  if (opened == nullptr) {
    std::fclose(file);
    return fail(MMIOERR_OUTOFMEMORY);
  }
  opened->file = file;
  opened->size = static_cast<uint64_t>(info.st_size);
  // MMIO_ALLOCBUF: the C library's stream buffer serves as the I/O buffer.
  if ((fdwOpen & MMIO_ALLOCBUF) != 0) {
    LONG size = pmmioinfo != nullptr && pmmioinfo->cchBuffer > 0 ? pmmioinfo->cchBuffer : MMIO_DEFAULTBUFFER;
    std::setvbuf(file, nullptr, _IOFBF, static_cast<size_t>(size));
  }
  {
    Files& files = TheFiles();
    std::lock_guard<std::mutex> hold(files.lock);
    files.open.insert(opened);
  }
  HMMIO handle = reinterpret_cast<HMMIO>(opened);
  if (pmmioinfo != nullptr) {
    pmmioinfo->wErrorRet = 0;
    pmmioinfo->dwFlags = fdwOpen;
    pmmioinfo->hmmio = handle;
  }
  return handle;
}

VELMOR_API MMRESULT WINAPI mmioClose(HMMIO hmmio, UINT) {
  MmioFile* file = Lookup(hmmio);
  if (file == nullptr) return MMSYSERR_INVALHANDLE;
  {
    Files& files = TheFiles();
    std::lock_guard<std::mutex> hold(files.lock);
    files.open.erase(file);
  }
  std::fclose(file->file);
  delete file;
  return MMSYSERR_NOERROR;
}

VELMOR_API LONG WINAPI mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
  MmioFile* file = Lookup(hmmio);
  if (file == nullptr || cch < 0 || (pch == nullptr && cch > 0)) return -1;
  if (file->position >= file->size || cch == 0) return 0;
  uint64_t count = file->size - file->position;
  if (count > static_cast<uint64_t>(cch)) count = static_cast<uint64_t>(cch);
  if (std::fseek(file->file, static_cast<long>(file->position), SEEK_SET) != 0) return -1;
  size_t got = std::fread(pch, 1, count, file->file);
  if (got == 0 && count > 0) return -1;
  file->position += got;
  return static_cast<LONG>(got);
}

VELMOR_API LONG WINAPI mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
  MmioFile* file = Lookup(hmmio);
  if (file == nullptr) return -1;
  int64_t base = 0;
  switch (iOrigin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(file->position); break;
    case SEEK_END: base = static_cast<int64_t>(file->size); break;
    default: return -1;
  }
  int64_t target = base + lOffset;
  if (target < 0 || target > static_cast<int64_t>(kMaxFileSize)) return -1;
  file->position = static_cast<uint64_t>(target);
  return static_cast<LONG>(target);
}

VELMOR_API MMRESULT WINAPI mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, const MMCKINFO* pmmckiParent,
                                       UINT fuDescend) {
  MmioFile* file = Lookup(hmmio);
  if (file == nullptr) return MMSYSERR_INVALHANDLE;
  if (pmmcki == nullptr) return MMSYSERR_INVALPARAM;
  // The search ends at the end of the parent's data, and never past the file.
  uint64_t end = file->size;
  if (pmmckiParent != nullptr) {
    uint64_t parentEnd = uint64_t(pmmckiParent->dwDataOffset) + pmmckiParent->cksize;
    if (parentEnd < end) end = parentEnd;
  }
  const bool find = (fuDescend & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
  const FOURCC wantedId = (fuDescend & MMIO_FINDRIFF) != 0   ? FOURCC_RIFF
                          : (fuDescend & MMIO_FINDLIST) != 0 ? FOURCC_LIST
                                                             : pmmcki->ckid;
  const bool wantType = (fuDescend & (MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
  const FOURCC wantedType = pmmcki->fccType;

  uint64_t at = file->position;
  for (;;) {
    unsigned char header[8];
    if (at > end || end - at < 8) return MMIOERR_CHUNKNOTFOUND;  // no room for a header
    file->position = at;
    if (!ReadExact(*file, header, 8)) return MMIOERR_CHUNKNOTFOUND;
    FOURCC id = LittleEndian(header);
    uint32_t size = LittleEndian(header + 4);
    uint64_t dataOffset = at + 8;
    // A chunk that claims more than its file or parent holds is malformed.
    if (size > end - dataOffset) {
      file->position = at;
      return MMIOERR_CHUNKNOTFOUND;
    }
    FOURCC type = 0;
    if (IsForm(id)) {
      unsigned char form[4];
      if (size < 4 || !ReadExact(*file, form, 4)) {  // a form without its type
        file->position = at;
        return MMIOERR_CHUNKNOTFOUND;
      }
      type = LittleEndian(form);
    }
    bool match = !find || (id == wantedId && (!wantType || type == wantedType));
    if (match) {
      pmmcki->ckid = id;
      pmmcki->cksize = size;
      if (IsForm(id)) pmmcki->fccType = type;
      pmmcki->dwDataOffset = static_cast<DWORD>(dataOffset);
      pmmcki->dwFlags = 0;
      file->position = dataOffset + (IsForm(id) ? 4 : 0);
      return MMSYSERR_NOERROR;
    }
    // Chunks are padded to an even size.
    at = dataOffset + size + (size & 1u);
  }
}

VELMOR_API MMRESULT WINAPI mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT) {
  MmioFile* file = Lookup(hmmio);
  if (file == nullptr) return MMSYSERR_INVALHANDLE;
  if (pmmcki == nullptr) return MMSYSERR_INVALPARAM;
  uint64_t next = uint64_t(pmmcki->dwDataOffset) + pmmcki->cksize + (pmmcki->cksize & 1u);
  if (next > kMaxFileSize) return MMIOERR_CANNOTSEEK;
  // The pad byte of the last chunk may be missing from the file: then the
  // position is the end of the file.
  if (next > file->size && uint64_t(pmmcki->dwDataOffset) + pmmcki->cksize <= file->size) next = file->size;
  file->position = next;
  return MMSYSERR_NOERROR;
}

VELMOR_API FOURCC WINAPI mmioStringToFOURCCA(LPCSTR sz, UINT uFlags) {
  char code[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; sz != nullptr && i < 4 && sz[i] != '\0'; ++i) {
    char c = sz[i];
    if ((uFlags & MMIO_TOUPPER) != 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    code[i] = c;
  }
  return mmioFOURCC(code[0], code[1], code[2], code[3]);
}
