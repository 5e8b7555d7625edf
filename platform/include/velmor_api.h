// Export decoration of the platform library: it is built with hidden
// visibility, and only the API declared in the platform headers is exported.
#pragma once

#define VELMOR_API extern "C" __attribute__((visibility("default")))
