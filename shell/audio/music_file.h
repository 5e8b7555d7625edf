// Where the music stream finds its files. The shell's data file locator
// takes this place once it exists; until then this small stand-in looks
// where the locator looks first, without its prompt: the relative path as
// it is, then the game folder of each CD-ROM drive.
#pragma once

#include <cstddef>

// Lower-cases `name` in place and writes the full path of the file found
// into `path` (`pathSize` bytes). 1 when found; 0 when the file is nowhere or
// its full path does not fit.
int LocateMusicFile(char* name, char* path, size_t pathSize);
