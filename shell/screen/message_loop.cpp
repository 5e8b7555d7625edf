// The shared message loop (see message_loop.h).
#include "message_loop.h"

#include <cstring>
#include <initializer_list>

namespace {

bool IsAltKeyMessage(UINT message) {
  return message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
}

// One further pending message of each Alt-key kind, in this order.
void DropPendingAltKeys() {
  MSG dropped;
  for (UINT kind : {WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR}) PeekMessageA(&dropped, nullptr, kind, kind, PM_REMOVE);
}

}  // namespace

BOOL RunMessageLoop(MSG* last) {
  MSG msg;
  std::memset(&msg, 0, sizeof msg);
  BOOL got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    if (IsAltKeyMessage(msg.message)) {
      DropPendingAltKeys();
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (last != nullptr) *last = msg;
  return got;
}
