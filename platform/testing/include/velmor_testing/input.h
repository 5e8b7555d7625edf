// Test control: mouse and keyboard input, as if a person used the display.
// Injected input joins the same queue as real input: it becomes window
// messages when a thread next retrieves messages (GetMessageA, PeekMessageA).
#pragma once

#include "windows.h"

namespace velmor::testing {

// The pointer moves to (x, y) in screen coordinates of the display.
void InjectMouseMove(int x, int y);
// A mouse button (VK_LBUTTON or VK_RBUTTON) goes down or up at the pointer.
void InjectMouseButton(int vk, bool down);
// Pointer to (x, y), left button down, left button up.
void InjectClick(int x, int y);
// A key goes down or up (virtual key code). Holding VK_MENU makes the keys
// system keys; VK_SHIFT selects the shifted characters.
void InjectKey(UINT vk, bool down);
// Raw input events not yet turned into messages.
size_t PendingInput();
// Forgets pending input, releases every key and button, pointer to (0, 0).
void ResetInput();

}  // namespace velmor::testing
