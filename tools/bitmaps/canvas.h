// A small true-colour canvas for drawing the menu art: gradients, shapes
// with soft edges, anti-aliased text through FreeType, and the conversion
// into an 8-bit bitmap of the game palette (ordered dithering where asked)
// written as a Windows BMP file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Colour {
  float r = 0, g = 0, b = 0;  // 0 to 255
};

Colour Rgb(uint32_t rgb);
Colour Mix(Colour a, Colour b, float t);

class Canvas {
 public:
  Canvas(int width, int height, Colour fill = {});

  int Width() const { return width_; }
  int Height() const { return height_; }
  Colour At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  // Blends colour over the pixel with coverage alpha (0 to 1); outside: nothing.
  void Blend(int x, int y, Colour colour, float alpha);

  void VerticalGradient(int top, int bottom, Colour from, Colour to);
  void FillRect(int left, int top, int right, int bottom, Colour colour, float alpha = 1);
  // A rounded rectangle with anti-aliased corners.
  void FillRoundRect(float left, float top, float right, float bottom, float radius, Colour colour, float alpha = 1);
  void FillEllipse(float cx, float cy, float rx, float ry, Colour colour, float alpha = 1);
  // An ellipse outline of the given stroke width.
  void StrokeEllipse(float cx, float cy, float rx, float ry, float width, Colour colour, float alpha = 1);
  // A convex or concave polygon filled by the even-odd rule, 4x4 supersampled.
  void FillPolygon(const std::vector<float>& xy, Colour colour, float alpha = 1);
  void Line(float x1, float y1, float x2, float y2, float width, Colour colour, float alpha = 1);

  // A copy of the rectangle (clipped to the canvas).
  Canvas Crop(int left, int top, int width, int height) const;
  // Copies src over this canvas with its top-left corner at (x, y).
  void Paste(const Canvas& src, int x, int y);

  // The 8-bit picture in the game palette; dithered pictures use a 4x4
  // ordered dither, which keeps gradients smooth in a 256-colour palette.
  std::vector<uint8_t> Quantize(bool dither) const;

 private:
  int width_, height_;
  std::vector<Colour> pixels_;
};

// Text through one TrueType face; the face is opened once per path.
struct TextStyle {
  std::string font;   // TrueType file
  int pixels = 14;    // em size in pixels
  Colour colour{255, 255, 255};
  float outline = 0;  // width of a dark outline, 0 for none
  Colour outlineColour{0, 0, 0};
  int shadow = 0;     // offset of a drop shadow, 0 for none
};

// Width in pixels of the text set in the style; -1 when the font cannot be
// opened.
int TextWidth(const TextStyle& style, const std::string& text);
// Draws the text with its baseline at y, starting at x; false when the font
// cannot be opened.
bool DrawText(Canvas& canvas, const TextStyle& style, float x, float y, const std::string& text);
// The same, centred on cx.
bool DrawTextCentred(Canvas& canvas, const TextStyle& style, float cx, float y, const std::string& text);

// Writes an 8-bit BMP (uncompressed, bottom-up, the game palette as its
// colour table). false when the file cannot be written.
bool WriteBmp(const std::string& path, int width, int height, const std::vector<uint8_t>& indices);
