// Pictures written straight into the display's GDI surface, index for index.
// GDI matches a bitmap's colours against the palette the screen shows, so a
// picture painted while the palette is faded out would come out wrong; this
// copy keeps the picture's own indices whatever the palette is.
#pragma once

#include "core/module_context.h"
#include "windows.h"

// Copies an 8-bit DIB section to (x, y) of the surface GDI draws on (the
// visible one while the GDI surface is in front). false when the bitmap is
// not 8-bit or the surface cannot be locked.
bool CopyPictureToDisplay(ModuleContext* context, HBITMAP picture, int x, int y);
