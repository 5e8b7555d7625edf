// Test control: which backend this process runs on ("headless" or "sdl"),
// and the host settings the backend applied.
#pragma once

namespace velmor::testing {

const char* BackendName();
// Whether the screen saver is currently allowed (SPI_SETSCREENSAVEACTIVE).
bool ScreenSaverActive();
// The cursor display count of ShowCursor.
int CursorCount();

}  // namespace velmor::testing
