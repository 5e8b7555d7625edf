// A private X server for one test: Xvfb on a display number it picks itself,
// a child program run against it, screenshots and real pointer clicks.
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
  // Starts Xvfb; false with a reason when it does not come up.
  bool Start(const std::string& xvfb, std::string* why);
  // Runs program with the session's DISPLAY and the extra environment.
  bool Launch(const std::string& program, const std::vector<std::string>& env);
  // The first viewable top-level window at least minW x minH, or 0.
  unsigned long FindWindow(int minW, int minH);
  bool Capture(unsigned long window, Image* image);
  // A real click with the test extension at window coordinates.
  bool Click(unsigned long window, int x, int y);
  // The child's exit code, or -1 when it did not end within timeoutMs.
  int WaitChild(int timeoutMs);
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = -1;
  pid_t child_ = -1;
  void* connection_ = nullptr;
  std::string display_;
};
