// The record every state module receives as the first StateEntry argument.
// Modules are built separately and use fixed byte offsets, so on a 32-bit
// build the layout below is exact; on a 64-bit build the addresses and
// handles widen and everything else keeps its order. The action block holds
// no address and has the same layout on every build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/net_service_table.h"
#include "windows.h"

class ClassRegistry;
struct DisplayManager;
struct IDirectSound;

// The 32-bit code that names a module and its variant; request codes share
// its number space.
typedef uint32_t ModuleType;

// The shell's palette: it never creates the palette itself; the CD prompt's
// message box selects and realizes it when a module has set one.
struct PaletteHolder {
  HPALETTE palette;        // 0 until a module sets one
  LOGPALETTE* logPalette;  // zeroed 1028-byte buffer: 4-byte header, 256 entries
  uint32_t reserved;       // 0
};
inline constexpr size_t kLogPaletteBytes = 4 + 256 * 4;

// Drive roots ("E:\") of the CD-ROM drives found at start-up, in drive-letter
// order; the strings come from the global heap.
enum { kMaxCdDrives = 20 };
struct CdDriveList {
  int32_t count;                 // 0 to 20
  char* drives[kMaxCdDrives];    // remaining slots 0
  char* current;                 // the drive tried first; 0 when none
  int32_t UseSystemPrompt;       // 1 while ACTION is loaded
};

// The module-owned region handed whole to ACTION. The shell keeps it zero at
// start-up and writes only the named fields; all other bytes belong to the
// modules and survive module switches.
struct ActionBlock {
  uint8_t moduleOwned0[436];
  int32_t actionStartValues[16];  // written before every ACTION entry
  uint8_t moduleOwned1[13];
  uint8_t MusicEnabled;           // 1 when menu music may play
  uint8_t moduleOwned2[28690];
  ModuleType actionType;          // 12 or 13, the ACTION entry's type
  uint8_t moduleOwned3[8];
  int32_t optionsValues[4];       // reset before OPTIONS entries 6, 9 and 10
  uint8_t moduleOwned4[260];
};

struct ModuleContext {
  HINSTANCE instance;
  HWND mainWindow;          // the target of module requests
  HMODULE moduleLibrary;    // 0 when no module is loaded
  PaletteHolder palette;
  ClassRegistry* classRegistry;
  DisplayManager* display;
  IDirectSound* directSound;  // 0 while a module owns the sound device
  ActionBlock action;
  CdDriveList cdDrives;
  int32_t LowMemory;        // 1 with 16 MB of physical memory or less
  NetServiceTable networkServices;

  // Before the entry point: every field zero, the palette holder's buffer
  // from the global heap, then the drive scan. Destruction frees the drive
  // strings, then the palette handle (when a module set one) and the buffer.
  ModuleContext();
  ~ModuleContext();
  ModuleContext(const ModuleContext&) = delete;
  ModuleContext& operator=(const ModuleContext&) = delete;
};

// The action block is address-free: its layout holds on every build.
static_assert(sizeof(ActionBlock) == 29492, "ActionBlock size");
static_assert(offsetof(ActionBlock, actionStartValues) == 436, "ActionBlock.actionStartValues");
static_assert(offsetof(ActionBlock, MusicEnabled) == 513, "ActionBlock.MusicEnabled");
static_assert(offsetof(ActionBlock, actionType) == 29204, "ActionBlock.actionType");
static_assert(offsetof(ActionBlock, optionsValues) == 29216, "ActionBlock.optionsValues");
static_assert(alignof(ActionBlock) == 4, "ActionBlock alignment");

#if defined(__i386__)
static_assert(sizeof(PaletteHolder) == 12, "PaletteHolder size");
static_assert(sizeof(CdDriveList) == 92, "CdDriveList size");
static_assert(offsetof(CdDriveList, drives) == 4, "CdDriveList.drives");
static_assert(offsetof(CdDriveList, current) == 84, "CdDriveList.current");
static_assert(offsetof(CdDriveList, UseSystemPrompt) == 88, "CdDriveList.UseSystemPrompt");
static_assert(sizeof(ModuleContext) == 29692, "ModuleContext size");
static_assert(offsetof(ModuleContext, instance) == 0, "ModuleContext.instance");
static_assert(offsetof(ModuleContext, mainWindow) == 4, "ModuleContext.mainWindow");
static_assert(offsetof(ModuleContext, moduleLibrary) == 8, "ModuleContext.moduleLibrary");
static_assert(offsetof(ModuleContext, palette) == 12, "ModuleContext.palette");
static_assert(offsetof(ModuleContext, classRegistry) == 24, "ModuleContext.classRegistry");
static_assert(offsetof(ModuleContext, display) == 28, "ModuleContext.display");
static_assert(offsetof(ModuleContext, directSound) == 32, "ModuleContext.directSound");
static_assert(offsetof(ModuleContext, action) == 36, "ModuleContext.action");
static_assert(offsetof(ModuleContext, action) + offsetof(ActionBlock, actionStartValues) == 472,
              "ModuleContext actionStartValues");
static_assert(offsetof(ModuleContext, action) + offsetof(ActionBlock, MusicEnabled) == 549,
              "ModuleContext MusicEnabled");
static_assert(offsetof(ModuleContext, action) + offsetof(ActionBlock, actionType) == 29240, "ModuleContext actionType");
static_assert(offsetof(ModuleContext, action) + offsetof(ActionBlock, optionsValues) == 29252,
              "ModuleContext optionsValues");
static_assert(offsetof(ModuleContext, cdDrives) == 29528, "ModuleContext.cdDrives");
static_assert(offsetof(ModuleContext, cdDrives) + offsetof(CdDriveList, UseSystemPrompt) == 29616,
              "ModuleContext UseSystemPrompt");
static_assert(offsetof(ModuleContext, LowMemory) == 29620, "ModuleContext.LowMemory");
static_assert(offsetof(ModuleContext, networkServices) == 29624, "ModuleContext.networkServices");
static_assert(sizeof(NetServiceTable) == 68, "NetServiceTable size");
#endif
