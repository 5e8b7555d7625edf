// Module switching: the shell loads one state module at a time, enters it
// through its StateEntry export with the module context and its entry
// record, and leaves it (window, StateExit, library) when a module posts
// the next request (WM_USER to the main window). The same requests switch
// the menu music on and off and hand the sound device to a module and back.
#pragma once

#include <cstdint>

#include "core/module_context.h"
#include "core/parameter_structures.h"
#include "windows.h"

class MusicStream;

// The module exports. StateEntry returns the module's window (or 0), which
// the shell destroys when the module is left.
extern "C" {
typedef HWND (*StateEntryFn)(ModuleContext* context, void* entryRecord);
typedef void (*StateExitFn)(void);
}

class ModuleHost {
 public:
  ModuleHost(ModuleContext& context, ParameterStructures& parameters, MusicStream& music)
      : context_(context), parameters_(parameters), music_(music) {}
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // The main window's WM_USER: a request code from a module (or the entry
  // point's first request, 2).
  void HandleRequest(uint32_t code);

  // Leaves the loaded module and enters the one of type; 1 when the new
  // module gave a window (type 1: when the main window was destroyed).
  int SwitchModule(ModuleType type);

  // The exclusive-display flag: set once at start-up; the switch's display
  // operations run only while it is set.
  void SetExclusiveDisplay(uint32_t flag) { exclusiveDisplay_ = flag; }

  ModuleType CurrentType() const { return currentType_; }
  ModuleType PreviousType() const { return previousType_; }

 private:
  void LeaveModule();
  bool LoadModule(ModuleType type);
  void EnterModule(ModuleType type);
  void EnterMedia(ModuleType type);
  HWND CallStateEntry(void* record);
  void StopMusic();
  void PlayMusic(const char* name);
  // Restarts the music of the current module after the sound device came
  // back (request 21).
  void RestartMenuMusic();
  void ReleaseSound();
  void CreateSound();
  bool DisplayReady() const;

  ModuleContext& context_;
  ParameterStructures& parameters_;
  MusicStream& music_;
  ModuleType currentType_ = 0;
  ModuleType previousType_ = 0;
  HWND moduleWindow_ = nullptr;
  StateEntryFn stateEntry_ = nullptr;
  StateExitFn stateExit_ = nullptr;
  int32_t firstEntry_ = 1;  // 1 until the main menu has been entered once
  uint32_t exclusiveDisplay_ = 0;
};
