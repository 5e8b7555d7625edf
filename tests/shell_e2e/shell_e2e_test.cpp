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
  // The expected lines name just some of the fields the fixtures log, so the events are described
  // after their pattern first. Comparing whole vectors then checks the order of the calls along
  // with their content.
  EXPECT_EQ(shelltest::DescribeLike(run.ModuleEvents(), expected), expected) << run.errors;
}

TEST(ShellStartUp, EntersTheMainMenuWithTheShellSetUp) {
  // "1:1" makes the first StateEntry of the process post request code 1, the quit request, so the
  // program ends by itself. A script without that code needs another way to end the program, as in
  // the Delete test.
  Outcome run = ShellRun().Script("1:1").Run();
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const Event* entry = run.Find("entry", "MAINMENU");
  ASSERT_NE(entry, nullptr) << run.errors;
  // The values are text, as the fixture logged them. "pnz" counts the non-zero bytes of the whole
  // parameter block: "first" holds 1 and accounts for one byte, so a count of 1 proves the rest of
  // the block is zero. "style" is hexadecimal and means WS_POPUP | WS_VISIBLE, while "classStyle"
  // is decimal. "net" counts the non-null pointers in the network service table.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"n", "1"},          {"first", "1"},       {"own", "0"},        {"pnz", "1"},
      {"win", "1"},        {"visible", "1"},     {"title", "Velmor 98"}, {"rect", "0,0,640,480"},
      {"style", "90000000"}, {"class", "1"},     {"classStyle", "35"}, {"classWindows", "1"},
      {"instance", "1"},   {"sem", "1"},         {"saver", "0"},      {"display", "640x480x8"},
      {"excl", "1"},       {"surf", "1"},        {"net", "17"},       {"ds", "1"},
      {"music", "0"},      {"lowmem", "0"},      {"drives", "1"},     {"current", "D:\\"},
      {"lib", "1"},        {"cursor", "1"},      {"usp", "0"},        {"inAction", "0"},
  };
  // EXPECT inside the loop reports all differing fields in one run, each with its key.
  for (const auto& [key, value] : expected) EXPECT_EQ(entry->Get(key), value) << key;
  // The window has to go before StateExit runs: "destroy" precedes "exit", and window=0 says that
  // the module's window no longer existed when its exit was called.
  ExpectModuleEvents(run, {"load MAINMENU", "entry MAINMENU", "destroy MAINMENU", "exit MAINMENU window=0",
                           "unload MAINMENU"});
  // The observer logs this event from a destructor that runs after the program's static objects
  // are gone, so it shows what the process left behind, not a state during shutdown.
  const Event* end = run.Find("end", "process");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Get("saver"), "1") << "the screen saver is allowed again";
  EXPECT_EQ(end->Get("audio"), "0") << "the music stopped and the sound device released";
  // The start count was taken before the program's own objects existed, which makes it the
  // baseline: an equal count at the end means no net handle was left open.
  EXPECT_EQ(end->Get("handles"), run.Find("start", "process")->Get("handles")) << "the semaphore closed";
  EXPECT_TRUE(run.All("box").empty());
}

// One request sequence and the module calls it must give.
struct RequestCase {
  // Becomes the suffix of the test's name, so it must be unique within the suite and hold nothing
  // but letters, digits and underscores.
  const char* name;
  // The number before each colon counts StateEntry calls over the whole process. A module that is
  // loaded but not entered does not advance it.
  const char* script;
  // The whole run from the first load to the last unload. A line carries just the fields that
  // matter to its case.
  std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the script with a failing
// case; without it the parameter would appear as raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name << " (" << c.script << ")"; }

class ShellRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ShellRequests, GiveTheModuleCallsAndRecords) {
  const RequestCase& c = GetParam();
  Outcome run = ShellRun().Script(c.script).Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  ExpectModuleEvents(run, c.expected);
}

// The main menu's start and its end at a quit request.
const char* const kMenuStarts[] = {"load MAINMENU", "entry MAINMENU n=1 first=1"};
// This is the order the shell must keep when it leaves a module: destroy the window, call
// StateExit, then unload the library.
const char* const kMenuLeft[] = {"destroy MAINMENU", "exit MAINMENU", "unload MAINMENU"};

// Joins the parts into one flat list in the order given. An empty part adds nothing, which the
// missing-library case relies on.
std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// Vector copies of the two arrays, so that the case tables can mix them with braced lists in one
// call of Lines.
const std::vector<std::string> kStart(std::begin(kMenuStarts), std::end(kMenuStarts));
const std::vector<std::string> kLeaveMenu(std::begin(kMenuLeft), std::end(kMenuLeft));
// Fits a module that had a window and whose exit needs no field checked. The cases for a module
// without a window, or with the cursor checked at the exit, spell their lines out instead.
std::vector<std::string> Left(const std::string& module) {
  return {"destroy " + module, "exit " + module, "unload " + module};
}

// Sixteen values, the number the fixture joins for "start": a group of eight that appears twice in
// the same order.
const char kActionStart[] = "103,138,191,192,288,293,255,345,103,138,191,192,288,293,255,345";
// The four option values found at the entry of OPTIONS after requests 6, 9 and 10. Request 7
// leaves them at 0,0,0,0 in a fresh process, and request 8 shows what an earlier request wrote.
const char kOptionsWritten[] = "3073,3073,48129,76801";

// Reading a case: in "1:3;2:1" the main menu is entry 1 and posts 3, GENMNGR becomes entry 2 and
// posts 1 to quit. In "1:5,0;2:1" PLAYMNGR is never entered, so the menu that 0 brings back is
// entry 2. Requests 14, 15, 18 and 19 all reach VELMORU as type 16 and differ in their paths. A
// repeated 13 enters ACTION again while a repeated 12 does not. Request 12 sets inAction to 1, 3
// leaves it alone and 6 finds it 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, ShellRequests,
    ::testing::Values(
        RequestCase{"Manager3", "1:3;2:1",
                    Lines({kStart, kLeaveMenu, {"load GENMNGR", "entry GENMNGR n=2 type=3 own=0 inAction=0 lib=1"},
                           Left("GENMNGR")})},
        RequestCase{"Manager4", "1:4;2:1",
                    Lines({kStart, kLeaveMenu, {"load GENMNGR", "entry GENMNGR type=4"}, Left("GENMNGR")})},
        // PLAYMNGR is bound but not entered; leaving it still calls its exit.
        RequestCase{"PlayManagerBoundNotEntered", "1:5,0;2:1",
                    Lines({kStart, kLeaveMenu, {"load PLAYMNGR", "exit PLAYMNGR", "unload PLAYMNGR"},
                           {"load MAINMENU", "entry MAINMENU n=2 first=0"}, kLeaveMenu})},
        RequestCase{"Options6WritesTheValues", "1:6;2:1",
                    Lines({kStart, kLeaveMenu, {"load OPTIONS", std::string("entry OPTIONS type=6 opt=") + kOptionsWritten},
                           Left("OPTIONS")})},
        RequestCase{"Options9WritesTheValues", "1:9;2:1",
                    Lines({kStart, kLeaveMenu, {"load OPTIONS", std::string("entry OPTIONS type=9 opt=") + kOptionsWritten},
                           Left("OPTIONS")})},
        RequestCase{"Options10WritesTheValues", "1:10;2:1",
                    Lines({kStart, kLeaveMenu, {"load OPTIONS", std::string("entry OPTIONS type=10 opt=") + kOptionsWritten},
                           Left("OPTIONS")})},
        RequestCase{"Options7LeavesTheValues", "1:7;2:1",
                    Lines({kStart, kLeaveMenu, {"load OPTIONS", "entry OPTIONS type=7 opt=0,0,0,0"}, Left("OPTIONS")})},
        RequestCase{"Options8AfterOptions6KeepsTheValues", "1:6;2:8;3:1",
                    Lines({kStart, kLeaveMenu, {"load OPTIONS", "entry OPTIONS type=6"}, Left("OPTIONS"),
                           {"load OPTIONS", std::string("entry OPTIONS type=8 opt=") + kOptionsWritten},
                           Left("OPTIONS")})},
        RequestCase{"SavedRequest11", "1:save=..\\data\\movies\\goal.mpg,11;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load VELMORU", "entry VELMORU type=11 mode=7 p0=..\\data\\movies\\goal.mpg p1=-"},
                           Left("VELMORU")})},
        RequestCase{"SavedRequest16", "1:save=..\\data\\movies\\goal.mpg,16;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load VELMORU", "entry VELMORU type=16 mode=7 p0=..\\data\\movies\\goal.mpg"},
                           Left("VELMORU")})},
        RequestCase{"NothingSaved16", "1:16;2:1",
                    Lines({kStart, kLeaveMenu, {"load VELMORU", "entry VELMORU type=16 rnz=0"}, Left("VELMORU")})},
        RequestCase{"Movie14", "1:14;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load VELMORU", "entry VELMORU type=16 mode=2 p0=..\\data\\movies\\celeb.mpg p1=-"},
                           Left("VELMORU")})},
        RequestCase{"Movie15TwoPaths", "1:15;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load VELMORU", "entry VELMORU type=16 mode=2 p0=..\\data\\movies\\orlen.mpg "
                                            "p1=..\\data\\movies\\intro.mpg"},
                           Left("VELMORU")})},
        RequestCase{"Movie18", "1:18;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load VELMORU", "entry VELMORU type=16 mode=2 p0=..\\data\\movies\\credits_orlen.mpg"},
                           Left("VELMORU")})},
        RequestCase{"Movie19", "1:19;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load VELMORU", "entry VELMORU type=16 mode=2 p0=..\\data\\movies\\credits_pekko.mpg"},
                           Left("VELMORU")})},
        // A movie built by the shell replaces what a module saved.
        RequestCase{"MovieIgnoresTheSavedRequest", "1:save=..\\x.mpg,14;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load VELMORU", "entry VELMORU type=16 mode=2 p0=..\\data\\movies\\celeb.mpg"},
                           Left("VELMORU")})},
        RequestCase{"Action12HidesTheCursor", "1:12;2:1",
                    Lines({kStart, kLeaveMenu,
                           {"load ACTION", std::string("entry ACTION type=12 self=1 cursor=-1 usp=1 start=") + kActionStart,
                            "destroy ACTION", "exit ACTION cursor=0 usp=1", "unload ACTION"}})},
        RequestCase{"Action13ReenteredWhileCurrent", "1:13;2:13;3:1",
                    Lines({kStart, kLeaveMenu, {"load ACTION", "entry ACTION n=2 type=13"}, Left("ACTION"),
                           {"load ACTION", "entry ACTION n=3 type=13"}, Left("ACTION")})},
        RequestCase{"Action12NotReentered", "1:12;2:12,1",
                    Lines({kStart, kLeaveMenu, {"load ACTION", "entry ACTION n=2 type=12"}, Left("ACTION")})},
        RequestCase{"CurrentModuleNotReentered", "1:2,1", Lines({kStart, kLeaveMenu})},
        // Loading GENMNGR leaves inAction as ACTION set it.
        RequestCase{"InActionAcrossModules", "1:12;2:3;3:6;4:1",
                    Lines({kStart, kLeaveMenu, {"load ACTION", "entry ACTION"}, Left("ACTION"),
                           {"load GENMNGR", "entry GENMNGR inAction=1 usp=0 cursor=0"}, Left("GENMNGR"),
                           {"load OPTIONS", "entry OPTIONS inAction=0"}, Left("OPTIONS")})},
        RequestCase{"BackReturnsToTheMenu", "1:3;2:0;3:1",
                    Lines({kStart, kLeaveMenu, {"load GENMNGR", "entry GENMNGR n=2"}, Left("GENMNGR"),
                           {"load MAINMENU", "entry MAINMENU n=3 first=0"}, kLeaveMenu})},
        // Back at once: the menu is left and nothing is loaded; a second back
        // is ignored (0 is the current type).
        RequestCase{"BackRightAfterStartUp", "1:0,0,1", Lines({kStart, kLeaveMenu})},
        RequestCase{"Code17ThenBack", "1:17,0;2:1",
                    Lines({kStart, kLeaveMenu, {"load MAINMENU", "entry MAINMENU n=2 first=0"}, kLeaveMenu})},
        RequestCase{"Code24LikeCode17", "1:24,0;2:1",
                    Lines({kStart, kLeaveMenu, {"load MAINMENU", "entry MAINMENU n=2 first=0"}, kLeaveMenu})},
        RequestCase{"Code1000LikeCode17", "1:1000,0;2:1",
                    Lines({kStart, kLeaveMenu, {"load MAINMENU", "entry MAINMENU n=2"}, kLeaveMenu})},
        // A module without a window is left without a window to destroy.
        RequestCase{"ModuleWithoutWindow", "1:3;2:nowindow,1",
                    Lines({kStart, kLeaveMenu, {"load GENMNGR", "entry GENMNGR", "exit GENMNGR", "unload GENMNGR"}})}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });


// A library that is missing or lacks an export ends the switch with nothing
// entered; the debug output says why, and a later request still works.
struct BrokenModuleCase {
  const char* name;
  const char* variant;  // "" for a missing library
  // The events between leaving the menu and returning to it. A library that lacks an export still
  // logs its load and unload, because these come from its constructor and destructor and not from
  // the exports.
  std::vector<std::string> loaded;
  // Looked for as a part of the error output, so other messages around it do not matter.
  const char* debug;
};

void PrintTo(const BrokenModuleCase& c, std::ostream* out) { *out << c.name; }

class ShellBrokenModules : public ::testing::TestWithParam<BrokenModuleCase> {};

TEST_P(ShellBrokenModules, EndTheSwitchAndSayWhy) {
  const BrokenModuleCase& c = GetParam();
  ShellRun shell;
  if (std::string(c.variant).empty()) {
    shell.Without("GENMNGR");
  } else {
    shell.Variant("GENMNGR", c.variant);
  }
  // The main menu posts both requests from its one entry: 3 leaves the menu and fails, then 0 must
  // still bring the menu back, whose second entry quits. VELMOR_DEBUG=1 is set because the reason
  // is expected in the error output.
  Outcome run = shell.Script("1:3,0;2:1").Env("VELMOR_DEBUG=1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // The menu returns as n=2 because the broken module was not entered and so added no entry to the
  // log.
  ExpectModuleEvents(run, Lines({kStart, kLeaveMenu, c.loaded, {"load MAINMENU", "entry MAINMENU n=2 first=0"},
                                 kLeaveMenu}));
  EXPECT_NE(run.errors.find(c.debug), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ShellBrokenModules,
    ::testing::Values(
        BrokenModuleCase{"Missing", "", {}, "SwitchModule: the module library \"GENMNGR\" did not load."},
        BrokenModuleCase{"WithoutStateEntry", "noentry", {"load GENMNGR", "unload GENMNGR"},
                         "SwitchModule: the module library \"GENMNGR\" lacks the export StateEntry."},
        BrokenModuleCase{"WithoutStateExit", "noexit", {"load GENMNGR", "unload GENMNGR"},
                         "SwitchModule: the module library \"GENMNGR\" lacks the export StateExit."}),
    [](const ::testing::TestParamInfo<BrokenModuleCase>& info) { return std::string(info.param.name); });

// The idle action resumes on a timer tick, which Windows delivers when no other message is
// waiting. The injected keys are therefore handled before the quit request is posted and cannot be
// overtaken by it.
TEST(ShellKeys, AltCombinationsDoNothing) {
  // Alt+F4 would close the main window without leaving the module; the
  // module is still left by the quit request that follows.
  Outcome run = ShellRun().Script("1:altf4,altspace,idle,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Had Alt+F4 closed the window, the lines for leaving the menu would be absent, as they are
  // after the Delete key.
  ExpectModuleEvents(run, Lines({kStart, kLeaveMenu}));
}

TEST(ShellKeys, DeleteEndsTheProgramWithoutLeavingTheModule) {
  // No quit request follows, so the key itself has to end the process.
  Outcome run = ShellRun().Script("1:delete").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.Find("exit", "MAINMENU"), nullptr);
  EXPECT_EQ(run.Find("destroy", "MAINMENU"), nullptr);
  // Skipping the module's exit does not skip the shell's own shutdown: the process still ends
  // normally and the screen saver is released.
  const Event* end = run.Find("end", "process");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Get("saver"), "1");
}

// The spaces around each name match the whole file system field of a mount line, so a device or
// path that merely contains "udf" does not count. When the list cannot be opened the first getline
// fails and the answer is false.
bool OpticalMediaMounted() {
  std::ifstream mounts("/proc/mounts");
  std::string line;
  while (std::getline(mounts, line))
    if (line.find(" iso9660 ") != std::string::npos || line.find(" udf ") != std::string::npos) return true;
  return false;
}

TEST(ShellStartUp, WithoutCdDriveShowsTheBoxAndEndsWithZero) {
  // The test needs a machine on which no disc can be detected, and a mounted one could change the
  // outcome although the drive list is empty.
  if (OpticalMediaMounted()) GTEST_SKIP() << "an optical disc is mounted on this machine";
  // No script is needed, since no module is entered that could run it.
  Outcome run = ShellRun().CdDrives({}).Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(run.ModuleEvents().empty());
  std::vector<const Event*> boxes = run.All("box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->Get("text"), "Could not detect CD drive.");
  EXPECT_EQ(boxes[0]->Get("caption"), "Velmor '98");
  EXPECT_EQ(boxes[0]->Number("type"), 0);  // MB_OK
  ASSERT_NE(run.Find("end", "process"), nullptr) << "static objects destroyed, process ended normally";
}

TEST(ShellStartUp, WithoutDirectSoundShowsTheErrorAndReturnsMinusOne) {
  // The script is there for the failing case: should start-up reach the menu after all, the run
  // still ends.
  Outcome run = ShellRun().Env("VELMOR_AUDIO=off").Script("1:1").Run();
  // An exit status keeps the low eight bits, so -1 arrives as 255.
  EXPECT_EQ(run.exitCode, 255) << run.errors;  // -1
  EXPECT_TRUE(run.ModuleEvents().empty());
  std::vector<const Event*> boxes = run.All("box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->Get("text"), "Unable to initialize Direct Sound.");
  // Caption texts are compared exactly, and this one differs from the "Velmor '98" of the CD box
  // in case and spacing as well as in the added word.
  EXPECT_EQ(boxes[0]->Get("caption"), "VELMOR'98 Error");
  EXPECT_EQ(boxes[0]->Number("type"), 0x10);  // MB_ICONERROR
  const Event* end = run.Find("end", "process");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Get("saver"), "1") << "a start-up that stops gives the screen saver back";
}

// The parameter is a value for VELMOR_OBSERVE_FAIL, passed on unchanged.
class ShellDisplayFailures : public ::testing::TestWithParam<const char*> {};

TEST_P(ShellDisplayFailures, EndStartUpWithZeroAndNoMessage) {
  // The observer cuts the value at its first colon: "SetDisplayMode:1:0x80004005" fails one call
  // with that result. "CreateWindowExA" alone takes the defaults, one failure with result 0, which
  // is a null window handle.
  Outcome run =
      ShellRun().Env(std::string("VELMOR_OBSERVE_FAIL=") + GetParam()).Env("VELMOR_DEBUG=1").Script("1:1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(run.ModuleEvents().empty());
  EXPECT_TRUE(run.All("box").empty());
  // The window has a message of its own, while the four DirectDraw calls share one. The comparison
  // works because the window case is written without a count or result.
  const bool window = std::string(GetParam()) == "CreateWindowExA";
  EXPECT_NE(run.errors.find(window ? "WinMain: the main window could not be created."
                                   : "WinMain: the exclusive 640 x 480 x 8 display could not be set up."),
            std::string::npos)
      << run.errors;
  const Event* end = run.Find("end", "process");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Get("saver"), "1");
}

// DDERR_GENERIC for the DirectDraw calls.
INSTANTIATE_TEST_SUITE_P(Calls, ShellDisplayFailures,
                         ::testing::Values("CreateWindowExA", "DirectDrawCreate:1:0x80004005",
                                           "SetCooperativeLevel:1:0x80004005", "SetDisplayMode:1:0x80004005",
                                           "CreateSurface:1:0x80004005"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // A colon is not allowed in a test name, so the call name alone is
                           // kept. Without a colon, find gives npos and substr returns the whole
                           // string. Listing one call twice would produce the same name twice.
                           std::string name(info.param);
                           return name.substr(0, name.find(':'));
                         });

struct MemoryCase {
  unsigned long long bytes;
  // The expected "lowmem" field of the main menu's entry, 1 or 0.
  int low;
};

class ShellMemoryProbe : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ShellMemoryProbe, SetsLowMemoryAtSixteenMegabytesOrLess) {
  // Written in decimal because the observer parses the size in base 10.
  Outcome run =
      ShellRun().Env("VELMOR_OBSERVE_MEMORY=" + std::to_string(GetParam().bytes)).Script("1:1").Run();
  const Event* entry = run.Find("entry", "MAINMENU");
  ASSERT_NE(entry, nullptr) << run.errors;
  EXPECT_EQ(entry->Number("lowmem"), GetParam().low);
}

// Must be 64 bits wide: 4096 megabytes are 4294967296 bytes, one more than 32 bits can hold, and a
// truncated size would be 0 and look like low memory.
constexpr unsigned long long kMegabyte = 1024 * 1024;
// The third size is 16777216 + 943718 = 17720934 bytes and still counts as low, while 17
// megabytes, 17825792 bytes, do not. The flag therefore changes between these two and not right
// above 16 megabytes.
INSTANTIATE_TEST_SUITE_P(Sizes, ShellMemoryProbe,
                         ::testing::Values(MemoryCase{8 * kMegabyte, 1}, MemoryCase{16 * kMegabyte, 1},
                                           MemoryCase{16 * kMegabyte + 9 * kMegabyte / 10, 1},
                                           MemoryCase{17 * kMegabyte, 0}, MemoryCase{4096 * kMegabyte, 0}));

TEST(ShellSound, ModulesTakeTheDeviceAndGiveItBack) {
  // Requests are posted, so nothing has changed when the action after them runs. Each idle lets
  // the main window handle the request before mark logs the context; without it the marks would
  // show the state before the request.
  Outcome run = ShellRun().Script("1:20,idle,mark,21,idle,mark,20,idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::vector<const Event*> marks = run.All("mark");
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0]->Get("ds"), "0");
  EXPECT_EQ(marks[1]->Get("ds"), "1");
  EXPECT_EQ(marks[2]->Get("ds"), "0");
}

TEST(ShellSound, MusicRequestsSwitchTheFlag) {
  // The first mark is taken in the main menu, the other two in GENMNGR, so the flag is seen before
  // the switch, after it, and after request 23 clears it.
  Outcome run = ShellRun().Script("1:22,idle,mark,3;2:idle,mark,23,idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::vector<const Event*> marks = run.All("mark");
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0]->Get("music"), "1");
  EXPECT_EQ(marks[1]->Get("music"), "1") << "a switch keeps the flag";
  EXPECT_EQ(marks[2]->Get("music"), "0");
  // The entry line is written before the module's own actions run, so the flag was already set
  // when the module was entered.
  EXPECT_EQ(run.Find("entry", "GENMNGR")->Get("music"), "1");
}

TEST(ShellDisplay, GdiSurfaceHiddenDuringTheSwitchAndShownAfterExceptForTheManager) {
  // The first actions of a step run inside StateEntry. The idle at the head of each step moves the
  // mark to a timer tick after the entry has returned, when the shell has finished the switch; a
  // mark without it would repeat what the entry line shows.
  Outcome run = ShellRun().Script("1:idle,mark,3;2:idle,mark,0;3:idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::vector<const Event*> entries = run.All("entry");
  std::vector<const Event*> marks = run.All("mark");
  ASSERT_EQ(entries.size(), 3u);
  ASSERT_EQ(marks.size(), 3u);
  for (const Event* entry : entries) EXPECT_EQ(entry->Get("gdi"), "0") << entry->module << ": behind the frozen frame";
  EXPECT_EQ(marks[0]->Get("gdi"), "1") << "MAINMENU: shown after the entry";
  EXPECT_EQ(marks[1]->Get("gdi"), "0") << "GENMNGR: left behind";
  EXPECT_EQ(marks[2]->Get("gdi"), "1");
}

// A PCM WAV file of 22050 Hz stereo 16-bit samples that all hold one value,
// two refill blocks long: what the device plays names the file.
std::string ConstantWav(int16_t value) {
  // 196608 bytes, about 2.2 seconds at 88200 bytes a second.
  const uint32_t dataBytes = 2 * 98304;
  // Both helpers copy the number's bytes in the host's order, which on a little-endian machine is
  // the order a RIFF file requires.
  auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto half = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  // In order: PCM, two channels, sample rate, bytes a second (22050 * 4 = 88200), bytes a frame
  // (4) and bits a sample. Together these are 16 bytes, the chunk size written in front of them.
  std::string fmt = half(1) + half(2) + word(22050) + word(22050 * 4) + half(4) + half(16);
  std::string data;
  data.reserve(dataBytes);
  // One step adds one 16-bit sample, so 98304 samples fill the data. The cast keeps the bit
  // pattern of a negative value.
  for (uint32_t i = 0; i < dataBytes / 2; ++i) data += half(static_cast<uint16_t>(value));
  std::string body = "WAVE" + std::string("fmt ") + word(16) + fmt + "data" + word(dataBytes) + data;
  // The RIFF size counts what follows it and not its own eight bytes: 36 bytes of headers and
  // 196608 of data give 196644.
  return "RIFF" + word(static_cast<uint32_t>(body.size())) + body;
}

// The three values must differ from each other and from 0, which is silence, since the logged
// sample is all that identifies a tune.
constexpr int16_t kOptionsTune = 1000;   // tz98bump2.wav
constexpr int16_t kMenuTune = 2000;      // tz98bump3.wav
constexpr int16_t kManagerTune = 3000;   // tz98bump6.wav

// The three menu tunes on a disc folder ("cd1" is D:).
ShellRun& WithMusic(ShellRun& shell, const std::string& disc = "cd1") {
  const std::string folder = disc + "/velmor98/data/music/";
  // The shell is changed in place and returned for chaining. The parameter is a non-const
  // reference, so the tests declare a named ShellRun instead of passing a temporary.
  return shell.File(folder + "tz98bump2.wav", ConstantWav(kOptionsTune))
      .File(folder + "tz98bump3.wav", ConstantWav(kMenuTune))
      .File(folder + "tz98bump6.wav", ConstantWav(kManagerTune));
}

// What was playing at each entry and at each mark, in order.
std::vector<std::string> Sounds(const Outcome& run) {
  std::vector<std::string> out;
  // Gives strings such as "mark GENMNGR 3000". The process events and the other module events are
  // left out, and log order is kept.
  for (const Event& e : run.events)
    if (e.event == "entry" || e.event == "mark") out.push_back(e.event + " " + e.module + " " + e.Get("sound"));
  return out;
}

TEST(ShellMusic, EveryModuleStartsItsTuneWhileMusicIsEnabled) {
  ShellRun shell;
  // An entry line tells whether the previous tune was still playing on entry, and the mark after
  // idle tells what replaced it: "entry MAINMENU 3000" followed by "mark MAINMENU 2000" means the
  // manager's tune lasted through the entry. Request 0 returns to the module before the current
  // one, so entries 6 and 8 are OPTIONS again.
  Outcome run = WithMusic(shell)
                    .Script("1:idle,mark,22,idle,mark,3;2:idle,mark,0;3:idle,mark,6;4:idle,mark,12;"
                            "5:idle,mark,0;6:idle,mark,22,idle,mark,11;7:idle,mark,0;8:22,idle,mark,16;"
                            "9:idle,mark,1")
                    .Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string off = "0", options = std::to_string(kOptionsTune), menu = std::to_string(kMenuTune),
                    manager = std::to_string(kManagerTune);
  EXPECT_EQ(Sounds(run), (std::vector<std::string>{
                             "entry MAINMENU 0", "mark MAINMENU 0",  // silent until a module asks
                             "mark MAINMENU " + options,             // 22, whatever module is current
                             "entry GENMNGR " + options,             // stopped after the entry
                             "mark GENMNGR " + manager,
                             "entry MAINMENU " + manager, "mark MAINMENU " + menu,
                             "entry OPTIONS " + menu, "mark OPTIONS " + options,
                             "entry ACTION " + off,  // stopped before the entry
                             "mark ACTION " + off,
                             "entry OPTIONS " + off, "mark OPTIONS " + options,
                             "mark OPTIONS " + options,
                             "entry VELMORU " + options,  // 11: stopped after the entry
                             "mark VELMORU " + off,
                             "entry OPTIONS " + off, "mark OPTIONS " + options,
                             "entry VELMORU " + off,  // 16: stopped before the entry
                             "mark VELMORU " + off}))
      << run.errors;
}

TEST(ShellMusic, DisabledMusicStopsAtSwitchesAndStartsNone) {
  ShellRun shell;
  // The tunes are on the disc, so the silence after request 23 comes from the cleared flag and not
  // from missing files.
  Outcome run = WithMusic(shell).Script("1:22,idle,mark,23,idle,mark,3;2:idle,mark,0;3:idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Sounds(run), (std::vector<std::string>{"entry MAINMENU 0", "mark MAINMENU " + std::to_string(kOptionsTune),
                                                   "mark MAINMENU 0", "entry GENMNGR 0", "mark GENMNGR 0",
                                                   "entry MAINMENU 0", "mark MAINMENU 0"}));
}

TEST(ShellMusic, SoundDeviceHandedToAModuleAndBack) {
  ShellRun shell;
  // Request 3 takes the run to GENMNGR first, whose tune differs from the one request 22 starts,
  // so the last mark can tell the two apart.
  Outcome run = WithMusic(shell).Script("1:3;2:22,idle,3,idle,mark,20,idle,mark,22,idle,mark,21,idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::vector<const Event*> marks = run.All("mark");
  ASSERT_EQ(marks.size(), 4u);
  // 22 then 3 (ignored: GENMNGR is current) leaves the options tune playing.
  EXPECT_EQ(marks[0]->Get("sound"), std::to_string(kOptionsTune));
  // 20: no device; a 22 without one stays silent.
  EXPECT_EQ(marks[1]->Get("ds"), "0");
  // "none" means that the closed device rendered no frames at all, where an open but silent one
  // gives "0".
  EXPECT_EQ(marks[1]->Get("sound"), "none");
  EXPECT_EQ(marks[2]->Get("sound"), "none");
  // The flag is set even though there is no device to play on, which is why the music returns with
  // request 21.
  EXPECT_EQ(marks[2]->Get("music"), "1");
  // 21: a new device, and the current module's own tune again.
  EXPECT_EQ(marks[3]->Get("ds"), "1");
  EXPECT_EQ(marks[3]->Get("sound"), std::to_string(kManagerTune));
}

TEST(ShellLocator, MusicFoundOnTheSecondDriveLeavesTheDriveCurrent) {
  ShellRun shell;
  // The files are put on cd2 alone, so the search has to go past the first drive, D:, to find them
  // on E:.
  Outcome run = WithMusic(shell.CdDrives({"cd1", "cd2"}), "cd2").Script("1:22,idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const Event* mark = run.Find("mark");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->Get("sound"), std::to_string(kOptionsTune));
  EXPECT_EQ(mark->Get("drives"), "2");
  EXPECT_EQ(mark->Get("current"), "E:\\");
  EXPECT_TRUE(run.All("box").empty());
}

TEST(ShellLocator, CancelledPromptLeavesTheMusicOff) {
  // The box action checks on each tick until the shell's message box is open, so the click cannot
  // come too early. press=3 clicks the last button, which cancels, and idle lets the shell finish
  // before the mark.
  Outcome run = ShellRun().CdDrives({"cd1", "cd2"}).Script("1:22,box,press=3,idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const Event* mark = run.Find("mark");
  ASSERT_NE(mark, nullptr);
  // "0" and not "none": the device stays open and is merely silent.
  EXPECT_EQ(mark->Get("sound"), "0");
  EXPECT_EQ(mark->Get("current"), "E:\\") << "the last drive tried";
  EXPECT_TRUE(run.All("box").empty()) << "the shell's own box, not the system's";
}

TEST(ShellLocator, PromptWhileInActionIsTheSystemBox) {
  // The answers are queued before request 22 because the system box takes them as it is shown. 4
  // is IDRETRY and brings the prompt up again, 2 is IDCANCEL and ends it, hence two boxes.
  Outcome run = ShellRun().CdDrives({"cd1", "cd2"}).Script("1:12;2:answer=4,answer=2,22,idle,mark,1").Run();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::vector<const Event*> boxes = run.All("box");
  ASSERT_EQ(boxes.size(), 2u) << "retry, then cancel";
  for (const Event* box : boxes) {
    EXPECT_EQ(box->Get("text"), "Please insert 'Velmor '98' CD.");
    EXPECT_EQ(box->Get("caption"), "Velmor '98");
    // MB_RETRYCANCEL (5) with MB_SYSTEMMODAL (0x1000).
    EXPECT_EQ(box->Number("type"), 0x1005);
  }
  const Event* mark = run.Find("mark", "ACTION");
  ASSERT_NE(mark, nullptr);
  // The system prompt is still selected after the cancelled search, as it was on entering ACTION.
  EXPECT_EQ(mark->Get("usp"), "1");
  EXPECT_EQ(mark->Get("sound"), "0");
}

}  // namespace
