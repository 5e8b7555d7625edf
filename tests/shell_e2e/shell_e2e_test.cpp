// The shell program end to end: start-up up to the first module, every
// request code, the keys the main window reacts to, the failures that stop
// start-up, and shutdown.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell_run.h"

namespace {

using shelltest::Event;
using shelltest::Outcome;
using shelltest::ShellRun;

// Compares the module events of a run with the expected lines.
void ExpectModuleEvents(const Outcome& run, const std::vector<std::string>& expected) {
  EXPECT_EQ(shelltest::DescribeLike(run.ModuleEvents(), expected), expected) << run.errors;
}

TEST(ShellStartUp, EntersTheMainMenuWithTheShellSetUp) {
  Outcome run = ShellRun().Script("1:1").Run();
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const Event* entry = run.Find("entry", "MAINMENU");
  ASSERT_NE(entry, nullptr) << run.errors;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"n", "1"},          {"first", "1"},       {"own", "0"},        {"pnz", "1"},
      {"win", "1"},        {"visible", "1"},     {"title", "Velmor 98"}, {"rect", "0,0,640,480"},
      {"style", "90000000"}, {"class", "1"},     {"classStyle", "35"}, {"classWindows", "1"},
      {"instance", "1"},   {"sem", "1"},         {"saver", "0"},      {"mode", "640x480x8"},
      {"excl", "1"},       {"surf", "1"},        {"net", "17"},       {"ds", "1"},
      {"music", "0"},      {"lowmem", "0"},      {"drives", "1"},     {"current", "D:\\"},
      {"lib", "1"},        {"cursor", "1"},      {"usp", "0"},        {"inAction", "0"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(entry->Get(key), value) << key;
  ExpectModuleEvents(run, {"load MAINMENU", "entry MAINMENU", "destroy MAINMENU", "exit MAINMENU window=0",
                           "unload MAINMENU"});
  const Event* end = run.Find("end", "process");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Get("saver"), "1") << "the screen saver is allowed again";
  EXPECT_TRUE(run.All("box").empty());
}

}  // namespace
