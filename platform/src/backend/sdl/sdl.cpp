// The SDL2 backend: a real window showing the visible display buffer
// through the current palette, scaled to the window with its aspect kept;
// host mouse and keyboard input turned into window messages; native message
// boxes; the screen saver held off on request. The 640 x 480 mode is
// virtual: the desktop's own mode is never changed, even full screen.
#include <SDL.h>

#include <atomic>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "common/settings.h"
#include "ddraw/display.h"
#include "user/user_internal.h"
#include "velmor_testing/display.h"

namespace velmor::backend {

namespace {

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
  bool Start() {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    thread_ = std::this_thread::get_id();
    fullscreen_ = Setting("FULLSCREEN") == "1";
    return true;
  }

  const char* Name() const override { return "sdl"; }
  bool NeedsPolling() const override { return true; }

  void Pump() override {
    if (std::this_thread::get_id() != thread_) return;  // SDL video belongs to one thread
    if (window_ == nullptr && !OpenWindow()) return;
    ApplySettings();
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
    Present(false);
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
    data.window = std::this_thread::get_id() == thread_ ? window_ : nullptr;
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

  void SetScreenSaverAllowed(bool allowed) override {
    screenSaverAllowed_ = allowed;
    settingsChanged_ = true;
    if (std::this_thread::get_id() == thread_) ApplySettings();
  }

  void SetCursorVisible(bool visible) override {
    cursorVisible_ = visible;
    settingsChanged_ = true;
    if (std::this_thread::get_id() == thread_) ApplySettings();
  }

 private:
  bool OpenWindow() {
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = 640, h = 480;
    SDL_DisplayMode desktop;
    if (fullscreen_ && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      // Full screen at the desktop's own size: the desktop mode stays as it
      // is, and even without a window manager the window covers the screen.
      flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
      x = y = 0;
      w = desktop.w;
      h = desktop.h;
    }
    window_ = SDL_CreateWindow("Velmor", x, y, w, h, flags);
    if (window_ == nullptr) return false;
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    return true;
  }

  void ApplySettings() {
    if (!settingsChanged_.exchange(false)) return;
    if (screenSaverAllowed_) {
      SDL_EnableScreenSaver();
    } else {
      SDL_DisableScreenSaver();
    }
    SDL_ShowCursor(cursorVisible_ ? SDL_ENABLE : SDL_DISABLE);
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
        user::RawInput r{user::RawInput::kButton};
        r.vk = e.button.button == SDL_BUTTON_LEFT ? VK_LBUTTON : VK_RBUTTON;
        r.down = e.type == SDL_MOUSEBUTTONDOWN;
        user::QueueInput(r);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        int vk = VirtualKey(e.key.keysym.sym);
        if (vk == 0) break;
        user::RawInput r{user::RawInput::kKey};
        r.vk = vk;
        r.down = e.type == SDL_KEYDOWN;
        user::QueueInput(r);
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            Present(true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Full screen, losing the focus hands the display to someone else.
            if (fullscreen_) velmor::testing::TakeDisplay();
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (fullscreen_) velmor::testing::GiveBackDisplay();
            break;
          default:
            break;
        }
        break;
      case SDL_QUIT: {
        // Closing the host window closes the active window, as Alt+F4 would.
        HWND active = GetActiveWindow();
        if (active != nullptr) PostMessageA(active, WM_CLOSE, 0, 0);
        break;
      }
      default:
        break;
    }
  }

  void Move(int x, int y) {
    // Coordinates arrive in the 640 x 480 space of the logical size.
    user::RawInput r{user::RawInput::kMove};
    r.x = x < 0 ? 0 : (x > 639 ? 639 : x);
    r.y = y < 0 ? 0 : (y > 479 ? 479 : y);
    user::QueueInput(r);
  }

  void Present(bool force) {
    // The host window carries the title of the active window.
    char title[128] = "";
    HWND active = GetActiveWindow();
    if (active != nullptr) GetWindowTextA(active, title, sizeof(title));
    if (title[0] != '\0' && title_ != title) {
      title_ = title;
      SDL_SetWindowTitle(window_, title);
    }
    unsigned frame = velmor::testing::DisplayFrame();
    if (!force && presented_ && frame == lastFrame_) return;
    int w, h, bpp;
    ddraw::ComposeVisible(&pixels_, &w, &h, &bpp, &lastFrame_);
    presented_ = true;
    if (texture_ == nullptr || w != textureW_ || h != textureH_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (texture_ == nullptr) return;
      textureW_ = w;
      textureH_ = h;
      // Aspect kept: the picture is letterboxed, and mouse positions come
      // back in picture coordinates.
      SDL_RenderSetLogicalSize(renderer_, w, h);
    }
    argb_.resize(pixels_.size());
    for (size_t i = 0; i < pixels_.size(); ++i) {
      COLORREF c = pixels_[i];
      argb_[i] = 0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c);
    }
    SDL_UpdateTexture(texture_, nullptr, argb_.data(), w * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  std::thread::id thread_;
  std::string title_;
  bool fullscreen_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = 0, textureH_ = 0;
  std::vector<COLORREF> pixels_;
  std::vector<uint32_t> argb_;
  unsigned lastFrame_ = 0;
  bool presented_ = false;
  std::atomic<bool> screenSaverAllowed_{true}, cursorVisible_{true}, settingsChanged_{false};
};

}  // namespace

Backend* CreateSdl() {
  auto* b = new Sdl;
  if (!b->Start()) {
    delete b;
    return nullptr;
  }
  return b;
}

}  // namespace velmor::backend
