// Win32 path translation. Whatever the name, a path on a drive (a letter, a
// rooted path on the current drive, a relative path from a current
// directory on a drive) resolves inside that drive's folder, and every
// translation is a clean host path that translates to itself again.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "velmor_files.h"
#include "velmor_testing/drives.h"

namespace {

// Drive C is the current directory, so that rooted and relative names are
// paths on a drive too (the fuzzer's own paths stay relative to it); the
// CD-ROM drives are scratch folders, one inside the other, with a sibling
// whose name extends the first.
struct Drives {
  Drives() {
    char pattern[] = "/dev/shm/velmor-fuzz-paths-XXXXXX";
    char fallback[] = "/tmp/velmor-fuzz-paths-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) made = mkdtemp(fallback);
    FUZZ_CHECK(made != nullptr);
    top = made;
    char cwd[4096];
    FUZZ_CHECK(getcwd(cwd, sizeof cwd) != nullptr);
    c = cwd;
    d = top + "/cd";
    e = top + "/cd/inner";
    for (const std::string& folder : {d, d + "_evil", d + "/VELMOR98", d + "/VELMOR98/Data", e})
      FUZZ_CHECK(mkdir(folder.c_str(), 0755) == 0);
    for (const std::string& file : {d + "_evil/secret", d + "/VELMOR98/x.bmp", e + "/Tune.WAV"}) {
      FILE* f = std::fopen(file.c_str(), "wb");
      FUZZ_CHECK(f != nullptr);
      std::fclose(f);
    }
    velmor::testing::SetDriveMap({d, e}, c);
  }
  ~Drives() { std::filesystem::remove_all(top); }
  std::string top, c, d, e;
};

bool Translate(const std::string& name, std::string* host) {
  char buffer[8192];
  const DWORD n = PlatformTranslatePath(name.c_str(), buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return false;
  *host = std::string(buffer, n);
  return true;
}

bool Inside(const std::string& host, const std::string& root) {
  return host == root || host.compare(0, root.size() + 1, root + "/") == 0;
}

// Which drive's folder the name must stay in, or empty for host paths.
std::string RootFor(const Drives& drives, const std::string& name) {
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    switch (std::toupper(static_cast<unsigned char>(name[0]))) {
      case 'C': return drives.c;
      case 'D': return drives.d;
      case 'E': return drives.e;
      default: return "?";  // no such drive: it must not translate at all
    }
  }
  if (name[0] == '/') return "";
  return drives.c;  // rooted on the current drive, or relative to the current directory on it
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drives drives;  // its scratch folders go at exit
  if (size > 1024) return 0;
  std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  if (name.empty()) return 0;
  std::string host;
  if (!Translate(name, &host)) return 0;
  const std::string root = RootFor(drives, name);
  FUZZ_CHECK(root != "?");
  if (!root.empty()) FUZZ_CHECK(Inside(host, root));
  // A clean absolute host path: no empty, "." or ".." component.
  FUZZ_CHECK(!host.empty() && host[0] == '/');
  if (host != "/") {
    FUZZ_CHECK(host.back() != '/');
    for (size_t at = 1; at <= host.size();) {
      const size_t end = std::min(host.find('/', at), host.size());
      const std::string part = host.substr(at, end - at);
      FUZZ_CHECK(!part.empty() && part != "." && part != "..");
      at = end + 1;
    }
  }
  std::string again;
  FUZZ_CHECK(Translate(host, &again));
  FUZZ_CHECK(again == host);
  if (FILE* f = PlatformOpenFile(name.c_str(), "rb")) std::fclose(f);
  return 0;
}
