// Checks of the checked build (softchk), which any client can load: it
// carries no sanitizer runtime and checks its own memory use instead.
//
// - RENDER_ASSERT and the guard bytes around the driver's tables
//   (RENDER_GUARDED, checked by RENDER_CHECK_GUARDS when a scene ends and at
//   RDV_Release) are those every driver's checked build shares
//   (render_assert.h). Each unit defines RENDER_UNIT (its name in the source
//   tree, as the report shows it) before including this header.
// - InsideViewport: every run of pixels a span routine, flat fill or line
//   writes is asserted to lie on one row of the open scene's viewport, which
//   lies inside the memory the surface lock reported.
//
// The release build compiles all of this away.
#pragma once

#include <cstdint>

#include "render_assert.h"

#if defined(RENDER_CHECKED)
namespace soft {

// True when [first, first + count) lies on one row of the open scene's
// viewport (count >= 1).
bool InsideViewport(const uint8_t* first, int32_t count);

}  // namespace soft
#endif
