// The music demo as a person runs it: help, arguments it cannot use named
// with the reason, and its exit codes, headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_program.h"

namespace {

using velmor::test::ProgramResult;
using velmor::test::RunProgram;

// Runs music_demo as a child process once for each row of a table and compares its exit code, the
// start of its standard output and the first line of its standard error. The rows cover help,
// refused arguments, a tune that is not found, a missing sound device and a run of zero seconds.
TEST(MusicDemo, ArgumentsAndExitCodes) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string out;  // the start of standard output
    std::string err;  // the first line of standard error; empty: nothing
  } cases[] = {
      {{"--help"}, {}, 0, "Usage: music_demo [--help] [TUNE [SECONDS [PAUSE]]]\n", ""},
      {{"tz98bump6.wav", "1", "-h"}, {}, 0, "Usage: music_demo", ""},
      {{"--loud"}, {}, 2, "", "music_demo: unknown option '--loud' (it takes none but --help)"},
      {{"tz98bump6.wav", "ten"}, {}, 2, "", "music_demo: SECONDS \"ten\": not a whole number from 0 to 86400"},
      {{"tz98bump6.wav", "-5"}, {}, 2, "", "music_demo: SECONDS \"-5\": not a whole number from 0 to 86400"},
      {{"tz98bump6.wav", "1", "3601"}, {}, 2, "", "music_demo: PAUSE \"3601\": not a whole number from 0 to 3600"},
      {{"tz98bump6.wav", "1", "0", "x"}, {}, 2, "",
       "music_demo: 'x': one argument too many (TUNE, SECONDS and PAUSE at most)"},
      {{"../tz98bump6.wav"}, {}, 2, "",
       "music_demo: TUNE \"../tz98bump6.wav\": a file name in the music folder, such as tz98bump3.wav"},
      {{"nosuch.wav", "0"}, {}, 3, "", "music_demo: nosuch.wav does not play (set VELMOR_CDROM to the disc folder)"},
      {{"tz98bump6.wav", "0"}, {"VELMOR_AUDIO=off"}, 1, "", "music_demo: no sound device (DirectSoundCreate 0x88780078)"},
      {{"tz98bump6.wav", "0"}, {}, 0, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = {"VELMOR_BACKEND=headless", "VELMOR_CDROM=" VELMOR_DISC_DIR, "VELMOR_AUDIO",
                                    "VELMOR_AUDIO_CAPTURE", "DISPLAY", "WAYLAND_DISPLAY"};
    // The row's own entries follow the shared ones, so VELMOR_AUDIO=off comes after the bare
    // VELMOR_AUDIO entry.
    env.insert(env.end(), c.env.begin(), c.env.end());
    const ProgramResult r = RunProgram("music_demo", c.args, env);
    // The last argument labels the row in failure messages; back() must not be called on an empty
    // list.
    const std::string trace = c.args.empty() ? "" : c.args.back();
    EXPECT_EQ(r.exitCode, c.code) << trace << "\n" << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << trace;
    // An empty expected text matches the start of any output, so silence needs this check of its
    // own.
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "") << trace;
    }
    // Without a newline find returns npos and substr keeps the whole text, so empty standard error
    // compares equal to an empty expectation.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << trace;
  }
}

}  // namespace
