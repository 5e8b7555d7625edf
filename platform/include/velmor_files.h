// Opening files by the system's Win32 path names.
//
// The system names files as it would on its original platform: drive roots
// ("E:\velmor98\data\..."), backslashes, relative names such as
// "..\data\music\x.wav", and a case that need not match the files on disc.
// PlatformOpenFile translates such a name through the drive map (drive C is
// the user's writable folder, CD-ROM drives follow from D:), resolves "." and
// ".." lexically as the platform does, matches every component ignoring
// case, and then opens the host file with the C library's fopen. The result
// is an ordinary FILE*: fread, fseek, fclose and the rest apply unchanged.
//
// How the system's units use it: where the original code opens a data file
// with fopen(name, mode), call PlatformOpenFile(name, mode). A unit that
// keeps its fopen calls may define VELMOR_ROUTE_FOPEN before including this
// header; its calls of the form fopen(name, mode) then go through the
// translation. Nothing else in the process is affected.
#pragma once

#include <cstdio>

#include "velmor_api.h"
#include "windef.h"

// NULL (errno set) when the name does not translate or the file cannot be
// opened in that mode.
VELMOR_API FILE* PlatformOpenFile(const char* name, const char* mode);

// Writes the host path for a Win32 path into buffer; returns its length
// without the zero, the size needed (with the zero) when the buffer is too
// small, and 0 when the name does not translate (unknown drive, UNC).
VELMOR_API DWORD PlatformTranslatePath(const char* name, char* buffer, DWORD size);

#if defined(VELMOR_ROUTE_FOPEN)
#define fopen(name, mode) PlatformOpenFile((name), (mode))
#endif
