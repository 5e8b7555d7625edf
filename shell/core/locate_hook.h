// How the units below the shell core reach the data file locator: they keep
// a function and its context, which the shell sets at start-up to its
// locator over the module context (core/data_locator.h).
#pragma once

#include <cstddef>

// Finds a data file by its relative data path. name may be rewritten (the
// locator lower-cases it); path receives the full path, within pathSize
// bytes. 1 when found.
typedef int (*LocateFn)(void* context, char* name, char* path, size_t pathSize);
