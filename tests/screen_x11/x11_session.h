// A private X server for one test: Xvfb on the display number it reports
// itself (-displayfd), a child program run against it, screenshots, real
// pointer clicks and key presses through the XTest extension. Every X test
// of the project starts its server here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  void Pixel(int x, int y, int* r, int* g, int* b) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    *r = p[0];
    *g = p[1];
    *b = p[2];
  }
};

bool XvfbInstalled(std::string* path);
bool WritePng(const std::string& path, const Image& image);

class X11Session {
 public:
  ~X11Session();
  // Starts Xvfb with one screen of that size; false with a reason when it
  // does not come up.
  bool Start(const std::string& xvfb, std::string* why, int width = 800, int height = 600);
  // Runs program with its arguments, the session's DISPLAY and the extra
  // environment ("NAME=value"; "NAME=" unsets).
  bool Launch(const std::string& program, const std::vector<std::string>& env,
              const std::vector<std::string>& args = {});
  // The first viewable top-level window at least minW x minH, or 0.
  unsigned long FindWindow(int minW, int minH);
  bool Size(unsigned long window, int* width, int* height);
  bool Capture(unsigned long window, Image* image);
  bool Pixel(unsigned long window, int x, int y, int* r, int* g, int* b);
  // A real click with the test extension at window coordinates.
  bool Click(unsigned long window, int x, int y);
  // Gives the window the keyboard focus, as a window manager would on a click.
  bool Focus(unsigned long window);
  // Asks the window to close, as a window manager's close button does.
  bool Close(unsigned long window);
  // Real key presses into the window: it gets the focus and the pointer
  // first (no window manager gives them back after the window changed), then
  // each key of the chord goes down in order, and all come up in reverse (key
  // names as X knows them: "F12", "Alt_L", "Return").
  bool PressKeys(unsigned long window, const std::vector<std::string>& chord);
  // Sends the child a signal (SIGTERM, SIGINT, ...).
  bool Signal(int sig);
  // The child's exit code (128 + the signal when a signal ended it, as a
  // shell reports it), or -1 when it did not end within timeoutMs.
  int WaitChild(int timeoutMs);
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = -1;
  pid_t child_ = -1;
  void* connection_ = nullptr;
  std::string display_;
};
