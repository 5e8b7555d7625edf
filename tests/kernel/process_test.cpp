// ExitProcess, run in a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_folder.h"

namespace {

TEST(ExitProcess, EndsAtOnceWithItsCodeAndFlushedFiles) {
  velmor::test::TempFolder tree;
  const std::string out = tree.path() + "/out.txt";
  // The child program is built beside this one.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kernel_exit_process";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(program.c_str(), "kernel_exit_process", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  std::ifstream file(out);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "buffered");  // flushed, and no static destructor ran
}

}  // namespace
