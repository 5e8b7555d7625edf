// What a backend needs from the window manager: somewhere to deliver host
// input, and the title the host window should carry. The user area
// registers one sink when the library loads.
#pragma once

#include <string>

namespace velmor::backend {

struct InputEvent {
  enum Kind { kMove, kButton, kKey, kQuit, kFocus } kind = kMove;
  int x = 0, y = 0;   // kMove: the pointer, in display coordinates
  int vk = 0;         // kButton: VK_LBUTTON or VK_RBUTTON; kKey: the virtual key
  bool down = false;  // kButton, kKey: pressed; kFocus: the host window has the focus
};

class InputSink {
 public:
  virtual ~InputSink() = default;
  // Any thread; the sink queues the event for the program's threads. False
  // when nothing took it: a kQuit that found no window to close.
  virtual bool Deliver(const InputEvent& event) = 0;
  // What the host window's title bar should say (the active window's title).
  virtual std::string Title() = 0;
};

// Registration, once per process; null until the user area has registered.
void RegisterInputSink(InputSink* sink);
InputSink* RegisteredInputSink();

}  // namespace velmor::backend
