// Helpers shared by the framework's units; not part of the module interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windef.h"

struct PaletteHolder;

// Locates a record's file name through the bitmap index's locator and loads
// it as a DIB section; the bitmap's size goes to width and height.
HBITMAP LoadLocatedBitmap(const char* fileName, int32_t* width, int32_t* height);
// Copies bitmap to (x, y) of target with the given size (SRCCOPY).
void DrawBitmapAt(HDC target, HBITMAP bitmap, int x, int y, int width, int height);
// A 32-bit field of a stored record image.
int32_t ImageWord(const uint8_t* image, size_t offset);
// A 64-byte file name of a stored record image, always terminated.
void CopyImageName(char (&to)[64], const uint8_t* from);
