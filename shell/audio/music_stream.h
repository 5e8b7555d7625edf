// The shell's one music streamer. It plays a PCM WAV file in a loop through
// a looping DirectSound buffer of two halves: a multimedia timer wakes every
// 300 ms and, once the play position has moved into the other half, refills
// the half just played from the file. At the end of the sample data the
// music goes on from its beginning, after an optional pause of silence.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/locate_hook.h"
#include "dsound.h"
#include "mm_timer.h"
#include "windows.h"

class MusicStream {
 public:
  // Sizes of the sound buffer, of each half (the refill block), and the
  // refill timer's period.
  static constexpr uint32_t kBufferBytes = 196608;
  static constexpr uint32_t kHalfBytes = 98304;
  static constexpr UINT kTickMs = 300;

  // Idle; begins the finest timer period for the life of the stream.
  MusicStream();
  // Stops, then ends the timer period.
  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Where the shell keeps its DirectSound object; read at every Play, so the
  // object may be released and created anew between pieces. Returns 1.
  int SetSound(IDirectSound** sound);
  // The data file locator Play finds its files with (the shell sets its
  // locator over the module context at start-up); without one a name is
  // opened as it is.
  void SetLocator(LocateFn locate, void* context);
  // Plays the file at the relative data path `name` in a loop, with
  // `pauseSeconds` of silence between repetitions. 1 when it plays; 0 when
  // the file is not found, its full path does not fit, it is not a PCM WAV
  // file with at least one refill block of samples, or there is no
  // DirectSound object or buffer. The music playing before is stopped first.
  int Play(const char* name, int32_t pauseSeconds);
  // Harmless when idle. Waits for a refill under way before it frees anything.
  void Stop();
  // The refill timer's callback; `user` is the stream.
  static void CALLBACK RefillTick(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

 private:
  enum Half : int32_t { kFirstHalf = 0, kSecondHalf = 1 };

  bool OpenAndParse();
  void CloseFile();
  void Tick();
  void Refill(IDirectSoundBuffer* buffer, DWORD offset);
  // Reads the next `bytes` of sample data, ending at the data chunk's end;
  // the count read.
  uint32_t ReadSamples(uint8_t* out, uint32_t bytes);

  Half itsNextHalf;               // the half the next refill writes
  // The timer thread reads it first in every tick: null tells a late tick
  // that Stop is under way, so it touches nothing.
  std::atomic<IDirectSoundBuffer*> itsBuffer;
  HMMIO itsFile;
  uint8_t* itsStaging;            // kHalfBytes, zero-filled, or null
  uint32_t itsLoopOffset;         // file offset of the first sample
  // File offset just past the last whole sample frame of the data chunk:
  // reading starts over from itsLoopOffset here, so neither what follows the
  // chunk nor a partial frame is ever played.
  uint32_t itsLoopEnd;
  std::atomic<int32_t> itsBusy;      // 1 while a tick runs
  std::atomic<int32_t> itsPausing;   // 1 while the pause between repetitions runs
  std::atomic<int32_t> itsPauseLeft; // milliseconds of pause still to wait
  int32_t itsPauseSeconds;
  IDirectSound** itsSound;
  LocateFn itsLocate;
  void* itsLocateContext;
  WAVEFORMATEX itsFormat;         // the first 18 bytes of the format chunk
  char itsPath[128];
  MMTimer itsTimer;
};
