// The SDL2 backend.
#include "backend/backend.h"

namespace velmor::backend {
Backend* CreateSdl() { return nullptr; }
}  // namespace velmor::backend
