// ExitProcess while another thread runs: the process ends at once with the
// code, buffered file output is flushed, and static destructors do not run
// (they would run under the still-running thread). The file named by the
// argument tells the test what happened.
#include <cstdio>

#include "windows.h"

namespace {

FILE* g_out = nullptr;

struct Static {
  ~Static() {
    if (g_out != nullptr) std::fputs(" destructor", g_out);
  }
} g_static;

DWORD WINAPI Forever(LPVOID) {
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_out = std::fopen(argv[1], "w");
  if (g_out == nullptr) return 2;
  std::fputs("buffered", g_out);  // not flushed by hand
  CreateThread(nullptr, 0, Forever, nullptr, 0, nullptr);
  ExitProcess(7);
}
