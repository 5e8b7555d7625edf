// Requests to the shell and the modules' debugger notes.
#include "module_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Queues request codes for the shell without waiting for them to be handled, and turns formatted
// text into one prefixed line for the debugger.
bool PostRequest(const ModuleContext* context, uint32_t code) {
  if (context == nullptr || context->mainWindow == nullptr) return false;
  return PostMessageA(context->mainWindow, WM_USER, static_cast<WPARAM>(code), 0) != FALSE;
}

void ModuleNote(const char* module, const char* format, ...) {
  char text[256];
  int used = std::snprintf(text, sizeof text, "%s: ", module);
  // A prefix that does not fit is dropped, and the text is written from the buffer's start.
  if (used < 0 || static_cast<size_t>(used) >= sizeof text) used = 0;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, sizeof text - static_cast<size_t>(used) - 1, format, args);
  va_end(args);
  size_t n = std::strlen(text);
  text[n] = '\n';
  text[n + 1] = '\0';
  OutputDebugStringA(text);
}
