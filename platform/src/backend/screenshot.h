// Screenshots of the visible frame: PNG files in one folder, named by the
// time they were taken, never overwriting an earlier one.
#pragma once

#include <string>

#include "backend/display.h"

namespace velmor::backend {

// VELMOR_SCREENSHOTS, else $XDG_DATA_HOME/velmor/screenshots, else
// ~/.local/share/velmor/screenshots.
std::string ScreenshotFolder();

// Writes the frame into the folder (created when missing). Gives the path
// written, or an empty string when it could not be written.
std::string SaveScreenshot(const Frame& frame);

}  // namespace velmor::backend
