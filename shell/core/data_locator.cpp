// The data file locator and its CD prompt (see data_locator.h).
#include "core/data_locator.h"

#include <cstdio>
#include <cstring>

#include "core/module_context.h"
#include "display_manager.h"
#include "message_box.h"
#include "velmor_files.h"
#include "windows.h"

namespace {

// Where the game keeps its data on the disc, below the drive root.
constexpr char kDiscDataFormat[] = "%svelmor98\\data\\%s";
constexpr char kPromptFormat[] = "Please insert '%s' CD.";
// A disc without a name still gets a prompt the user can answer.
constexpr char kUnnamedDiscPrompt[] = "Please insert the CD.";
constexpr char kPromptCaption[] = "Velmor '98";
constexpr int kCancelButton = 3;

// The optional card-art folders: a file missing there is no reason to ask
// for the disc.
constexpr const char* kOptionalFolders[] = {"\\data\\action\\dalby\\", "\\data\\dalby\\"};

const char* DiscName(int32_t disc) {
  switch (disc) {
    case kDiscVelmor98: return "Velmor '98";
    case kDiscVelmor101: return "Velmor 101";
    default: return nullptr;
  }
}

void LowerCaseInPlace(char* name) {
  for (char* c = name; *c != '\0'; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

// Whether the file opens for reading; it is closed again at once, the
// caller opens it itself.
bool Readable(const char* path) {
  FILE* file = PlatformOpenFile(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

enum class Try { kFound, kMissing, kTooLong };

// Formats the disc path of name on drive into path and tries it. A path
// that does not fit is not written at all.
Try TryDrive(const char* drive, const char* name, char* path, size_t pathSize) {
  int length = std::snprintf(nullptr, 0, kDiscDataFormat, drive, name);
  if (length < 0 || static_cast<size_t>(length) >= pathSize) return Try::kTooLong;
  std::snprintf(path, pathSize, kDiscDataFormat, drive, name);
  return Readable(path) ? Try::kFound : Try::kMissing;
}

int Refuse(const char* name, char* path) {
  path[0] = '\0';
  char line[160];
  std::snprintf(line, sizeof line, "LocateDataFile: the path of %.100s does not fit the buffer.\n", name);
  OutputDebugStringA(line);
  return 0;
}

bool IsOptional(const char* name) {
  for (const char* folder : kOptionalFolders)
    if (std::strstr(name, folder) != nullptr) return true;
  return false;
}

// Asks for the disc; true when the user wants another try. A prompt that
// cannot be shown counts as a cancel, so a missing file never loops without
// end.
bool PromptForDisc(ModuleContext* context, int32_t disc) {
  char text[64];
  const char* discName = DiscName(disc);
  if (discName != nullptr) {
    std::snprintf(text, sizeof text, kPromptFormat, discName);
  } else {
    std::snprintf(text, sizeof text, "%s", kUnnamedDiscPrompt);
  }
  if (context->cdDrives.UseSystemPrompt != 0) {
    int answer = MessageBoxA(nullptr, text, kPromptCaption, MB_RETRYCANCEL | MB_SYSTEMMODAL);
    return answer != 0 && answer != IDCANCEL;
  }
  if (context->display != nullptr) context->display->ShowGdiSurface();
  MessageBoxWindow box;
  int answer = box.RunMessageBox(context, 0, text, nullptr, 0, 0, 0, "Ok", "", "Cancel", 0);
  return answer != 0 && answer != kCancelButton;
}

}  // namespace

int LocateDataFile(ModuleContext* context, int32_t disc, char* name, char* path, size_t pathSize) {
  if (context == nullptr || name == nullptr || path == nullptr || pathSize == 0) return 0;
  CdDriveList& list = context->cdDrives;
  LowerCaseInPlace(name);

  // An installed copy, relative to the current folder, comes first.
  if (Readable(name)) {
    size_t length = std::strlen(name);
    if (length >= pathSize) return Refuse(name, path);
    std::memcpy(path, name, length + 1);
    return 1;
  }

  // The drive that had the last file found.
  Try found = Try::kMissing;
  if (list.current != nullptr) {
    found = TryDrive(list.current, name, path, pathSize);
    if (found == Try::kTooLong) return Refuse(name, path);
  }
  if (found != Try::kFound && IsOptional(name)) return 0;

  const int32_t count = list.count < kMaxCdDrives ? list.count : kMaxCdDrives;
  while (found != Try::kFound) {
    for (int32_t i = 0; i < count && found != Try::kFound; ++i) {
      if (list.drives[i] == nullptr) continue;
      list.current = list.drives[i];
      found = TryDrive(list.current, name, path, pathSize);
      if (found == Try::kTooLong) return Refuse(name, path);
    }
    if (found != Try::kFound && !PromptForDisc(context, disc)) return 0;
  }
  return 1;
}

int LocateGameFile(void* context, char* name, char* path, size_t pathSize) {
  return LocateDataFile(static_cast<ModuleContext*>(context), kDiscVelmor98, name, path, pathSize);
}
