// The list of CD-ROM drives, built once before the entry point runs and kept
// for the whole process inside ModuleContext.cdDrives.
#pragma once

#include "core/module_context.h"

// Fills the list from the logical drives, in drive-letter order: at most
// kMaxCdDrives roots of drives of type DRIVE_CDROM, each a zeroed copy from
// the global heap. current points at the first drive (0 when none), and
// UseSystemPrompt is 0.
void ScanCdDrives(CdDriveList* list);

// Frees every drive string among the first count slots and empties the list.
void ReleaseCdDrives(CdDriveList* list);
