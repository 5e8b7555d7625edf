// Module switching (see module_host.h).
#include "core/module_host.h"

#include <cstdio>
#include <cstring>

#include "core/module_types.h"
#include "display_manager.h"
#include "dsound.h"
#include "music_stream.h"

namespace {

// Written into the action block before every ACTION entry: the same eight
// values twice.
constexpr int32_t kActionStartValues[16] = {103, 138, 191, 192, 288, 293, 255, 345,
                                            103, 138, 191, 192, 288, 293, 255, 345};
// Written before OPTIONS entries 6, 9 and 10.
constexpr int32_t kOptionsValues[4] = {0xC01, 0xC01, 0xBC01, 0x12C01};

// The movie requests the shell builds itself: two path slots at most.
struct MovieRequest {
  ModuleType type;
  const char* first;
  const char* second;
};
constexpr MovieRequest kMovies[] = {
    {kTypeMovieCelebration, "..\\data\\movies\\celeb.mpg", nullptr},
    {kTypeMovieIntro, "..\\data\\movies\\orlen.mpg", "..\\data\\movies\\intro.mpg"},
    {kTypeCreditsOrlen, "..\\data\\movies\\credits_orlen.mpg", nullptr},
    {kTypeCreditsPekko, "..\\data\\movies\\credits_pekko.mpg", nullptr},
};
constexpr int32_t kShellMovieMode = 2;

const MovieRequest* MovieOf(ModuleType type) {
  for (const MovieRequest& movie : kMovies)
    if (movie.type == type) return &movie;
  return nullptr;
}

void CopySlot(char (&slot)[kMediaPathSlot], const char* path) {
  if (path != nullptr) std::snprintf(slot, sizeof slot, "%s", path);
}

void Debug(const char* format, const char* library, const char* what = "") {
  char line[160];
  std::snprintf(line, sizeof line, format, library, what);
  OutputDebugStringA(line);
}

}  // namespace

void ModuleHost::HandleRequest(uint32_t code) {
  switch (code) {
    case kRequestReleaseSound:
      music_.Stop();
      ReleaseSound();
      return;
    case kRequestCreateSound:
      CreateSound();
      music_.SetSound(&context_.directSound);
      if (context_.action.MusicEnabled) RestartMenuMusic();
      return;
    case kRequestMusicOn:
      context_.action.MusicEnabled = 1;
      music_.Stop();
      PlayMusic(kMusicOptions);
      return;
    case kRequestMusicOff:
      context_.action.MusicEnabled = 0;
      music_.Stop();
      return;
    default:
      break;
  }
  // Only the re-entered ACTION variant may be requested while it is current.
  if (code == currentType_ && currentType_ != kTypeActionReentered) return;
  if (code == kRequestBack) {
    ModuleType swap = currentType_;
    currentType_ = previousType_;
    previousType_ = swap;
  } else {
    previousType_ = currentType_;
    currentType_ = code;
  }
  SwitchModule(currentType_);
}

int ModuleHost::SwitchModule(ModuleType type) {
  // Every module but ACTION shows the cursor.
  while (ShowCursor(TRUE) < 0) {
  }
  // The screen keeps a copy of the old module's last frame while the GDI
  // surface, where windows come and go during the switch, goes behind it.
  if (DisplayReady()) {
    context_.display->ShowGdiSurface();
    context_.display->CopyFrontToBack();
    context_.display->Flip();
  }
  LeaveModule();
  context_.cdDrives.UseSystemPrompt = 0;

  if (type < kTypeQuit || type > kTypeCreditsPekko) return 0;
  if (type == kTypeQuit) {
    // Its WM_DESTROY posts the WM_QUIT that ends the message loop.
    DestroyWindow(context_.mainWindow);
    return 1;
  }
  if (type == kTypeNone) return 0;
  if (!LoadModule(type)) return 0;
  EnterModule(type);
  if (DisplayReady() && (type < kTypeManagerFirst || type > kTypeManagerLast)) context_.display->ShowGdiSurface();
  return moduleWindow_ != nullptr ? 1 : 0;
}

// Window, StateExit, library: always in this order, whatever comes next.
void ModuleHost::LeaveModule() {
  if (moduleWindow_ != nullptr) {
    DestroyWindow(moduleWindow_);
    moduleWindow_ = nullptr;
  }
  if (stateExit_ != nullptr) {
    StateExitFn exitModule = stateExit_;
    stateExit_ = nullptr;
    exitModule();
  }
  stateEntry_ = nullptr;
  if (context_.moduleLibrary != nullptr) {
    FreeLibrary(context_.moduleLibrary);
    context_.moduleLibrary = nullptr;
  }
}

bool ModuleHost::LoadModule(ModuleType type) {
  const ModuleTypeInfo& info = ModuleTypeOf(type);
  context_.moduleLibrary = LoadLibraryA(info.library);
  const EntryRecord entry = info.entry;
  if (entry == EntryRecord::kAction) {
    parameters_.inAction = 1;
    context_.cdDrives.UseSystemPrompt = 1;
  } else if (entry != EntryRecord::kManager) {
    parameters_.inAction = 0;
  }
  if (context_.moduleLibrary == nullptr) {
    Debug("SwitchModule: the module library \"%s\" did not load.\n", info.library);
    return false;
  }
  auto entryFn = reinterpret_cast<StateEntryFn>(GetProcAddress(context_.moduleLibrary, "StateEntry"));
  auto exitFn = reinterpret_cast<StateExitFn>(GetProcAddress(context_.moduleLibrary, "StateExit"));
  if (entryFn == nullptr || exitFn == nullptr) {
    const char* missing = entryFn == nullptr && exitFn == nullptr ? "StateEntry and StateExit"
                          : entryFn == nullptr                    ? "StateEntry"
                                                                  : "StateExit";
    Debug("SwitchModule: the module library \"%s\" lacks the export %s.\n", info.library, missing);
    // Nothing of it is held: no later switch calls into a library that was
    // never entered.
    FreeLibrary(context_.moduleLibrary);
    context_.moduleLibrary = nullptr;
    return false;
  }
  stateEntry_ = entryFn;
  stateExit_ = exitFn;
  return true;
}

void ModuleHost::EnterModule(ModuleType type) {
  switch (ModuleTypeOf(type).entry) {
    case EntryRecord::kMainMenu:
      // Returning to the main menu closes any network connection.
      if (context_.networkServices.CloseProvider != nullptr) context_.networkServices.CloseProvider();
      parameters_.mainMenuEntry.FirstEntry = firstEntry_;
      firstEntry_ = 0;
      CallStateEntry(&parameters_.mainMenuEntry);
      StopMusic();
      PlayMusic(kMusicMainMenu);
      break;
    case EntryRecord::kManager:
      parameters_.managerEntry.type = type;
      CallStateEntry(&parameters_.managerEntry);
      StopMusic();
      PlayMusic(kMusicManager);
      break;
    case EntryRecord::kNone:  // PLAYMNGR: bound, not entered
      StopMusic();
      break;
    case EntryRecord::kOptions:
      if (type == 6 || type == 9 || type == 10)
        std::memcpy(context_.action.optionsValues, kOptionsValues, sizeof kOptionsValues);
      parameters_.optionsEntry.type = type;
      CallStateEntry(&parameters_.optionsEntry);
      StopMusic();
      PlayMusic(kMusicOptions);
      break;
    case EntryRecord::kAction:
      while (ShowCursor(FALSE) >= 0) {
      }
      StopMusic();
      std::memcpy(context_.action.actionStartValues, kActionStartValues, sizeof kActionStartValues);
      context_.action.actionType = type;
      CallStateEntry(&context_.action);
      break;
    case EntryRecord::kMedia:
      EnterMedia(type);
      break;
  }
}

void ModuleHost::EnterMedia(ModuleType type) {
  MediaRequest& request = parameters_.mediaEntry.request;
  ModuleType entered = type;
  if (const MovieRequest* movie = MovieOf(type)) {
    std::memset(&request, 0, sizeof request);
    request.requestMode = kShellMovieMode;
    CopySlot(request.requestPaths[0], movie->first);
    CopySlot(request.requestPaths[1], movie->second);
    entered = kTypeMedia;
  } else {
    std::memcpy(&request, &parameters_.savedRequest, sizeof request);
  }
  parameters_.mediaEntry.type = entered;
  if (entered == kTypeMedia) StopMusic();
  CallStateEntry(&parameters_.mediaEntry);
  if (entered == kTypeSavedMedia) StopMusic();
}

// The window is taken at once: music started after the entry can bring up
// the CD prompt, whose modal loop may already handle the module's next
// request.
HWND ModuleHost::CallStateEntry(void* record) {
  moduleWindow_ = stateEntry_(&context_, record);
  return moduleWindow_;
}

void ModuleHost::StopMusic() { music_.Stop(); }

void ModuleHost::PlayMusic(const char* name) {
  if (name != nullptr && context_.action.MusicEnabled) music_.Play(name, kMusicPauseSeconds);
}

void ModuleHost::RestartMenuMusic() { PlayMusic(MenuMusicOf(currentType_)); }

void ModuleHost::ReleaseSound() {
  if (context_.directSound != nullptr) context_.directSound->Release();
  context_.directSound = nullptr;
}

void ModuleHost::CreateSound() {
  // A device still held is given up first (its music stopped), so that
  // repeated requests do not leak DirectSound objects.
  if (context_.directSound != nullptr) {
    music_.Stop();
    ReleaseSound();
  }
  IDirectSound* created = nullptr;
  if (SUCCEEDED(DirectSoundCreate(nullptr, &created, nullptr)) && created != nullptr) {
    context_.directSound = created;
    created->SetCooperativeLevel(context_.mainWindow, DSSCL_NORMAL);
  }
}

bool ModuleHost::DisplayReady() const {
  return exclusiveDisplay_ != 0 && context_.display != nullptr && context_.display->HasSurfaces() != 0;
}
