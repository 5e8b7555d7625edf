// The data file locator: every data file the shell opens by a relative data
// path ("..\data\music\tz98bump2.wav") is looked for first as given (so an
// installed copy wins), then under "velmor98\data\" on each CD-ROM drive,
// and, when it is on none of them, after asking the user for the disc.
#pragma once

#include <cstddef>
#include <cstdint>

struct ModuleContext;

// Disc numbers for the prompt.
enum : int32_t { kDiscVelmor98 = 0, kDiscVelmor101 = 1 };

// The path buffers the shell's callers give.
inline constexpr size_t kBitmapPathSize = 256;
inline constexpr size_t kMusicPathSize = 128;

// Finds name on the drives of context->cdDrives, prompting for the disc
// through the shell's message box (or, while ACTION is loaded, a system
// message box). name is lower-cased in place. Returns 1 with the full path
// of the file in path; 0 when the user cancels (or the prompt cannot be
// shown), for a missing optional card-art file, and for a path that would
// not fit in pathSize bytes (path is then left empty, never overrun).
// current stays on the drive where the file was found, or the last one tried.
int LocateDataFile(ModuleContext* context, int32_t disc, char* name, char* path, size_t pathSize);

// The locator as the units below the core call it (core/locate_hook.h),
// with the module context as its argument: LocateDataFile for disc 0, the
// disc every caller in the shell asks for.
int LocateGameFile(void* context, char* name, char* path, size_t pathSize);
