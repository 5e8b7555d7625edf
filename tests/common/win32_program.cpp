// A small program written only against the documented Win32 API: threads,
// events, named mutexes and semaphores, multimedia timers and the mmio RIFF
// reader on a WAV file it writes itself. It prints what it checks and exits
// with 0 only when everything behaved as the API documents.
#include <windows.h>
#include <mmsystem.h>

#include <stdio.h>
#include <string.h>

// Runs three groups of checks one after another, Threads, Timers and Mmio, and turns the number of
// failed ones into the exit code. Each check goes through Check, which prints its line and lets
// the run go on. Threads shares g_start and g_counter with its workers, and Timers shares g_ticks
// and g_ticked with its callback, so those events are created before the threads or the timer that
// use them. Mmio writes the WAV file and then walks its chunks in file order.
static int g_failures = 0;

static void Check(bool ok, const char* what) {
  printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++g_failures;
}

// How long a wait for something that must happen may take before it counts
// as a failure: far beyond what it needs on an idle machine, because the
// clock may run ten times faster than real time while other programs keep
// this one's threads waiting for the processor.
static const DWORD kPatienceMs = 60000;

static const char kMutexName[] = "Win32Program: Counter Mutex";
static volatile LONG g_counter = 0;
static HANDLE g_start = NULL;

// Returns 1 or 2 when a step before the loop fails and 7 after a full run, so an early end shows
// up in Threads as a wrong exit code.
static DWORD WINAPI Worker(LPVOID parameter) {
  HANDLE done = (HANDLE)parameter;
  if (WaitForSingleObject(g_start, INFINITE) != WAIT_OBJECT_0) return 1;
  HANDLE mutex = CreateMutexA(NULL, FALSE, kMutexName);
  // CreateMutexA gives a valid handle for a new and for an existing mutex alike; the last error
  // tells that this one was opened by name. Threads therefore keeps its own handle until the
  // workers have ended.
  if (mutex == NULL || GetLastError() != ERROR_ALREADY_EXISTS) return 2;
  for (int i = 0; i < 1000; ++i) {
    WaitForSingleObject(mutex, INFINITE);
    LONG v = g_counter;
    g_counter = v + 1;
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
  SetEvent(done);
  return 7;
}

static void Threads() {
  HANDLE mutex = CreateMutexA(NULL, FALSE, kMutexName);
  Check(mutex != NULL && GetLastError() == 0, "CreateMutexA creates a new named mutex");
  g_start = CreateEventA(NULL, FALSE, FALSE, NULL);
  HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE threads[2];
  for (int t = 0; t < 2; ++t) {
    DWORD id = 0;
    // Started suspended so that the priority is set before the thread runs; that one suspension is
    // the count of 1 that ResumeThread returns.
    threads[t] = CreateThread(NULL, 0, Worker, done, CREATE_SUSPENDED, &id);
    Check(threads[t] != NULL && id != 0, "CreateThread suspended");
    Check(SetThreadPriority(threads[t], THREAD_PRIORITY_ABOVE_NORMAL) != FALSE, "SetThreadPriority");
    Check(ResumeThread(threads[t]) == 1, "ResumeThread reports the previous suspend count");
  }
  DWORD code = 0;
  Check(GetExitCodeThread(threads[0], &code) && code == STILL_ACTIVE, "a waiting thread is STILL_ACTIVE");
  SetEvent(g_start);  // auto reset: releases one worker
  Check(WaitForSingleObject(done, kPatienceMs) == WAIT_OBJECT_0, "the first worker signals the manual-reset event");
  // Comes after the wait on done: an auto-reset event holds one signal at most, so two SetEvent
  // calls in a row could merge and leave a worker waiting without end.
  SetEvent(g_start);  // and the second
  for (int t = 0; t < 2; ++t) {
    Check(WaitForSingleObject(threads[t], kPatienceMs) == WAIT_OBJECT_0, "waiting on a thread handle");
    Check(GetExitCodeThread(threads[t], &code) && code == 7, "the thread's exit code");
    CloseHandle(threads[t]);
  }
  Check(g_counter == 2000, "the named mutex excluded the workers");
  Check(WaitForSingleObject(done, 0) == WAIT_OBJECT_0, "a manual-reset event stays signalled");
  CloseHandle(done);
  CloseHandle(g_start);
  CloseHandle(mutex);

  HANDLE semaphore = CreateSemaphoreA(NULL, 1, 1, "Win32Program: Semaphore");
  HANDLE again = CreateSemaphoreA(NULL, 1, 1, "Win32Program: Semaphore");
  Check(again != NULL && GetLastError() == ERROR_ALREADY_EXISTS, "a second create opens the named semaphore");
  // Takes the count from 1 to 0 through one handle and gives nothing back, so the wait through the
  // other handle runs into its 20 ms limit.
  Check(WaitForSingleObject(again, 0) == WAIT_OBJECT_0, "the semaphore's one count");
  Check(WaitForSingleObject(semaphore, 20) == WAIT_TIMEOUT, "the semaphore is taken through either handle");
  CloseHandle(again);
  CloseHandle(semaphore);
  Check(CloseHandle(semaphore) == FALSE && GetLastError() == ERROR_INVALID_HANDLE, "closing twice fails");
}

static volatile LONG g_ticks = 0;
static HANDLE g_ticked = NULL;

// Runs on the timer's thread, hence the interlocked count. The user value is the target, 5 here,
// and the equality sets the event at the fifth tick and not again at the sixth.
static void CALLBACK Tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  if (InterlockedIncrement(&g_ticks) == (LONG)user) SetEvent(g_ticked);
}

static void Timers() {
  TIMECAPS caps;
  Check(timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR, "timeGetDevCaps");
  UINT period = caps.wPeriodMin < 1 ? 1 : caps.wPeriodMin;
  Check(timeBeginPeriod(period) == TIMERR_NOERROR, "timeBeginPeriod");
  g_ticked = CreateEventA(NULL, FALSE, FALSE, NULL);
  // Taken before the timer is set, so that five full periods, 5 x 10 = 50 ms, lie between the two
  // readings; the unsigned difference also holds when the clock wraps.
  DWORD start = timeGetTime();
  UINT id = timeSetEvent(10, period, Tick, 5, TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  Check(id != 0, "timeSetEvent periodic");
  Check(WaitForSingleObject(g_ticked, kPatienceMs) == WAIT_OBJECT_0, "five periodic ticks");
  Check(timeGetTime() - start >= 50, "five ticks of 10 ms take at least 50 ms");
  Check(timeKillEvent(id) == TIMERR_NOERROR, "timeKillEvent");
  HANDLE fired = CreateEventA(NULL, FALSE, FALSE, NULL);
  UINT once = timeSetEvent(5, period, (LPTIMECALLBACK)fired, 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
  Check(once != 0 && WaitForSingleObject(fired, kPatienceMs) == WAIT_OBJECT_0, "a one-shot event sets an event object");
  Check(timeEndPeriod(period) == TIMERR_NOERROR, "timeEndPeriod");
  CloseHandle(fired);
  CloseHandle(g_ticked);

  start = GetTickCount();
  Sleep(30);
  Check(GetTickCount() - start >= 30, "Sleep waits on the millisecond clock");
}

// RIFF sizes are little-endian; the shifts give that order on any machine, so 44 is written as 2C
// 00 00 00.
static void PutU32(FILE* f, DWORD v) {
  unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
  fwrite(b, 1, 4, f);
}

static void Mmio(char* path) {
  const unsigned char samples[7] = {1, 2, 3, 4, 5, 6, 7};
  PCMWAVEFORMAT format;
  memset(&format, 0, sizeof format);
  format.wf.wFormatTag = WAVE_FORMAT_PCM;
  format.wf.nChannels = 1;
  format.wf.nSamplesPerSec = 11025;
  format.wf.nAvgBytesPerSec = 11025;
  format.wf.nBlockAlign = 1;
  format.wBitsPerSample = 8;
  FILE* f = fopen(path, "wb");
  if (f == NULL) {
    Check(false, "writing the WAV file");
    return;
  }
  fwrite("RIFF", 1, 4, f);
  // Counts what follows this field: WAVE (4), the fmt header (8) and its 16 bytes, the data header
  // (8), 7 samples and the pad byte, 44 in all.
  PutU32(f, 4 + 8 + sizeof format + 8 + sizeof samples + 1);
  fwrite("WAVEfmt ", 1, 8, f);
  PutU32(f, sizeof format);
  fwrite(&format, 1, sizeof format, f);
  fwrite("data", 1, 4, f);
  // The data size stays 7: a chunk's pad byte counts in the RIFF size but not in its own.
  PutU32(f, sizeof samples);
  fwrite(samples, 1, sizeof samples, f);
  fputc(0, f);  // pad to an even size
  fclose(f);

  HMMIO h = mmioOpenA(path, NULL, MMIO_READ | MMIO_ALLOCBUF);
  Check(h != NULL, "mmioOpenA");
  if (h == NULL) return;
  MMCKINFO riff, chunk;
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  Check(mmioDescend(h, &riff, NULL, MMIO_FINDRIFF) == MMSYSERR_NOERROR, "mmioDescend MMIO_FINDRIFF WAVE");
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  Check(mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR, "mmioDescend fmt");
  PCMWAVEFORMAT read;
  Check(mmioRead(h, (HPSTR)&read, sizeof read) == (LONG)sizeof read && read.wf.nSamplesPerSec == 11025 &&
            read.wBitsPerSample == 8,
        "mmioRead the format");
  Check(mmioAscend(h, &chunk, 0) == MMSYSERR_NOERROR, "mmioAscend");
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  Check(mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR && chunk.cksize == sizeof samples,
        "mmioDescend data");
  unsigned char got[16];
  Check(mmioRead(h, (HPSTR)got, (LONG)chunk.cksize) == (LONG)sizeof samples && memcmp(got, samples, 7) == 0,
        "mmioRead the samples");
  Check(mmioSeek(h, (LONG)chunk.dwDataOffset, SEEK_SET) == (LONG)chunk.dwDataOffset, "mmioSeek");
  Check(mmioRead(h, (HPSTR)got, 2) == 2 && got[1] == 2, "mmioRead after a seek");
  chunk.ckid = mmioFOURCC('c', 'u', 'e', ' ');
  mmioAscend(h, &riff, 0);
  // Back to the first chunk header, past RIFF, the size and WAVE (3 x 4 bytes), so the search
  // passes fmt and data before it fails.
  mmioSeek(h, 12, SEEK_SET);
  Check(mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK) == MMIOERR_CHUNKNOTFOUND, "a missing chunk is not found");
  Check(mmioClose(h, 0) == MMSYSERR_NOERROR, "mmioClose");
}

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("usage: win32_program <scratch WAV path>\n");
    return 2;
  }
  Threads();
  Timers();
  Mmio(argv[1]);
  remove(argv[1]);
  printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
