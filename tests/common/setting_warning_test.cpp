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
          "VELMOR_DRIVE_C=" + tmp.path() + "/c", "VELMOR_FONT", "DISPLAY", "WAYLAND_DISPLAY", "VELMOR_FULLSCREEN",
          "VELMOR_SCALE", "VELMOR_AUDIO", "VELMOR_AUDIO_CAPTURE", "VELMOR_DPLAY_FAULTS", "VELMOR_DPLAY_PORT",
          "VELMOR_DPLAY_HOSTS", "VELMOR_DPLAY_BIND", "VELMOR_INPUT_REPLAY", "VELMOR_INPUT_RECORD",
          "VELMOR_REPLAY_PATIENCE", "SDL_AUDIODRIVER=dummy",
          // Under AddressSanitizer: what the system's libraries behind SDL leave at exit is not ours.
          "LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS};
}

// SDL's dummy video, asked for by name, starts the window backend without a display.
const std::vector<std::string> kSdl = {"VELMOR_BACKEND=sdl", "SDL_VIDEODRIVER=dummy"};

TEST(SettingWarnings, AnUnusableValueNamesTheSettingAndWhatIsUsedInstead) {
  TempFolder tmp;
  const std::string notAFont = tmp.Write("font.ttf", "no font at all");
  const std::string aFile = tmp.Write("file", "x");
  const std::string emptyScript = tmp.Write("script.txt", "# nothing to play\n");
  const std::string missing = tmp.path() + "/missing";
  const struct {
    std::vector<std::string> settings;
    std::vector<std::string> probe;  // what the probe does beyond the basics
    std::string warning;             // the whole line; empty: none
    std::string backend = "headless";
  } cases[] = {
      {{"VELMOR_BACKEND=vulkan"}, {}, "velmor: VELMOR_BACKEND=\"vulkan\": not a backend (headless or sdl); using headless"},
      {{"VELMOR_TIME_SCALE=fast"}, {}, "velmor: VELMOR_TIME_SCALE=\"fast\": not a number above 0 and up to 1000000; using 1"},
      {{"VELMOR_TIME_SCALE=0"}, {}, "velmor: VELMOR_TIME_SCALE=\"0\": not a number above 0 and up to 1000000; using 1"},
      {{"VELMOR_TIME_SCALE=2e6"}, {}, "velmor: VELMOR_TIME_SCALE=\"2e6\": not a number above 0 and up to 1000000; using 1"},
      {{"VELMOR_TIME_SCALE=10"}, {}, ""},
      {{"VELMOR_DEBUG=yes"}, {}, "velmor: VELMOR_DEBUG=\"yes\": not 0 or 1; using 0"},
      {{"VELMOR_DEBUG=0"}, {}, ""},
      {{"VELMOR_CDROM=" + tmp.path() + ":" + missing}, {},
       "velmor: VELMOR_CDROM=\"" + missing + "\": not a folder; drive E: has no disc"},
      {{"VELMOR_CDROM=" + tmp.path()}, {}, ""},
      {{"VELMOR_DRIVE_C=" + aFile + "/c"}, {},
       "velmor: VELMOR_DRIVE_C=\"" + aFile + "/c\": not a folder and cannot be made; drive C: has no files"},
      {{"VELMOR_FONT=" + notAFont}, {}, "velmor: VELMOR_FONT=\"" + notAFont + "\": does not load as a font; using "},
      {{"VELMOR_BACKEND=line\nbreak"}, {},
       "velmor: VELMOR_BACKEND=\"line\\x0Abreak\": not a backend (headless or sdl); using headless"},
      // The window's settings, read where the window backend starts.
      {{kSdl[0], kSdl[1], "VELMOR_FULLSCREEN=2"}, {}, "velmor: VELMOR_FULLSCREEN=\"2\": not 0 or 1; using a window", "sdl"},
      {{kSdl[0], kSdl[1], "VELMOR_SCALE=sharp"}, {},
       "velmor: VELMOR_SCALE=\"sharp\": not integer or aspect; the aspect kept at any factor", "sdl"},
      {{kSdl[0], kSdl[1], "VELMOR_SCALE=integer", "VELMOR_FULLSCREEN=0"}, {}, "", "sdl"},
      {{kSdl[0], kSdl[1], "VELMOR_SCALE=aspect"}, {}, "", "sdl"},
      // The sound device and its capture.
      {{"VELMOR_AUDIO=loud"}, {"sound"}, "velmor: VELMOR_AUDIO=\"loud\": not on or off; using the backend's device"},
      {{"VELMOR_AUDIO=OFF"}, {"sound"}, ""},
      {{"VELMOR_AUDIO=on"}, {"sound"}, ""},
      {{"VELMOR_AUDIO_CAPTURE=" + missing + "/sound.wav"}, {"sound"},
       "velmor: VELMOR_AUDIO_CAPTURE=\"" + missing + "/sound.wav\": cannot be written; nothing is captured"},
      {{"VELMOR_AUDIO_CAPTURE=" + tmp.path() + "/sound.wav"}, {"sound"}, ""},
      // DirectPlay: the fault plan item by item, the port, the hosts to ask, the address to host on.
      {{"VELMOR_DPLAY_FAULTS=drop=1.5"}, {"dplay"}, "velmor: VELMOR_DPLAY_FAULTS=\"drop=1.5\": above 1; using 1"},
      {{"VELMOR_DPLAY_FAULTS=delay=70000"}, {"dplay"},
       "velmor: VELMOR_DPLAY_FAULTS=\"delay=70000\": above 60000; using 60000"},
      {{"VELMOR_DPLAY_FAULTS=drop=0.1,lose=0.5"}, {"dplay"},
       "velmor: VELMOR_DPLAY_FAULTS=\"lose=0.5\": not drop, dup, corrupt, corruptbytes, seed, delay or jitter; this "
       "item is left out"},
      {{"VELMOR_DPLAY_FAULTS=dup"}, {"dplay"}, "velmor: VELMOR_DPLAY_FAULTS=\"dup\": not NAME=VALUE; this item is left out"},
      {{"VELMOR_DPLAY_FAULTS=jitter=-5"}, {"dplay"},
       "velmor: VELMOR_DPLAY_FAULTS=\"jitter=-5\": not a number, 0 or more; this item is left out"},
      {{"VELMOR_DPLAY_FAULTS=drop=0.2,dup=0.05,corrupt=0.05,corruptbytes=2,delay=50,jitter=30,seed=7"}, {"dplay"}, ""},
      {{"VELMOR_DPLAY_PORT=70000"}, {"dplay"}, "velmor: VELMOR_DPLAY_PORT=\"70000\": not a port from 1 to 65535; using 47624"},
      {{"VELMOR_DPLAY_HOSTS=127.0.0.1:0"}, {"dplay"},
       "velmor: VELMOR_DPLAY_HOSTS=\"127.0.0.1:0\": the port is not a number from 1 to 65535; this entry is left out"},
      {{"VELMOR_DPLAY_HOSTS=127.0.0.1"}, {"dplay"}, ""},
      {{"VELMOR_DPLAY_BIND=localhost:1"}, {"dplay", "host"},
       "velmor: VELMOR_DPLAY_BIND=\"localhost:1\": not an IPv4 address; no session can be hosted"},
      // Input scripts.
      {{"VELMOR_INPUT_RECORD=" + missing + "/input.txt"}, {},
       "velmor: VELMOR_INPUT_RECORD=\"" + missing + "/input.txt\": cannot be written; nothing is recorded"},
      {{"VELMOR_INPUT_RECORD=" + tmp.path() + "/input.txt"}, {}, ""},
      {{"VELMOR_INPUT_REPLAY=" + emptyScript, "VELMOR_REPLAY_PATIENCE=forever"}, {},
       "velmor: VELMOR_REPLAY_PATIENCE=\"forever\": not a number of seconds from 1 to 3600; using 60"},
      {{"VELMOR_INPUT_REPLAY=" + emptyScript, "VELMOR_REPLAY_PATIENCE=5"}, {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = UsableSettings(tmp);
    env.insert(env.end(), c.settings.begin(), c.settings.end());
    const std::string trace = c.settings.back();
    const ProgramResult r = RunProgram("setting_probe", c.probe, env);
    ASSERT_EQ(r.exitCode, 0) << trace << "\n" << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "backend " + c.backend + "\n") << trace;
    const std::vector<std::string> lines = Warnings(r.err);
    if (c.warning.empty()) {
      EXPECT_TRUE(lines.empty()) << trace << ": " << r.err;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << trace << " gives one line: " << r.err;
    // The font case ends in the fallback font's path, which depends on the machine.
    EXPECT_EQ(lines[0].substr(0, c.warning.size()), c.warning);
    if (trace.rfind("VELMOR_FONT", 0) != 0) {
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
