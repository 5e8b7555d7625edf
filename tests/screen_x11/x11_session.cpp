// The private X server of the X tests, and what they do on it.
#include "x11_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "png_writer.h"

namespace {

// Runs a private Xvfb server and one program on it, and drives that program through a second
// connection of the test's own. Start must succeed before anything else, as it sets the display
// name and the connection the other calls use; Launch then starts the program, and FindWindow
// gives the window id for pictures, clicks, keys and closing. Start also installs an error handler
// that ignores protocol errors, so a window that has vanished shows up as a failed query instead
// of ending the test. Both processes are children of the test and are reaped here.
Display* Conn(void* c) { return static_cast<Display*>(c); }

// Polls every 20 ms. True means the process has ended and been reaped, so its pid must not be
// waited for or signalled again; false means time ran out or waitpid failed.
bool WaitPid(pid_t pid, int timeoutMs, int* status) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {  // looked at once at least, so a zero time-out asks "has it ended?"
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      std::fprintf(stderr, "waitpid %d: %s\n", static_cast<int>(pid), std::strerror(errno));
      return false;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Asks politely first and kills after 3 seconds; SIGKILL can't be ignored, so the last wait needs
// no limit. The pid becomes -1, which makes a second call do nothing.
void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  int status = 0;
  kill(*pid, SIGTERM);
  if (!WaitPid(*pid, 3000, &status)) {
    kill(*pid, SIGKILL);
    waitpid(*pid, &status, 0);
  }
  *pid = -1;
}

}  // namespace

bool XvfbInstalled(std::string* path) {
  const char* env = std::getenv("PATH");
  std::string dirs = env != nullptr ? env : "/usr/bin:/bin";
  size_t start = 0;
  // For "/usr/bin:/bin" this tries /usr/bin/Xvfb and then /bin/Xvfb; start is then 14, past the
  // length 13, and the loop ends.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) {
      *path = candidate;
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool WritePng(const std::string& path, const Image& image) {
  velmor::png::Image img;
  img.format = velmor::png::Image::kRgb;
  img.width = image.width;
  img.height = image.height;
  img.pixels = image.rgb.data();
  // Rows are packed without padding: 640 pixels take 1920 bytes.
  img.pitch = static_cast<ptrdiff_t>(image.width) * 3;
  return velmor::png::Write(path, img);
}

X11Session::~X11Session() {
  // The program is stopped before the server, so that it does not lose its display while still
  // running.
  if (connection_ != nullptr) XCloseDisplay(Conn(connection_));
  Stop(&child_);
  Stop(&server_);
}

bool X11Session::Start(const std::string& xvfb, std::string* why, int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "pipe failed";
    return false;
  }
  // The child keeps the write end of the pipe open across execl and names it to Xvfb by number;
  // the parent reads the display number from the other end.
  server_ = fork();
  if (server_ == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
          "-noreset", static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // The parent must drop its copy of the write end: otherwise read would never see the end of the
  // pipe if Xvfb died early.
  close(fds[1]);
  if (server_ < 0) {
    close(fds[0]);
    *why = "fork failed";
    return false;
  }
  // Xvfb writes the display number it chose once it accepts connections.
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    // Waits in slices of 200 ms so that the 15 second limit is checked even when nothing arrives.
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    *why = "Xvfb did not report a display";
    return false;
  }
  display_ = ":" + number;
  connection_ = XOpenDisplay(display_.c_str());
  if (connection_ == nullptr) {
    *why = "cannot connect to " + display_;
    return false;
  }
  // Windows of the child may come and go under a query: errors are answers.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int event, error, major, minor;
  if (!XTestQueryExtension(Conn(connection_), &event, &error, &major, &minor)) {
    *why = "no XTEST extension";
    return false;
  }
  return true;
}

// True only says that the fork worked. A program that could not be started shows later as exit
// code 127 from WaitChild.
bool X11Session::Launch(const std::string& program, const std::vector<std::string>& env,
                        const std::vector<std::string>& args) {
  child_ = fork();
  if (child_ == 0) {
    setenv("DISPLAY", display_.c_str(), 1);
    for (const std::string& kv : env) {
      // Splits at the first '=', so "LSAN_OPTIONS=suppressions=x" sets LSAN_OPTIONS to
      // "suppressions=x". An entry with nothing after the '=' removes the variable.
      size_t eq = kv.find('=');
      if (eq == std::string::npos) continue;
      if (eq + 1 == kv.size()) {
        unsetenv(kv.substr(0, eq).c_str());
      } else {
        setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
      }
    }
    // For debugging a failing run: the child's output into a file.
    const char* log = std::getenv("X11_SESSION_CHILD_LOG");
    if (log != nullptr) {
      int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return child_ > 0;
}

// Looks only at direct children of the root window and takes the first that is visible and large
// enough. Gives 0 when there is none yet, so callers can poll.
unsigned long X11Session::FindWindow(int minW, int minH) {
  Display* d = Conn(connection_);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= minW &&
        a.height >= minH)
      found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool X11Session::Size(unsigned long window, int* width, int* height) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(Conn(connection_), window, &a)) return false;
  *width = a.width;
  *height = a.height;
  return true;
}

bool X11Session::Pixel(unsigned long window, int x, int y, int* r, int* g, int* b) {
  XImage* img = XGetImage(Conn(connection_), window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  // Each mask marks a colour's bits, and its trailing zeros give the shift: with red mask
  // 0xFF0000, pixel 0x123456 gives red 0x12.
  unsigned long p = XGetPixel(img, 0, 0);
  *r = static_cast<int>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
  *g = static_cast<int>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
  *b = static_cast<int>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
  XDestroyImage(img);
  return true;
}

// The picture is left as it was on failure, because it is filled only after XGetImage has
// succeeded.
bool X11Session::Capture(unsigned long window, Image* image) {
  Display* d = Conn(connection_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window, &a)) return false;
  XImage* x = XGetImage(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (x == nullptr) return false;
  image->width = a.width;
  image->height = a.height;
  image->rgb.assign(static_cast<size_t>(a.width) * a.height * 3, 0);
  for (int y = 0; y < a.height; ++y) {
    for (int col = 0; col < a.width; ++col) {
      unsigned long px = XGetPixel(x, col, y);
      uint8_t* o = &image->rgb[(static_cast<size_t>(y) * a.width + col) * 3];
      o[0] = static_cast<uint8_t>((px & x->red_mask) >> __builtin_ctzl(x->red_mask));
      o[1] = static_cast<uint8_t>((px & x->green_mask) >> __builtin_ctzl(x->green_mask));
      o[2] = static_cast<uint8_t>((px & x->blue_mask) >> __builtin_ctzl(x->blue_mask));
    }
  }
  XDestroyImage(x);
  return true;
}

// Takes window coordinates and turns them into root coordinates, which the fake motion needs.
// XSync waits until the server has processed the events, not until the program has reacted.
bool X11Session::Click(unsigned long window, int x, int y) {
  Display* d = Conn(connection_);
  int rx = 0, ry = 0;
  Window ignored;
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rx, &ry, &ignored)) return false;
  // The server hands the program these in order: the motion comes first.
  XTestFakeMotionEvent(d, -1, rx, ry, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
  return true;
}

bool X11Session::Focus(unsigned long window) {
  Display* d = Conn(connection_);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  return true;
}

// Sends the message a window manager sends when the user closes a window. The program itself
// decides what to do, unlike when its connection is cut.
bool X11Session::Close(unsigned long window) {
  Display* d = Conn(connection_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(d, window, False, NoEventMask, &e)) return false;
  XSync(d, False);
  return true;
}

bool X11Session::PressKeys(unsigned long window, const std::vector<std::string>& chord) {
  Display* d = Conn(connection_);
  int w = 0, h = 0, rx = 0, ry = 0;
  Window ignored;
  if (!Size(window, &w, &h) || !XTranslateCoordinates(d, window, DefaultRootWindow(d), w / 2, h / 2, &rx, &ry, &ignored))
    return false;
  XTestFakeMotionEvent(d, -1, rx, ry, 0);
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  // All names are turned into key codes before any key goes down, so an unknown name returns false
  // without leaving a key held.
  std::vector<KeyCode> codes;
  for (const std::string& name : chord) {
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    codes.push_back(code);
  }
  // Each key goes down a few server milliseconds after the event before it,
  // as a person's would: a press hard on the heels of a release of the same
  // key is what the host's auto-repeat looks like, and is taken as one.
  constexpr unsigned long kPaceMs = 10;
  for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, kPaceMs);
  XSync(d, False);
  // Releases in reverse order: for Alt_L and F4, F4 comes up while Alt is still held.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, 0);
  XSync(d, False);
  return true;
}

int X11Session::WaitChild(int timeoutMs) {
  int status = 0;
  if (child_ <= 0 || !WaitPid(child_, timeoutMs, &status)) return -1;
  // The pid is forgotten once reaped, as the system may give it to another process that Stop or
  // Signal would then hit.
  child_ = -1;
  // A death by signal is told as a shell does: SIGTERM, 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The check on child_ matters: kill with -1 would signal every process it may reach, and with 0
// the test's own group.
bool X11Session::Signal(int sig) { return child_ > 0 && kill(child_, sig) == 0; }
