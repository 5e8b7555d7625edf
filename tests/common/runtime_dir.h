// The folder of the running program: build/<preset>/bin, where the programs,
// the platform library and the modules of a build lie side by side.
#pragma once

#include <unistd.h>

#include <string>

namespace velmor::test {

inline std::string RuntimeDir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

}  // namespace velmor::test
