// A setting whose value cannot be used gives one line on stderr that names
// the setting and says what is used instead; usable values give none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_program.h"
#include "temp_folder.h"

namespace {

using velmor::test::ProgramResult;
using velmor::test::RunProgram;
using velmor::test::TempFolder;

// The platform's warning lines of a run.
std::vector<std::string> Warnings(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < err.size()) {
    const size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind("velmor: ", 0) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Every setting the probe reads, at a usable value, so that a case changes one.
std::vector<std::string> UsableSettings(const TempFolder& tmp) {
  return {"VELMOR_BACKEND=headless", "VELMOR_TIME_SCALE", "VELMOR_DEBUG", "VELMOR_CDROM",
          "VELMOR_DRIVE_C=" + tmp.path() + "/c", "VELMOR_FONT", "DISPLAY", "WAYLAND_DISPLAY",
          // Under AddressSanitizer: what the system's libraries behind SDL leave at exit is not ours.
          "LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS};
}

TEST(SettingWarnings, AnUnusableValueNamesTheSettingAndWhatIsUsedInstead) {
  TempFolder tmp;
  const std::string notAFont = tmp.Write("font.ttf", "no font at all");
  const std::string aFile = tmp.Write("file", "x");
  const struct {
    std::string setting;
    std::string warning;  // the whole line; empty: none
  } cases[] = {
      {"VELMOR_BACKEND=vulkan", "velmor: VELMOR_BACKEND=\"vulkan\": not a backend (headless or sdl); using headless"},
      {"VELMOR_TIME_SCALE=fast", "velmor: VELMOR_TIME_SCALE=\"fast\": not a number above 0 and up to 1000000; using 1"},
      {"VELMOR_TIME_SCALE=0", "velmor: VELMOR_TIME_SCALE=\"0\": not a number above 0 and up to 1000000; using 1"},
      {"VELMOR_TIME_SCALE=2e6", "velmor: VELMOR_TIME_SCALE=\"2e6\": not a number above 0 and up to 1000000; using 1"},
      {"VELMOR_TIME_SCALE=10", ""},
      {"VELMOR_DEBUG=yes", "velmor: VELMOR_DEBUG=\"yes\": not 0 or 1; using 0"},
      {"VELMOR_DEBUG=0", ""},
      {"VELMOR_CDROM=" + tmp.path() + ":" + tmp.path() + "/missing",
       "velmor: VELMOR_CDROM=\"" + tmp.path() + "/missing\": not a folder; drive E: has no disc"},
      {"VELMOR_CDROM=" + tmp.path(), ""},
      {"VELMOR_DRIVE_C=" + aFile + "/c",
       "velmor: VELMOR_DRIVE_C=\"" + aFile + "/c\": not a folder and cannot be made; drive C: has no files"},
      {"VELMOR_FONT=" + notAFont, "velmor: VELMOR_FONT=\"" + notAFont + "\": does not load as a font; using "},
      {"VELMOR_BACKEND=line\nbreak", "velmor: VELMOR_BACKEND=\"line\\x0Abreak\": not a backend (headless or sdl); "
                                     "using headless"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = UsableSettings(tmp);
    env.push_back(c.setting);
    const ProgramResult r = RunProgram("setting_probe", {}, env);
    ASSERT_EQ(r.exitCode, 0) << c.setting << "\n" << r.err;
    EXPECT_EQ(r.out, "backend headless\n") << c.setting;
    const std::vector<std::string> lines = Warnings(r.err);
    if (c.warning.empty()) {
      EXPECT_TRUE(lines.empty()) << c.setting << ": " << r.err;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.setting << " gives one line: " << r.err;
    // The font case ends in the fallback font's path, which depends on the machine.
    EXPECT_EQ(lines[0].substr(0, c.warning.size()), c.warning);
    if (c.setting.rfind("VELMOR_FONT", 0) != 0) {
      EXPECT_EQ(lines[0], c.warning);
    }
  }
}

// The window backend asked for where it cannot start says so and falls back.
TEST(SettingWarnings, AWindowBackendThatCannotStartFallsBackWithAWarning) {
  TempFolder tmp;
  std::vector<std::string> env = UsableSettings(tmp);
  env.push_back("VELMOR_BACKEND=sdl");
  env.push_back("SDL_VIDEODRIVER=x11");  // and no display for it
  const ProgramResult r = RunProgram("setting_probe", {}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "backend headless\n");
  EXPECT_EQ(Warnings(r.err),
            std::vector<std::string>{"velmor: VELMOR_BACKEND=\"sdl\": that backend cannot start here; using headless"});
}

}  // namespace
