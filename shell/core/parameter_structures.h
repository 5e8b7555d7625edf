// The shell's block of cross-module state: the entry records handed to
// MAINMENU, OPTIONS, GENMNGR and VELMORU, and module-owned bytes in between
// that modules use to pass data to each other. It holds no address, so its
// layout is the same on every build. Zero at start-up, never persisted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/module_context.h"

enum { kMediaPathSlot = 128, kMediaPathSlots = 10 };

// A movie request for VELMORU: 128-byte zero-terminated path slots, then the
// mode in the last four bytes.
struct MediaRequest {
  char requestPaths[kMediaPathSlots][kMediaPathSlot];
  int32_t requestMode;  // 2 for a request the shell builds
};

struct MainMenuEntry {
  uint32_t moduleOwned;
  int32_t FirstEntry;  // 1 only on the first main-menu entry of the process
};

// OPTIONS receives the address of this word; the bytes after it are the
// module's.
struct OptionsEntry {
  ModuleType type;  // 6 to 10
};

struct MediaEntry {
  ModuleType type;  // 11 or 16
  MediaRequest request;
};

struct ManagerEntry {
  uint32_t moduleOwned;
  ModuleType type;  // 3 or 4
};

struct ParameterStructures {
  MainMenuEntry mainMenuEntry;
  OptionsEntry optionsEntry;
  uint8_t moduleOwned0[6288];
  MediaRequest savedRequest;  // filled by modules for later VELMORU entries
  MediaEntry mediaEntry;
  ManagerEntry managerEntry;
  uint8_t moduleOwned1[52];
  int32_t inAction;  // 1 when ACTION was loaded last
};

static_assert(sizeof(MediaRequest) == 1284, "MediaRequest size");
static_assert(offsetof(MediaRequest, requestMode) == 1280, "MediaRequest.requestMode");
static_assert(sizeof(MediaEntry) == 1288, "MediaEntry size");
static_assert(sizeof(ParameterStructures) == 8936, "ParameterStructures size");
static_assert(offsetof(ParameterStructures, mainMenuEntry) == 0, "ParameterStructures.mainMenuEntry");
static_assert(offsetof(ParameterStructures, mainMenuEntry) + offsetof(MainMenuEntry, FirstEntry) == 4,
              "ParameterStructures FirstEntry");
static_assert(offsetof(ParameterStructures, optionsEntry) == 8, "ParameterStructures.optionsEntry");
static_assert(offsetof(ParameterStructures, savedRequest) == 6300, "ParameterStructures.savedRequest");
static_assert(offsetof(ParameterStructures, mediaEntry) == 7584, "ParameterStructures.mediaEntry");
static_assert(offsetof(ParameterStructures, mediaEntry) + offsetof(MediaEntry, request) == 7588,
              "ParameterStructures mediaEntry.request");
static_assert(offsetof(ParameterStructures, managerEntry) == 8872, "ParameterStructures.managerEntry");
static_assert(offsetof(ParameterStructures, managerEntry) + offsetof(ManagerEntry, type) == 8876,
              "ParameterStructures managerEntry.type");
static_assert(offsetof(ParameterStructures, inAction) == 8932, "ParameterStructures.inAction");

// The start-up reset: all 8936 bytes to zero. Opens no file, reports nothing.
void ResetParameterStructures(ParameterStructures* block);
