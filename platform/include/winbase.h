// Kernel services of the Win32 programming model: handles, synchronisation
// objects, threads, time, debug output, libraries, drives and memory.
#pragma once

#include "velmor_api.h"
#include "windef.h"
#include "winerror.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define STILL_ACTIVE 259u
#define MAXIMUM_WAIT_OBJECTS 64

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Handles -------------------------------------------------------------------
VELMOR_API BOOL WINAPI CloseHandle(HANDLE hObject);
VELMOR_API DWORD WINAPI GetLastError(void);
VELMOR_API void WINAPI SetLastError(DWORD dwErrCode);

// Synchronisation objects -----------------------------------------------------
// Named objects are process-wide: a name opens the same object anywhere in the
// process, and a create that opens an existing object sets ERROR_ALREADY_EXISTS.
VELMOR_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
VELMOR_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);
VELMOR_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                      LPCSTR lpName);
VELMOR_API BOOL WINAPI SetEvent(HANDLE hEvent);
VELMOR_API BOOL WINAPI ResetEvent(HANDLE hEvent);
VELMOR_API HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                          LONG lMaximumCount, LPCSTR lpName);
VELMOR_API BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);
VELMOR_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Waits for any one (bWaitAll FALSE; of those signalled at the call, the
// lowest index) or all at once of up to MAXIMUM_WAIT_OBJECTS objects; returns
// WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
VELMOR_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds);

// Threads -------------------------------------------------------------------------
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
#define CREATE_SUSPENDED 0x00000004u

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
VELMOR_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId);
VELMOR_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
VELMOR_API int WINAPI GetThreadPriority(HANDLE hThread);
VELMOR_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
VELMOR_API DWORD WINAPI ResumeThread(HANDLE hThread);
VELMOR_API void WINAPI ExitThread(DWORD dwExitCode);
VELMOR_API HANDLE WINAPI GetCurrentThread(void);
VELMOR_API DWORD WINAPI GetCurrentThreadId(void);
VELMOR_API void WINAPI ExitProcess(UINT uExitCode);

// Time (one platform clock, scaled by VELMOR_TIME_SCALE) ---------------------------
VELMOR_API void WINAPI Sleep(DWORD dwMilliseconds);
VELMOR_API DWORD WINAPI GetTickCount(void);

// Debug output: to the debug sink (nothing by default, stderr with VELMOR_DEBUG=1).
VELMOR_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);

// Interlocked arithmetic ------------------------------------------------------------
VELMOR_API LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
VELMOR_API LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
VELMOR_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);

// Libraries over the host's dynamic loader ---------------------------------------------
// A name without an extension gets ".so" (".dll" also becomes ".so"; a
// trailing dot means no extension). A name without a folder is looked for
// next to the running program, then in the current folder, matching the file
// name ignoring case in each, then by the host's own search; a name with a
// folder goes through the path translation (see velmor_files.h).
// GetModuleFileNameA gives host paths and truncates as documented: nSize
// characters with the zero, ERROR_INSUFFICIENT_BUFFER.
VELMOR_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
VELMOR_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
VELMOR_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
VELMOR_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
VELMOR_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);

// Drives, over the platform's drive map ------------------------------------------------
// C: is the user's writable folder (VELMOR_DRIVE_C); the folders named in
// VELMOR_CDROM, then mounted optical media, are the CD-ROM drives D:, E:, ...
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6
VELMOR_API DWORD WINAPI GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer);
VELMOR_API UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName);

// Global memory ---------------------------------------------------------------------------
// A fixed block's handle is its address. Blocks are registered: a freed or
// foreign handle is refused (GlobalFree returns it, ERROR_INVALID_HANDLE).
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
VELMOR_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
VELMOR_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
VELMOR_API LPVOID WINAPI GlobalLock(HGLOBAL hMem);
VELMOR_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem);

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;
VELMOR_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);
