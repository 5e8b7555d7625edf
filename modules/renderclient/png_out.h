// Writes a frame as a PNG file: an 8-bit frame paletted, a 16-bit (5-6-5)
// frame as RGB.
#pragma once

#include <cstdint>
#include <string>

#include "windows.h"

namespace renderclient {

// False when the file cannot be written.
bool WritePalettedPng(const std::string& path, int width, int height, int pitch, const uint8_t* pixels,
                      const PALETTEENTRY palette[256]);
bool WriteRgb565Png(const std::string& path, int width, int height, int pitch, const uint8_t* pixels);

}  // namespace renderclient
