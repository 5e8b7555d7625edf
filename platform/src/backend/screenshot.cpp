// Screenshots: where they go and what they are called.
#include "backend/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/settings.h"

namespace velmor::backend {

namespace {

// Creates each prefix of the path in turn: "/a/b" gives mkdir of "/a", then "/a/b". Starting at 1
// skips the empty prefix before a leading slash, and EEXIST lets folders already there pass.
bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result must be
  // checked to be a directory.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ScreenshotFolder() {
  std::string folder = Setting("SCREENSHOTS");
  if (!folder.empty()) return folder;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the choice falls through to HOME.
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/velmor/screenshots";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.local/share/velmor/screenshots";
  return "/tmp/velmor-screenshots";
}

std::string SaveScreenshot(const Frame& frame) {
  const std::string folder = ScreenshotFolder();
  if (!MakeFolders(folder)) return "";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  // Several in one second get a counter; an existing file is never replaced.
  for (int n = 0; n < 1000; ++n) {
    std::string path = folder + "/velmor-" + stamp + (n == 0 ? "" : "-" + std::to_string(n)) + ".png";
    // O_EXCL makes the existence test and the creation one step, so two processes saving in the
    // same second cannot claim one name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    close(fd);  // claimed: the writer fills it in
    if (WriteFramePng(frame, path)) return path;
    // The claimed file goes again, so a failed write leaves no empty or partial PNG behind.
    std::remove(path.c_str());
    return "";
  }
  return "";
}

}  // namespace velmor::backend
