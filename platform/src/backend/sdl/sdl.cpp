// The SDL2 backend: a real window showing the visible display through the
// current palette, scaled to the window with its aspect kept (or by whole
// multiples); host mouse and keyboard input delivered to the window
// manager's input sink; native message boxes; the screen saver held off on
// request. The 640 x 480 mode is virtual: the desktop's own mode is never
// changed, even full screen.
//
// SDL's video belongs to one thread, so the backend runs its own: it opens
// the window when the first picture is ready, waits for host events and for
// new frames, and presents them, whether or not the program pumps messages.
// A few keys are the player's, not the program's, and never become messages:
// Alt+Enter and F11 toggle full screen, F12 saves a screenshot. SIGINT and
// SIGTERM close the program's window as the host window's close button does.
#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "backend/display.h"
#include "backend/input.h"
#include "backend/screenshot.h"
#include "common/setting_warning.h"
#include "common/settings.h"

namespace velmor::backend {

namespace {

// How long the presenting thread sleeps when nothing happens: the title of
// the active window is looked at this often.
constexpr Uint32 kIdleMs = 100;

// The signal that asked the program to end, 0 when none did: set by the
// handler, taken by the presenting thread within kIdleMs (a handler may not
// touch SDL's queue).
std::atomic<int> g_endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnEndSignal(int sig) { g_endSignal.store(sig); }

// Ctrl+C or a polite kill ends an SDL program the way closing its window
// does, so it leaves through its own shutdown. The handler goes with the
// first signal (SA_RESETHAND): a second one, like one that finds no window
// to close, ends the process at once. A program's own handlers stay.
void InstallEndSignals() {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction on {};
    on.sa_handler = OnEndSignal;
    sigemptyset(&on.sa_mask);
    on.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(sig, &on, nullptr);
  }
}

int VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
  }
}

class Sdl final : public Backend {
 public:
  // Starts the presenting thread; false when SDL's video does not start.
  bool Start() {
    const std::string fullscreen = Setting("FULLSCREEN");
    if (fullscreen != "0" && fullscreen != "1" && !fullscreen.empty())
      WarnSetting("FULLSCREEN", fullscreen, "not 0 or 1", "using a window");
    fullscreen_ = fullscreen == "1";
    const std::string scale = Setting("SCALE");
    if (!scale.empty() && scale != "integer" && scale != "aspect")
      WarnSetting("SCALE", scale, "not integer or aspect", "the aspect kept at any factor");
    integerScale_ = scale == "integer";
    // The start signal outlives this object: when the start fails, the
    // caller deletes the backend while the thread may still be signalling.
    auto signal = std::make_shared<StartSignal>();
    std::thread([this, signal] { Run(*signal); }).detach();  // serves as long as the process
    std::unique_lock<std::mutex> hold(signal->lock);
    signal->done.wait(hold, [&] { return signal->state != kStarting; });
    return signal->state == kRunning;
  }

  // At exit, before the host's libraries tear themselves down under it: the
  // thread finishes what it is doing and leaves. Bounded, so exit never
  // hangs here.
  void Stop() {
    if (stopping_.exchange(true)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
    std::unique_lock<std::mutex> hold(stopLock_);
    stopDone_.wait_for(hold, std::chrono::seconds(2), [this] { return stopped_; });
  }

  const char* Name() const override { return "sdl"; }

  bool OpenWindow() override {
    wantWindow_ = true;
    Wake();
    std::unique_lock<std::mutex> hold(windowLock_);
    windowDone_.wait(hold, [this] { return windowState_ != kNoWindow; });
    return windowState_ == kWindowOpen;
  }

  void FrameReady() override {
    wantWindow_ = true;
    if (!framePending_.exchange(true)) Wake();
  }

  int ShowMessageBox(HWND, const char* text, const char* caption, UINT type) override {
    struct Button {
      int id;
      const char* label;
    };
    static const std::vector<Button> kSets[] = {
        {{IDOK, "OK"}},
        {{IDOK, "OK"}, {IDCANCEL, "Cancel"}},
        {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}},
        {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}},
        {{IDYES, "Yes"}, {IDNO, "No"}},
        {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}},
    };
    UINT kind = type & MB_TYPEMASK;
    const std::vector<Button>& set = kSets[kind <= MB_RETRYCANCEL ? kind : 0];
    int def = DefaultMessageBoxAnswer(type);
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (const Button& b : set) {
      Uint32 flags = 0;
      if (b.id == def) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (b.id == IDCANCEL || (set.size() == 1)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      buttons.push_back({flags, b.id, b.label});
    }
    UINT icon = type & MB_ICONMASK;
    SDL_MessageBoxData data{};
    data.flags = icon == MB_ICONHAND ? SDL_MESSAGEBOX_ERROR
                 : icon == MB_ICONEXCLAMATION ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
    data.window = window_.load();  // only its host handle is read, for the box's parent
    data.title = caption;
    data.message = text;
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int pressed = 0;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return 0;  // the box could not be shown
    // Closing the box without a button answers as Escape would.
    if (pressed < 0) pressed = set.size() == 1 ? IDOK : (kind == MB_YESNO ? IDNO : IDCANCEL);
    return pressed;
  }

  void SetCursorVisible(bool visible) override {
    cursorVisible_ = visible;
    settingsChanged_ = true;
    Wake();
  }

 protected:
  void ApplyScreenSaver(bool heldOff) override {
    screenSaverOff_ = heldOff;
    settingsChanged_ = true;
    Wake();
  }

 private:
  enum StartState { kStarting, kRunning, kFailed };
  enum WindowState { kNoWindow, kWindowOpen, kWindowFailed };
  struct StartSignal {
    std::mutex lock;
    std::condition_variable done;
    StartState state = kStarting;
  };

  // Wakes the presenting thread; SDL's event queue may be filled from any thread.
  void Wake() {
    if (stopping_.load()) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }

  static void Signal(StartSignal& signal, StartState state) {
    std::lock_guard<std::mutex> hold(signal.lock);
    signal.state = state;
    signal.done.notify_all();
  }

  // A failed start leaves at once and touches nothing of the object, which
  // is gone by then; SDL's per-thread error text goes with the thread.
  void Run(StartSignal& signal) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A click that gives the window the focus is a click too, as on the
    // platform the program was written for (the window activates and gets it).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The end signals are ours (below): SDL's own would only queue a quit
    // that nothing may be there to take.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      SDL_TLSCleanup();
      Signal(signal, kFailed);
      return;
    }
    // Where no display works SDL falls back to a driver that shows nothing
    // (offscreen, dummy): a window there would never be seen. Such a driver
    // counts only when SDL_VIDEODRIVER asks for it by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || *asked == '\0')) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_TLSCleanup();
      Signal(signal, kFailed);
      return;
    }
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ == static_cast<Uint32>(-1)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_TLSCleanup();
      Signal(signal, kFailed);
      return;
    }
    InstallEndSignals();
    Signal(signal, kRunning);
    while (!stopping_.load()) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, kIdleMs)) {
        Handle(e);
        while (SDL_PollEvent(&e)) Handle(e);
      }
      if (int sig = g_endSignal.exchange(0); sig != 0) EndSignal(sig);
      ApplySettings();
      if (window_.load() == nullptr && (!wantWindow_.load() || !TryWindow())) continue;
      UpdateTitle();
      bool force = exposed_;
      exposed_ = false;
      Present(force);
    }
    Finish();
  }

  // The thread's last act. The window and SDL stay as they are: the process
  // is ending, and the host's connection goes with it.
  void Finish() {
    SDL_TLSCleanup();
    SetWindowState(window_.load() != nullptr ? kWindowOpen : kWindowFailed);  // no one waits for a window now
    std::lock_guard<std::mutex> hold(stopLock_);
    stopped_ = true;
    stopDone_.notify_all();
  }

  void SetWindowState(WindowState state) {
    std::lock_guard<std::mutex> hold(windowLock_);
    windowState_ = state;
    windowDone_.notify_all();
  }

  // One attempt per process: a host that cannot give us a window will not
  // later, and the program hears of it through OpenWindow and a close.
  bool TryWindow() {
    if (windowTried_) return false;
    windowTried_ = true;
    if (CreateWindowAndRenderer()) {
      SetWindowState(kWindowOpen);
      return true;
    }
    const char* why = SDL_GetError();
    std::fprintf(stderr, "velmor: the SDL window could not be opened: %s\n",
                 why != nullptr && *why != '\0' ? why : "SDL gave no reason");
    std::fflush(stderr);
    SetWindowState(kWindowFailed);
    // A program nobody can see is closed as its window would be: one that
    // asked for the exclusive display hears of it there, any other ends its
    // own way instead of running on unseen.
    InputEvent close;
    close.kind = InputEvent::kQuit;
    Deliver(close);
    return false;
  }

  // An end signal: the program's window is asked to close; with none to
  // close the signal's own action ends the process (its handler is gone).
  static void EndSignal(int sig) {
    InputEvent r;
    r.kind = InputEvent::kQuit;
    InputSink* sink = RegisteredInputSink();
    if (sink != nullptr && sink->Deliver(r)) return;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }

  bool CreateWindowAndRenderer() {
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect bounds;
    if (fullscreen_ && SDL_GetDisplayBounds(0, &bounds) == 0) {
      // Full screen at the desktop's own size: the desktop mode stays as it
      // is, and even without a window manager the window covers the screen.
      flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
      x = bounds.x;
      y = bounds.y;
    } else {
      fullscreen_ = false;
    }
    SDL_Window* w = SDL_CreateWindow("Velmor", x, y, fullscreen_ ? bounds.w : kWindowW,
                                     fullscreen_ ? bounds.h : kWindowH, flags);
    if (w == nullptr) return false;
    renderer_ = SDL_CreateRenderer(w, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
      std::string why = SDL_GetError();
      SDL_DestroyWindow(w);
      SDL_SetError("no renderer for the window: %s", why.c_str());
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window_ = w;
    return true;
  }

  void ApplySettings() {
    if (!settingsChanged_.exchange(false)) return;
    if (screenSaverOff_) {
      SDL_DisableScreenSaver();
    } else {
      SDL_EnableScreenSaver();
    }
    SDL_ShowCursor(cursorVisible_ ? SDL_ENABLE : SDL_DISABLE);
  }

  void UpdateTitle() {
    InputSink* sink = RegisteredInputSink();
    if (sink == nullptr) return;
    // The host window carries the title of the active window.
    std::string title = sink->Title();
    if (!title.empty() && title != title_) {
      title_ = title;
      SDL_SetWindowTitle(window_.load(), title.c_str());
    }
  }

  void Deliver(const InputEvent& e) {
    if (InputSink* sink = RegisteredInputSink()) sink->Deliver(e);
  }

  // The player's own keys; true when the key was one (the program never
  // sees it, down or up).
  bool PlayerKey(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const SDL_Keycode sym = k.keysym.sym;
    const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
    if (sym == SDLK_F11 || sym == SDLK_F12 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER))) {
      if (down && k.repeat == 0) {
        if (sym == SDLK_F12) {
          Screenshot();
        } else {
          SetFullscreen(!fullscreen_);
        }
        if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) swallowEnterUp_ = true;
      }
      return true;
    }
    // The Enter of Alt+Enter goes up after Alt perhaps did.
    if (!down && swallowEnterUp_ && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
      swallowEnterUp_ = false;
      return true;
    }
    return false;
  }

  void Screenshot() {
    DisplaySource* source = RegisteredDisplaySource();
    if (source == nullptr) return;
    Frame shot;
    source->ReadFrame(&shot);
    std::string path = SaveScreenshot(shot);
    if (path.empty()) {
      std::fprintf(stderr, "velmor: the screenshot could not be written into %s\n", ScreenshotFolder().c_str());
    } else {
      std::fprintf(stderr, "velmor: screenshot %s\n", path.c_str());
    }
  }

  void SetFullscreen(bool on) {
    SDL_Window* w = window_.load();
    if (w == nullptr || on == fullscreen_) return;
    if (on) {
      int display = SDL_GetWindowDisplayIndex(w);
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return;
      // Without a window manager the window itself must cover the screen;
      // with one, the full-screen state does.
      SDL_SetWindowBordered(w, SDL_FALSE);
      SDL_SetWindowPosition(w, bounds.x, bounds.y);
      SDL_SetWindowSize(w, bounds.w, bounds.h);
      SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_SetWindowFullscreen(w, 0);
      SDL_SetWindowBordered(w, SDL_TRUE);
      SDL_SetWindowSize(w, kWindowW, kWindowH);
      SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      // A display taken while full screen comes back with the window.
      if (taken_) SetTaken(false);
    }
    fullscreen_ = on;
    exposed_ = true;
  }

  void SetTaken(bool taken) {
    taken_ = taken;
    if (DisplaySource* source = RegisteredDisplaySource()) source->SetTakenByHost(taken);
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_MOUSEMOTION:
        Move(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
        Move(e.button.x, e.button.y);
        InputEvent r;
        r.kind = InputEvent::kButton;
        r.vk = e.button.button == SDL_BUTTON_LEFT ? VK_LBUTTON : VK_RBUTTON;
        r.down = e.type == SDL_MOUSEBUTTONDOWN;
        Deliver(r);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (PlayerKey(e.key)) break;
        int vk = VirtualKey(e.key.keysym.sym);
        if (vk == 0) break;
        InputEvent r;
        r.kind = InputEvent::kKey;
        r.vk = vk;
        r.down = e.type == SDL_KEYDOWN;
        Deliver(r);
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            exposed_ = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_FOCUS_GAINED: {
            bool focus = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            // Full screen, losing the focus hands the screen to someone else.
            if (fullscreen_) SetTaken(!focus);
            InputEvent r;
            r.kind = InputEvent::kFocus;
            r.down = focus;
            Deliver(r);
            break;
          }
          default:
            break;
        }
        break;
      case SDL_QUIT: {
        InputEvent r;
        r.kind = InputEvent::kQuit;
        Deliver(r);
        break;
      }
      default:
        break;
    }
  }

  void Move(int x, int y) {
    // Coordinates arrive in the picture's space through the logical size.
    InputEvent r;
    r.kind = InputEvent::kMove;
    r.x = x < 0 ? 0 : (x >= textureW_ ? textureW_ - 1 : x);
    r.y = y < 0 ? 0 : (y >= textureH_ ? textureH_ - 1 : y);
    Deliver(r);
  }

  void Present(bool force) {
    DisplaySource* source = RegisteredDisplaySource();
    if (source == nullptr) return;
    framePending_ = false;  // frames after this point wake the thread again
    if (!force && presented_ && source->FrameSerial() == frame_.serial) return;
    source->ReadFrame(&frame_);
    presented_ = true;
    if (frame_.width <= 0 || frame_.height <= 0) return;
    if (texture_ == nullptr || frame_.width != textureW_ || frame_.height != textureH_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, frame_.width,
                                   frame_.height);
      if (texture_ == nullptr) return;
      textureW_ = frame_.width;
      textureH_ = frame_.height;
      // Aspect kept: the picture is letterboxed, and mouse positions come
      // back in picture coordinates.
      SDL_RenderSetLogicalSize(renderer_, textureW_, textureH_);
      SDL_RenderSetIntegerScale(renderer_, integerScale_ ? SDL_TRUE : SDL_FALSE);
    }
    FrameToRgb(frame_, &rgb_);
    SDL_UpdateTexture(texture_, nullptr, rgb_.data(), textureW_ * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  static constexpr int kWindowW = 640, kWindowH = 480;

  // Set before the thread starts, or by it before Start returns.
  bool integerScale_ = false;
  Uint32 wakeEvent_ = 0;

  // Any thread.
  std::atomic<bool> stopping_{false};
  std::mutex windowLock_;
  std::condition_variable windowDone_;
  WindowState windowState_ = kNoWindow;  // under windowLock_
  std::mutex stopLock_;
  std::condition_variable stopDone_;
  bool stopped_ = false;  // under stopLock_
  std::atomic<SDL_Window*> window_{nullptr};
  std::atomic<bool> wantWindow_{false}, framePending_{false};
  std::atomic<bool> screenSaverOff_{false}, cursorVisible_{true}, settingsChanged_{false};

  // The presenting thread only.
  bool windowTried_ = false;
  bool fullscreen_ = false;
  bool taken_ = false;
  bool exposed_ = false;
  bool swallowEnterUp_ = false;
  bool presented_ = false;
  std::string title_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = kWindowW, textureH_ = kWindowH;
  Frame frame_;
  std::vector<uint32_t> rgb_;
};

}  // namespace

Backend* CreateSdl() {
  static Sdl* running = nullptr;
  auto* b = new Sdl;  // when it starts, it serves until the process ends
  if (!b->Start()) {
    delete b;
    return nullptr;
  }
  running = b;
  std::atexit([] { running->Stop(); });
  return b;
}

}  // namespace velmor::backend
