// The game palette on the screen. A module puts it up when it is entered:
// into the shell's palette holder (the framework realizes it into every
// device context it paints, the CD prompt too) and onto the display's front
// surface, through which the screen shows both GDI and DirectDraw pictures.
#pragma once

#include "core/module_context.h"
#include "windows.h"

// Shows the palette at a brightness from 0 (black) to 256 (as drawn); the
// fades of the intro step through the brightness. false when there is no
// display to show it on.
bool ShowGamePalette(ModuleContext* context, int brightness = 256);

// A palette index as a GDI colour: the entry's own colour, which GDI maps
// back to exactly that index on the 8-bit display.
COLORREF GameColour(uint8_t index);

// Makes the surface GDI draws on the visible one, when it is not (the shell
// does this after every entry except the managers').
void BringGdiSurfaceForward(ModuleContext* context);
