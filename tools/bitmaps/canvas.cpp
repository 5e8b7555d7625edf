// The drawing canvas of the bitmap generator (see canvas.h).
#include "canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "game_palette.h"

// Channels keep the scale 0 to 255 as floats, with red in the high byte: 0xFF8000 gives 255, 128,
// 0. Bits above the lowest 24 are ignored.
Colour Rgb(uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
          static_cast<float>(rgb & 0xFF)};
}

// A t of 0 gives a and 1 gives b; moving from 100 towards 200 with 0.25 gives 125. t is not
// clamped here, so callers keep it within 0 to 1.
Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Pixels lie row by row from the top, so (x, y) is at y * width + x. The width is widened before
// the multiplication so that the product is not formed in int.
Canvas::Canvas(int width, int height, Colour fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

// Rectangles, shapes, pasted canvases and text all reach the pixels through here, so callers may
// pass coordinates outside the canvas. An alpha of 0 or less leaves the pixel as it is, and one
// above 1 counts as 1.
void Canvas::Blend(int x, int y, Colour colour, float alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
  Colour& p = pixels_[static_cast<size_t>(y) * width_ + x];
  p = Mix(p, colour, std::min(alpha, 1.0f));
}

void Canvas::VerticalGradient(int top, int bottom, Colour from, Colour to) {
  for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
    // t is measured on the unclipped span, so a gradient partly off the canvas keeps its slope.
    // Rows 0 to 5, with 5 excluded, give 0, 0.25, 0.5, 0.75 and 1. A span of one row would divide
    // by zero and takes the first colour instead.
    float t = bottom - top > 1 ? static_cast<float>(y - top) / (bottom - top - 1) : 0;
    for (int x = 0; x < width_; ++x) pixels_[static_cast<size_t>(y) * width_ + x] = Mix(from, to, t);
  }
}

// Right and bottom are exclusive. The ranges are clipped before the loops, so a huge rectangle
// costs no more than the canvas itself.
void Canvas::FillRect(int left, int top, int right, int bottom, Colour colour, float alpha) {
  for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y)
    for (int x = std::max(left, 0); x < std::min(right, width_); ++x) Blend(x, y, colour, alpha);
}

namespace {

// Coverage of a pixel by a shape given as an inside test, 4x4 samples.
template <typename Inside>
float Coverage(int x, int y, Inside inside) {
  // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel each way. A shape over its left half
  // hits 8 of 16 and gives 0.5, which the callers multiply into their alpha to get smooth edges.
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4)) ++hits;
  return hits / 16.0f;
}

}  // namespace

void Canvas::FillRoundRect(float left, float top, float right, float bottom, float radius, Colour colour, float alpha) {
  auto inside = [&](float px, float py) {
    if (px < left || px >= right || py < top || py >= bottom) return false;
    // Finds the nearest point of the rectangle shrunk by the radius, so the distance test only
    // cuts at the corners. In a 10 by 10 square with radius 3, the sample (1, 1) is measured from
    // (3, 3): 8 is within 9, while (0.5, 0.5) gives 12.5 and is outside. The radius may be at most
    // half the shorter side, because std::clamp needs its lower bound first.
    float cx = std::clamp(px, left + radius, right - radius);
    float cy = std::clamp(py, top + radius, bottom - radius);
    float dx = px - cx, dy = py - cy;
    return dx * dx + dy * dy <= radius * radius;
  };
  for (int y = static_cast<int>(std::floor(top)); y < static_cast<int>(std::ceil(bottom)); ++y)
    for (int x = static_cast<int>(std::floor(left)); x < static_cast<int>(std::ceil(right)); ++x)
      Blend(x, y, colour, alpha * Coverage(x, y, inside));
}

void Canvas::FillEllipse(float cx, float cy, float rx, float ry, Colour colour, float alpha) {
  auto inside = [&](float px, float py) {
    // Dividing by the radii turns the ellipse into a unit circle, so neither radius may be zero.
    // With radii 4 and 2, a point 2 across and 1 down gives 0.25 + 0.25 and is inside.
    float dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1;
  };
  // The cast rounds towards zero, which is the wrong way for negative coordinates, so the box is
  // widened by one pixel. The spare pixels have no coverage and Blend skips them.
  for (int y = static_cast<int>(cy - ry) - 1; y <= static_cast<int>(cy + ry) + 1; ++y)
    for (int x = static_cast<int>(cx - rx) - 1; x <= static_cast<int>(cx + rx) + 1; ++x)
      Blend(x, y, colour, alpha * Coverage(x, y, inside));
}

void Canvas::StrokeEllipse(float cx, float cy, float rx, float ry, float width, Colour colour, float alpha) {
  float half = width / 2;
  auto inside = [&](float px, float py) {
    // The stroke is the area inside an ellipse grown by half the width and outside one shrunk by
    // it: radius 10 and width 2 cover 9 to 11.
    float dxo = (px - cx) / (rx + half), dyo = (py - cy) / (ry + half);
    // A stroke at least twice as wide as the radius would bring the inner radius to zero or below.
    // The floor of 0.01 keeps the division valid and closes the hole almost completely.
    float dxi = (px - cx) / std::max(rx - half, 0.01f), dyi = (py - cy) / std::max(ry - half, 0.01f);
    return dxo * dxo + dyo * dyo <= 1 && dxi * dxi + dyi * dyi > 1;
  };
  for (int y = static_cast<int>(cy - ry - half) - 1; y <= static_cast<int>(cy + ry + half) + 1; ++y)
    for (int x = static_cast<int>(cx - rx - half) - 1; x <= static_cast<int>(cx + rx + half) + 1; ++x)
      Blend(x, y, colour, alpha * Coverage(x, y, inside));
}

// The list holds x and y in turn, and the last point is joined to the first. Fewer than three
// points draw nothing.
void Canvas::FillPolygon(const std::vector<float>& xy, Colour colour, float alpha) {
  size_t n = xy.size() / 2;
  if (n < 3) return;
  float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
  for (size_t i = 0; i < n; ++i) {
    minX = std::min(minX, xy[2 * i]), maxX = std::max(maxX, xy[2 * i]);
    minY = std::min(minY, xy[2 * i + 1]), maxY = std::max(maxY, xy[2 * i + 1]);
  }
  auto inside = [&](float px, float py) {
    bool in = false;
    // Even-odd rule: each edge crossed to the right of the sample flips the answer. j trails i and
    // starts at the last point, which brings in the closing edge.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
      // The first test holds only when the ends lie on different sides of py, so level edges are
      // skipped and yj - yi is not zero in the division. For an edge from (0, 0) to (4, 4) and py
      // 1, the crossing is at x = 1.
      if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
  for (int y = static_cast<int>(std::floor(minY)); y <= static_cast<int>(std::ceil(maxY)); ++y)
    for (int x = static_cast<int>(std::floor(minX)); x <= static_cast<int>(std::ceil(maxX)); ++x)
      Blend(x, y, colour, alpha * Coverage(x, y, inside));
}

void Canvas::Line(float x1, float y1, float x2, float y2, float width, Colour colour, float alpha) {
  float dx = x2 - x1, dy = y2 - y1;
  float length = std::sqrt(dx * dx + dy * dy);
  if (length <= 0) return;
  // The line's normal, scaled to half the width. From (0, 0) to (10, 0) with width 2 it is (0, 1),
  // so the polygon spans y from -1 to 1 and ends flat at both points.
  float nx = -dy / length * width / 2, ny = dx / length * width / 2;
  FillPolygon({x1 + nx, y1 + ny, x2 + nx, y2 + ny, x2 - nx, y2 - ny, x1 - nx, y1 - ny}, colour, alpha);
}

Canvas Canvas::Crop(int left, int top, int width, int height) const {
  Canvas out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Positions outside the source repeat its nearest edge pixel: with left at -2, the first
      // three columns all copy column 0. The source must have at least one pixel for the clamp
      // range to be valid.
      int sx = std::clamp(left + x, 0, width_ - 1), sy = std::clamp(top + y, 0, height_ - 1);
      out.pixels_[static_cast<size_t>(y) * width + x] = At(sx, sy);
    }
  return out;
}

void Canvas::Paste(const Canvas& src, int x, int y) {
  for (int sy = 0; sy < src.height_; ++sy)
    for (int sx = 0; sx < src.width_; ++sx) Blend(x + sx, y + sy, src.At(sx, sy), 1);
}

std::vector<uint8_t> Canvas::Quantize(bool dither) const {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // Nearest colours through a cache of 6 bits per channel.
  std::vector<int16_t> cache(1 << 18, -1);
  std::vector<uint8_t> out(pixels_.size());
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Colour c = At(x, y);
      // The matrix holds 0 to 15 once each, so taking off 7.5 centres the offsets on zero and the
      // average brightness is kept. They run from -16.5 to 16.5, the same for all three channels.
      float offset = dither ? (kBayer[y & 3][x & 3] - 7.5f) * 2.2f : 0;
      int r = std::clamp(static_cast<int>(std::lround(c.r + offset)), 0, 255);
      int g = std::clamp(static_cast<int>(std::lround(c.g + offset)), 0, 255);
      int b = std::clamp(static_cast<int>(std::lround(c.b + offset)), 0, 255);
      // Six bits of each channel make an 18-bit key, which matches the size of the cache.
      int key = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
      int16_t& slot = cache[static_cast<size_t>(key)];
      if (slot < 0) {
        // The search uses a value in the middle of the cell instead of the pixel that got there
        // first, so the result does not depend on pixel order. Reds 200 to 203 all become 202.
        uint32_t rgb = static_cast<uint32_t>((r & ~3) | 2) << 16 | static_cast<uint32_t>((g & ~3) | 2) << 8 |
                       static_cast<uint32_t>((b & ~3) | 2);
        slot = NearestPaletteIndex(rgb);
      }
      out[static_cast<size_t>(y) * width_ + x] = static_cast<uint8_t>(slot);
    }
  }
  return out;
}

// Text -----------------------------------------------------------------------------

namespace {

struct Faces {
  FT_Library library = nullptr;
  std::map<std::string, FT_Face> faces;
  // Faces belong to the library, so they are released before it.
  ~Faces() {
    for (auto& [path, face] : faces) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// Each font file is opened once and its face stays owned by the static map, so callers must not
// release it. Null means that the library or the file could not be opened; a failed file is not
// remembered and is tried again next time.
FT_Face OpenFace(const std::string& path, int pixels) {
  static Faces faces;
  if (faces.library == nullptr && FT_Init_FreeType(&faces.library) != 0) return nullptr;
  auto it = faces.faces.find(path);
  FT_Face face = nullptr;
  if (it != faces.faces.end()) {
    face = it->second;
  } else {
    if (FT_New_Face(faces.library, path.c_str(), 0, &face) != 0) return nullptr;
    faces.faces[path] = face;
  }
  // One face serves all sizes of its file, so the size is set on every call. A later call for the
  // same path changes it for earlier holders too.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  return face;
}

// The coverage of the text, as a mask with its origin (the pen start on the
// baseline) at (originX, originY) in mask coordinates.
struct Mask {
  int width = 0, height = 0, originX = 0, originY = 0;
  std::vector<float> alpha;
  float At(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : alpha[static_cast<size_t>(y) * width + x];
  }
};

// Works in two passes: the first adds up the advances to size the mask, the second renders the
// glyphs into it. Each byte of the text is one character code, and a character that fails to load
// is skipped.
bool RenderMask(const TextStyle& style, const std::string& text, int pad, Mask* mask, int* advance) {
  FT_Face face = OpenFace(style.font, style.pixels);
  if (face == nullptr) return false;
  int width = 0;
  for (unsigned char ch : text) {
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) != 0) continue;
    // Advances are in 1/64 pixel, so 640 is 10 pixels. TextWidth and the second pass cut off the
    // fraction in the same way, which keeps the measured and the drawn width equal.
    width += static_cast<int>(face->glyph->advance.x >> 6);
  }
  *advance = width;
  int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  // FreeType gives the descender as a negative number below the baseline; the sign is turned to
  // get a height.
  int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
  // The padding leaves room on both sides for outline and shadow, and the 4 is two spare pixels a
  // side. A 50 pixel text with pad 3 gets a mask 60 wide with its origin at 5.
  mask->width = width + 2 * pad + 4;
  mask->height = ascent + descent + 2 * pad + 4;
  mask->originX = pad + 2;
  mask->originY = pad + 2 + ascent;
  mask->alpha.assign(static_cast<size_t>(mask->width) * mask->height, 0);
  int pen = 0;
  for (unsigned char ch : text) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row) {
      for (unsigned col = 0; col < bm.width; ++col) {
        int mx = mask->originX + pen + g->bitmap_left + static_cast<int>(col);
        // bitmap_top counts upwards from the baseline while mask rows count downwards, so it is
        // subtracted.
        int my = mask->originY - g->bitmap_top + static_cast<int>(row);
        // A glyph may reach beyond its advance or the font's ascent, so whatever falls outside the
        // mask is cut off here.
        if (mx < 0 || my < 0 || mx >= mask->width || my >= mask->height) continue;
        float a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col] / 255.0f;
        float& slot = mask->alpha[static_cast<size_t>(my) * mask->width + mx];
        // Where neighbouring glyphs overlap the stronger coverage wins; a sum could exceed 1.
        slot = std::max(slot, a);
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
  return true;
}

}  // namespace

int TextWidth(const TextStyle& style, const std::string& text) {
  FT_Face face = OpenFace(style.font, style.pixels);
  // -1 marks a font that cannot be opened, because 0 is a valid width for an empty text.
  // DrawTextCentred relies on the difference.
  if (face == nullptr) return -1;
  int width = 0;
  for (unsigned char ch : text)
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) == 0) width += static_cast<int>(face->glyph->advance.x >> 6);
  return width;
}

// The position is the pen start on the baseline, not a corner of the text. Shadow, outline and
// letters are blended in that order, each over the one before.
bool DrawText(Canvas& canvas, const TextStyle& style, float x, float y, const std::string& text) {
  int pad = static_cast<int>(std::ceil(style.outline)) + style.shadow;
  Mask mask;
  int advance = 0;
  if (!RenderMask(style, text, pad, &mask, &advance)) return false;
  int left = static_cast<int>(std::lround(x)) - mask.originX;
  int top = static_cast<int>(std::lround(y)) - mask.originY;
  if (style.shadow > 0) {
    for (int my = 0; my < mask.height; ++my)
      for (int mx = 0; mx < mask.width; ++mx)
        canvas.Blend(left + mx + style.shadow, top + my + style.shadow, {0, 0, 0}, 0.55f * mask.At(mx, my));
  }
  if (style.outline > 0) {
    // Each pixel takes the strongest coverage found within the outline radius. For an outline of
    // 1.5 the search goes 2 pixels each way: the offset (1, 1) counts, as 2 is within 2.25, but
    // (2, 0) with 4 does not.
    int r = static_cast<int>(std::ceil(style.outline));
    for (int my = 0; my < mask.height; ++my) {
      for (int mx = 0; mx < mask.width; ++mx) {
        float a = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= style.outline * style.outline) a = std::max(a, mask.At(mx + dx, my + dy));
        canvas.Blend(left + mx, top + my, style.outlineColour, a);
      }
    }
  }
  for (int my = 0; my < mask.height; ++my)
    for (int mx = 0; mx < mask.width; ++mx) canvas.Blend(left + mx, top + my, style.colour, mask.At(mx, my));
  return true;
}

bool DrawTextCentred(Canvas& canvas, const TextStyle& style, float cx, float y, const std::string& text) {
  int width = TextWidth(style, text);
  if (width < 0) return false;
  return DrawText(canvas, style, cx - width / 2.0f, y, text);
}

// BMP ------------------------------------------------------------------------------

namespace {

// BMP fields are little-endian: 0x1234 is written as 34, then 12. Put32 builds on this, low half
// first.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

bool WriteBmp(const std::string& path, int width, int height, const std::vector<uint8_t>& indices) {
  // The index buffer must hold exactly one byte per pixel, because the row copy below relies on
  // it.
  if (width <= 0 || height <= 0 || indices.size() != static_cast<size_t>(width) * height) return false;
  // Rows in a BMP are padded to a multiple of 4 bytes, so a width of 5 takes 8.
  const uint32_t stride = (static_cast<uint32_t>(width) + 3) & ~3u;
  const uint32_t headers = 14 + 40 + 256 * 4;
  const uint32_t imageSize = stride * static_cast<uint32_t>(height);
  std::vector<uint8_t> out;
  out.reserve(headers + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, headers + imageSize);
  Put32(out, 0);
  // The offset of the pixel data, which follows the two headers and the palette: 14 + 40 + 1024 =
  // 1078.
  Put32(out, headers);
  Put32(out, 40);  // BITMAPINFOHEADER
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));  // positive: bottom-up
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 0);  // BI_RGB
  Put32(out, imageSize);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 256);
  Put32(out, 256);
  const uint32_t* palette = GamePaletteRgb();
  for (int i = 0; i < 256; ++i) {
    out.push_back(static_cast<uint8_t>(palette[i]));        // blue
    out.push_back(static_cast<uint8_t>(palette[i] >> 8));   // green
    out.push_back(static_cast<uint8_t>(palette[i] >> 16));  // red
    out.push_back(0);
  }
  // The positive height in the header promises the bottom row first, so the rows are written in
  // reverse.
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = indices.data() + static_cast<size_t>(y) * width;
    out.insert(out.end(), row, row + width);
    out.insert(out.end(), stride - static_cast<uint32_t>(width), 0);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands first in the condition so that the file is closed even after a short write. Its
  // own result counts too, because buffered data may only reach the disk then.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}
