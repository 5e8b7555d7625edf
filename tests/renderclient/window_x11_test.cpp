// The render client on a private X server whose windows cannot open: it
// ends with exit code 1 and the reason, instead of drawing on off screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.h"
#include "x11_session.h"

namespace {

TEST(RenderClientOnX11, AWindowThatCannotOpenEndsTheRunWithTheReason) {
  std::string xvfb, why;
  if (!XvfbInstalled(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  X11Session x;
  ASSERT_TRUE(x.Start(xvfb, &why)) << why;
  velmor::test::TempFolder tmp;
  const std::string log = tmp.path() + "/client.log";
  const std::string client =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "renderclient").string();
  // A visual the server does not have: SDL's video starts, its window cannot.
  ASSERT_TRUE(x.Launch(client,
                       {"VELMOR_BACKEND=sdl", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                        "SDL_VIDEO_X11_WINDOW_VISUALID=0x7777", "X11_SESSION_CHILD_LOG=" + log,
                        "LSAN_OPTIONS=suppressions=" VELMOR_LEAK_SUPPRESSIONS,
                        "TSAN_OPTIONS=suppressions=" VELMOR_RACE_SUPPRESSIONS},
                       {"--out", tmp.path()}));
  EXPECT_EQ(x.WaitChild(30000), 1) << "the client ran on without its window";
  std::ifstream in(log);
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("velmor: the SDL window could not be opened: "), std::string::npos) << err;
  EXPECT_NE(err.find("renderclient: cannot open the window: setting the 640 x 480 x 8 mode (SetDisplayMode) failed"),
            std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/frame_0000.png")) << "frames were drawn off screen";
}

}  // namespace
