// Writes an 8-bit frame as a paletted PNG file.
#pragma once

#include <cstdint>
#include <string>

#include "windows.h"

namespace renderclient {

// False when the file cannot be written.
bool WritePalettedPng(const std::string& path, int width, int height, int pitch, const uint8_t* pixels,
                      const PALETTEENTRY palette[256]);

}  // namespace renderclient
