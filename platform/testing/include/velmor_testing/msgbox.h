// Test control: system message boxes (MessageBoxA) on the headless backend.
// Each box is answered at once from a queue of answers; with none queued it
// returns its default button (the first, or the one MB_DEFBUTTONn names).
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace velmor::testing {

struct ShownMessageBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int result;
};

void QueueMessageBoxAnswer(int result);
// How many of the most recent boxes are kept; older ones are forgotten.
constexpr size_t kShownMessageBoxLimit = 256;
// The boxes shown, oldest first (at most the last kShownMessageBoxLimit).
std::vector<ShownMessageBox> ShownMessageBoxes();
// Forgets the boxes shown and the answers not yet used.
void ClearMessageBoxes();

}  // namespace velmor::testing
