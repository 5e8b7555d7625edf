// The module's catalogue of menu art: the record images of its bitmap index
// (pictures, four-state button sets, animated sets), built at entry from the
// names in menu_art.h and the positions the module lays its screen out with.
// The framework's bitmap loads then find their files through the shell's
// data file locator, on the disc like every other data file.
#pragma once

#include <cstdint>

#include "core/module_context.h"
#include "menu_art.h"

// Empties this module's bitmap index and points its file lookups at the
// shell's locator over the module context.
void BeginArtCatalog(ModuleContext* context);

// Each adds one record image at a screen position and returns its id for
// LoadBitmapRecord, LoadFourStateSet or LoadAnimatedSet; 0 when the index is
// full or a name does not fit a record.
uint32_t CatalogPicture(const char* file, int x, int y);
uint32_t CatalogButton(const ButtonArt& art, int x, int y);
// frame0 names the first frame; the frame number sits in the two digits
// before the extension.
uint32_t CatalogAnimation(const char* frame0, int frames, uint32_t periodMs, int x, int y, bool drawAtOrigin);
