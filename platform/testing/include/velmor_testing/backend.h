// Test control: which backend this process runs on ("headless" or "sdl"),
// and the host settings the backend applied.
#pragma once

namespace velmor::testing {

const char* BackendName();
// Whether the screen saver is currently allowed (SPI_SETSCREENSAVEACTIVE).
bool ScreenSaverActive();
// Whether the backend holds the screen saver off: the setting forbids it,
// or a program shows an exclusive display.
bool ScreenSaverHeldOff();
// The cursor display count of ShowCursor.
int CursorCount();

}  // namespace velmor::testing
