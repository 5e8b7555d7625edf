// The ModuleType table (see module_types.h).
#include "core/module_types.h"

namespace {

constexpr ModuleTypeInfo kNothing = {nullptr, EntryRecord::kNone, nullptr};
constexpr ModuleTypeInfo kMainMenu = {"MAINMENU", EntryRecord::kMainMenu, kMusicMainMenu};
constexpr ModuleTypeInfo kManager = {"GENMNGR", EntryRecord::kManager, kMusicManager};
// PLAYMNGR is loaded and bound but not entered.
constexpr ModuleTypeInfo kPlayManager = {"PLAYMNGR", EntryRecord::kNone, nullptr};
constexpr ModuleTypeInfo kOptions = {"OPTIONS", EntryRecord::kOptions, kMusicOptions};
constexpr ModuleTypeInfo kMedia = {"VELMORU", EntryRecord::kMedia, nullptr};
constexpr ModuleTypeInfo kAction = {"ACTION", EntryRecord::kAction, nullptr};

// Indexed by code, 0 to 19.
constexpr const ModuleTypeInfo* kTable[] = {
    &kNothing,      // 0: back, a request code
    &kNothing,      // 1: quit
    &kMainMenu,     // 2
    &kManager,      // 3
    &kManager,      // 4
    &kPlayManager,  // 5
    &kOptions,      // 6
    &kOptions,      // 7
    &kOptions,      // 8
    &kOptions,      // 9
    &kOptions,      // 10
    &kMedia,        // 11: the request a module left in savedRequest
    &kAction,       // 12
    &kAction,       // 13
    &kMedia,        // 14: movie
    &kMedia,        // 15: movie
    &kMedia,        // 16: the request a module left in savedRequest
    &kNothing,      // 17: leave the module, load nothing
    &kMedia,        // 18: movie
    &kMedia,        // 19: movie
};

}  // namespace

const ModuleTypeInfo& ModuleTypeOf(ModuleType type) {
  if (type >= sizeof kTable / sizeof kTable[0]) return kNothing;
  return *kTable[type];
}
