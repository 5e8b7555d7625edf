// MusicStream: opening the WAV file, the double-buffered refill on the timer
// thread, the pause between repetitions, and a Stop that never frees what a
// tick is still using.
#include "music_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <cstdio>

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFormatChunk = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kDataChunk = mmioFOURCC('d', 'a', 't', 'a');
// The format chunk is read as far as its extra size field.
constexpr LONG kFormatBytes = 18;
static_assert(sizeof(WAVEFORMATEX) == kFormatBytes);

}  // namespace

MusicStream::MusicStream()
    : itsNextHalf(kFirstHalf),
      itsBuffer(nullptr),
      itsFile(nullptr),
      itsStaging(nullptr),
      itsLoopOffset(0),
      itsLoopEnd(0),
      itsBusy(0),
      itsPausing(0),
      itsPauseLeft(0),
      itsPauseSeconds(0),
      itsSound(nullptr),
      itsLocate(nullptr),
      itsLocateContext(nullptr),
      itsFormat{},
      itsPath{} {
  itsTimer.BeginPeriod();
}

MusicStream::~MusicStream() {
  Stop();
  itsTimer.EndPeriod();
}

int MusicStream::SetSound(IDirectSound** sound) {
  itsSound = sound;
  return 1;
}

void MusicStream::SetLocator(LocateFn locate, void* context) {
  itsLocate = locate;
  itsLocateContext = context;
}

int MusicStream::Play(const char* name, int32_t pauseSeconds) {
  Stop();
  itsPauseSeconds = pauseSeconds;
  // The locator lower-cases the name in place: it works on a copy, and a
  // name that does not fit the copy cannot be a data path.
  char relative[MAX_PATH];
  if (name == nullptr || std::strlen(name) >= sizeof relative) return 0;
  std::strcpy(relative, name);
  if (itsLocate != nullptr) {
    if (!itsLocate(itsLocateContext, relative, itsPath, sizeof itsPath)) return 0;
  } else if (std::snprintf(itsPath, sizeof itsPath, "%s", relative) >= static_cast<int>(sizeof itsPath)) {
    return 0;
  }
  if (!OpenAndParse()) return 0;

  IDirectSound* sound = itsSound != nullptr ? *itsSound : nullptr;
  if (sound == nullptr) return 0;
  // A 16-byte PCM format from the first six fields of the file's.
  PCMWAVEFORMAT format{};
  std::memcpy(&format, &itsFormat, sizeof format);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = kBufferBytes;
  desc.lpwfxFormat = reinterpret_cast<LPWAVEFORMATEX>(&format);
  IDirectSoundBuffer* buffer = nullptr;
  if (FAILED(sound->CreateSoundBuffer(&desc, &buffer, nullptr)) || buffer == nullptr) return 0;

  // The first half now; the first tick fills the second.
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (SUCCEEDED(buffer->Lock(0, kBufferBytes, &region1, &bytes1, &region2, &bytes2, 0))) {
    std::memcpy(region1, itsStaging, std::min<DWORD>(bytes1, kHalfBytes));
    buffer->Unlock(region1, bytes1, region2, bytes2);
  }
  itsNextHalf = kSecondHalf;
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  // Published last: a tick that sees the buffer sees everything above.
  itsBuffer.store(buffer);
  itsTimer.StartEvent(kTickMs, &MusicStream::RefillTick, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
  return 1;
}

bool MusicStream::OpenAndParse() {
  itsFile = mmioOpenA(itsPath, nullptr, MMIO_READ | MMIO_ALLOCBUF);
  if (itsFile == nullptr) return false;
  MMCKINFO riff{};
  riff.fccType = kWave;
  if (mmioDescend(itsFile, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return CloseFile(), false;
  // The first subchunk must be the format; it is read through its extra
  // size field, which a 16-byte PCM format chunk lacks (the bytes read
  // there are not used).
  MMCKINFO chunk{};
  if (mmioDescend(itsFile, &chunk, &riff, 0) != MMSYSERR_NOERROR || chunk.ckid != kFormatChunk)
    return CloseFile(), false;
  if (mmioRead(itsFile, reinterpret_cast<HPSTR>(&itsFormat), kFormatBytes) != kFormatBytes ||
      itsFormat.wFormatTag != WAVE_FORMAT_PCM)
    return CloseFile(), false;
  mmioAscend(itsFile, &chunk, 0);
  MMCKINFO data{};
  data.ckid = kDataChunk;
  if (mmioDescend(itsFile, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return CloseFile(), false;
  // Stays allocated, with the file open, until the next Stop.
  itsStaging = new (std::nothrow) uint8_t[kHalfBytes]();
  if (itsStaging == nullptr) return false;
  itsLoopOffset = data.dwDataOffset;
  const uint32_t frame = std::max<uint32_t>(itsFormat.nBlockAlign, 1);
  itsLoopEnd = itsLoopOffset + data.cksize / frame * frame;
  if (ReadSamples(itsStaging, kHalfBytes) != kHalfBytes) return CloseFile(), false;
  return true;
}

void MusicStream::CloseFile() {
  if (itsFile != nullptr) mmioClose(itsFile, 0);
  itsFile = nullptr;
}

uint32_t MusicStream::ReadSamples(uint8_t* out, uint32_t bytes) {
  LONG at = mmioSeek(itsFile, 0, SEEK_CUR);
  if (at < 0 || static_cast<uint32_t>(at) >= itsLoopEnd) return 0;
  uint32_t count = std::min(bytes, itsLoopEnd - static_cast<uint32_t>(at));
  LONG got = mmioRead(itsFile, reinterpret_cast<HPSTR>(out), static_cast<LONG>(count));
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

void MusicStream::Stop() {
  itsTimer.KillEvent();
  // From here a tick that starts late finds no buffer and leaves at once;
  // one already past that check is waited for.
  IDirectSoundBuffer* buffer = itsBuffer.exchange(nullptr);
  while (itsBusy.load() != 0) Sleep(100);
  if (buffer != nullptr) {
    buffer->Stop();
    buffer->Release();
  }
  if (itsStaging != nullptr) {
    delete[] itsStaging;
    itsStaging = nullptr;
    itsLoopOffset = 0;
    itsLoopEnd = 0;
  }
  CloseFile();
  itsPausing.store(0);
  itsPauseLeft.store(0);
  itsPauseSeconds = 0;
}

void CALLBACK MusicStream::RefillTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<MusicStream*>(user)->Tick();
}

void MusicStream::Tick() {
  // A tick still running (one the timer had dispatched before a restart)
  // keeps the stream; this one has nothing to do.
  if (itsBusy.exchange(1) != 0) return;
  IDirectSoundBuffer* buffer = itsBuffer.load();
  if (buffer == nullptr) {
    itsBusy.store(0);
    return;
  }
  if (itsPausing.load() != 0) {
    if (itsPauseLeft.fetch_sub(static_cast<int32_t>(kTickMs)) - static_cast<int32_t>(kTickMs) > 0) {
      itsBusy.store(0);
      return;
    }
    itsPauseLeft.store(0);
    itsPausing.store(0);
    // It goes on from where it stopped.
    buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  DWORD play = 0;
  buffer->GetCurrentPosition(&play, nullptr);
  if (itsNextHalf == kSecondHalf && play < kHalfBytes) {
    Refill(buffer, kHalfBytes);
    itsNextHalf = kFirstHalf;
  } else if (itsNextHalf == kFirstHalf && play > kHalfBytes) {
    Refill(buffer, 0);
    itsNextHalf = kSecondHalf;
  }
  itsBusy.store(0);
}

void MusicStream::Refill(IDirectSoundBuffer* buffer, DWORD offset) {
  uint32_t got = ReadSamples(itsStaging, kHalfBytes);
  if (got < kHalfBytes) {
    // The end of the music: its beginning follows at once in the same block.
    mmioSeek(itsFile, static_cast<LONG>(itsLoopOffset), SEEK_SET);
    uint32_t rest = ReadSamples(itsStaging + got, kHalfBytes - got);
    // A failed read leaves silence, not the previous block's samples.
    std::memset(itsStaging + got + rest, 0, kHalfBytes - got - rest);
    if (itsPauseSeconds != 0) {
      buffer->Stop();
      // The pause is counted down in ticks; it cannot outgrow its 32 bits.
      int64_t ms = std::clamp<int64_t>(int64_t(itsPauseSeconds) * 1000, INT32_MIN / 2, INT32_MAX);
      itsPauseLeft.store(static_cast<int32_t>(ms));
      itsPausing.store(1);
    }
  }
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (SUCCEEDED(buffer->Lock(offset, kHalfBytes, &region1, &bytes1, &region2, &bytes2, 0))) {
    std::memcpy(region1, itsStaging, std::min<DWORD>(bytes1, kHalfBytes));
    buffer->Unlock(region1, bytes1, region2, bytes2);
  }
}
