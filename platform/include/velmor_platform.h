// What the platform tells a program about itself, beyond the Win32 and
// DirectX API it offers.
#pragma once

#include "velmor_api.h"

// The host backend this process runs on, as it actually started: "sdl" (a
// real window, input and sound) or "headless" (in memory, no window). The
// choice is made once per process, at the first call that needs a backend or
// here, whichever comes first; VELMOR_BACKEND asks for one, and a backend
// that cannot start falls back to "headless" with a warning on stderr.
VELMOR_API const char* PlatformBackendName(void);

// Why the calling thread's last LoadLibraryA failed, in the words of the
// system's dynamic loader (for example "undefined symbol: ..." or "cannot
// open shared object file: No such file or directory"); "" after a success
// or when the platform itself refused the call. Valid until the thread's next
// LoadLibraryA.
VELMOR_API const char* PlatformLoadLibraryError(void);
