// The ModuleType table: which library a code loads, which entry record it
// receives and which menu music plays after it has been entered.
#pragma once

#include <cstdint>

#include "core/module_context.h"

// Request codes that are not module types.
enum : ModuleType {
  kRequestBack = 0,
  kTypeQuit = 1,
  kTypeMainMenu = 2,
  kTypeManagerFirst = 3,
  kTypeManagerLast = 4,
  kTypePlayManager = 5,
  kTypeOptionsFirst = 6,
  kTypeOptionsLast = 10,
  kTypeSavedMedia = 11,
  kTypeActionFirst = 12,
  kTypeActionReentered = 13,
  kTypeMovieCelebration = 14,
  kTypeMovieIntro = 15,
  kTypeMedia = 16,
  kTypeNone = 17,
  kTypeCreditsOrlen = 18,
  kTypeCreditsPekko = 19,
  kRequestReleaseSound = 20,
  kRequestCreateSound = 21,
  kRequestMusicOn = 22,
  kRequestMusicOff = 23,
};

// Which record a module's StateEntry receives as its second argument.
enum class EntryRecord { kNone, kMainMenu, kManager, kOptions, kMedia, kAction };

struct ModuleTypeInfo {
  const char* library;  // bare library name; nullptr: nothing is loaded
  EntryRecord entry;
  const char* menuMusic;  // played after the entry when music is enabled; nullptr: none
};

// The row of a code; codes outside 1 to 19 load nothing.
const ModuleTypeInfo& ModuleTypeOf(ModuleType type);

// The menu music of a module type, or nullptr.
inline const char* MenuMusicOf(ModuleType type) { return ModuleTypeOf(type).menuMusic; }

inline constexpr char kMusicMainMenu[] = "..\\data\\music\\tz98bump3.wav";
inline constexpr char kMusicManager[] = "..\\data\\music\\tz98bump6.wav";
inline constexpr char kMusicOptions[] = "..\\data\\music\\tz98bump2.wav";
// Every music cue pauses this long between repetitions.
inline constexpr int32_t kMusicPauseSeconds = 60;
