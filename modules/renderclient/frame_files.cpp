// Frame file names and the output folder of the render client.
#include "frame_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace renderclient {

namespace fs = std::filesystem;

// Builds frame file names, recognises them again, and clears old ones from the output folder. The
// number is padded to four digits but not cut: 7 gives frame_0007.png and 12345 gives
// frame_12345.png. IsFrameFileName must accept whatever is built here, since PrepareFrameFolder
// removes only the names it accepts.
std::string FramePath(const std::string& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%04d.png", frame);
  return (fs::path(dir) / name).string();
}

bool IsFrameFileName(const std::string& name) {
  const std::string prefix = "frame_", suffix = ".png";
  // The shortest name has 6 + 4 + 4 = 14 characters, so frame_123.png with 13 is refused.
  if (name.size() < prefix.size() + 4 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

bool PrepareFrameFolder(const std::string& dir, std::string* why) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    *why = "cannot make the folder " + dir + (ec ? ": " + ec.message() : ": a file of that name is in the way");
    return false;
  }
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (!IsFrameFileName(entry.path().filename().string())) continue;
    // A folder of that name is not a frame this program wrote.
    std::error_code kind;
    // A link to a folder is not skipped: fs::remove deletes the link itself, not what it points
    // to.
    if (entry.is_directory(kind) && !entry.is_symlink(kind)) continue;
    std::error_code removed;
    fs::remove(entry.path(), removed);
    if (removed) {
      *why = "cannot remove the old frame " + entry.path().string() + ": " + removed.message();
      return false;
    }
  }
  // The loop also stops when reading fails, so the error is told apart from a normal end here.
  if (ec) {
    *why = "cannot read the folder " + dir + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace renderclient
