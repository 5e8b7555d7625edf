// Construction and destruction of the module context: the palette holder's
// buffer and the CD-ROM drive list live as long as the record.
#include "core/module_context.h"

#include <cstring>

#include "core/cd_drive_list.h"
#include "windows.h"

ModuleContext::ModuleContext() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  palette.logPalette = static_cast<LOGPALETTE*>(GlobalAlloc(GPTR, kLogPaletteBytes));
  ScanCdDrives(&cdDrives);
}

ModuleContext::~ModuleContext() {
  ReleaseCdDrives(&cdDrives);
  if (palette.palette != nullptr) DeleteObject(palette.palette);
  palette.palette = nullptr;
  if (palette.logPalette != nullptr) GlobalFree(palette.logPalette);
  palette.logPalette = nullptr;
}
